// The launch killed with SIGKILL at points spread over the extraction and both update steps,
// then started again: every restart must end with the newest content installed and the scripts
// started, whatever the kill left behind.

#include <chrono>
#include <csignal>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/files/file_util.h"
#include "engine/log.h"
#include "tests/host/launch/launch_fixture.h"

namespace {

using vantrok::test::ContentServer;
using vantrok::test::LaunchRig;
using vantrok::test::ReadTree;
using vantrok::test::RigOptions;
using vantrok::test::TempDir;
using vantrok::test::WriteTree;
using Tree = std::map<std::string, std::string>;

std::string Pattern(size_t size, int seed) {
    std::string bytes(size, '\0');
    uint32_t state = static_cast<uint32_t>(seed) * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<char>('a' + (state >> 16) % 26);
    }
    return bytes;
}

// Big enough that a delta application and an extraction take many milliseconds, with enough
// lines per step that the kills also land between frames.
Tree Version(int step) {
    Tree tree;
    tree["files.txt"] = fmt::format("files {}", step);
    tree["appVersion.txt"] = "1.0.0";
    tree["version.txt"] = fmt::format("1.0.{}", step);
    std::string atlas = Pattern(1 << 20, 7);
    for (int i = 0; i < step; ++i) {
        atlas.replace(static_cast<size_t>(100000 + i * 400000), 64, Pattern(64, 100 + i));
    }
    tree["ui/atlas.vantrok"] = atlas;
    for (int i = 0; i < 12; ++i) {
        // Scripts change in every step; some go and others come.
        if ((i + step) % 6 != 0) {
            tree[fmt::format("lua/lua_{:02}.vantrok", i)] =
                fmt::format("-- script {} of version {}\n", i, (i % 3 == 0) ? 0 : step) +
                Pattern(2000, i);
        }
    }
    tree[fmt::format("maps/map_{}.vantrok", step)] = Pattern(400000, 50 + step);
    return tree;
}

// The paths where two trees differ, for a readable failure.
std::string TreeDiff(const Tree& actual, const Tree& expected) {
    std::string diff;
    for (const auto& [path, content] : actual) {
        auto other = expected.find(path);
        if (other == expected.end()) {
            diff += " extra:" + path;
        } else if (other->second != content) {
            diff += " differs:" + path;
        }
    }
    for (const auto& [path, content] : expected) {
        if (!actual.contains(path)) {
            diff += " missing:" + path;
        }
    }
    return diff;
}

vantrok::test::ZipEntries Entries(const Tree& tree) {
    vantrok::test::ZipEntries entries;
    for (const auto& [name, content] : tree) {
        entries.emplace_back(name, content);
    }
    return entries;
}

class UpdateFaultTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_server = new ContentServer();
        TempDir trees("fault-trees");
        for (int step = 0; step <= 2; ++step) {
            WriteTree(trees / fmt::format("1.0.{}", step), Version(step));
        }
        for (const char* platform : {"windows", "android"}) {
            vantrok::test::PublishStep(trees / "1.0.0", trees / "1.0.1", platform, "1.0.0", "1.0.0",
                                       "1.0.1", s_server->Root());
            vantrok::test::PublishStep(trees / "1.0.1", trees / "1.0.2", platform, "1.0.0", "1.0.1",
                                       "1.0.2", s_server->Root());
        }
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }

    static RigOptions Options(host::Platform platform, const std::string& root) {
        RigOptions options;
        options.platform = platform;
        options.shipped = Entries(Version(0));
        options.caFile = s_server->CaFile();
        options.updateUrl = s_server->Url("");
        options.root = root;
        // Frame time: the one-second waits pass in a few frames. Nothing here counts a time-out
        // in frames, so the server's real answer times do not matter.
        options.fixedFrameTime = 0.05;
        return options;
    }

    // The whole launch from the extraction check in a child process; killed after `killAfter`
    // seconds when that is positive. The exit status is 0 once the scripts have started.
    static int RunLaunch(const RigOptions& options, double killAfter, double* seconds = nullptr) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            int code = 1;
            {
                auto log = std::make_shared<engine::FileLogSink>(options.root + "/launch.log");
                engine::ScopedLogSink scoped(log);
                LaunchRig rig(options);
                rig.stages.CheckExtractResource();
                if (rig.RunUntil([&] { return rig.view.scriptsStarted; }, 60)) {
                    code = 0;
                }
            }
            ::_exit(code);
        }
        EXPECT_GT(child, 0);
        if (killAfter > 0) {
            std::this_thread::sleep_for(std::chrono::duration<double>(killAfter));
            ::kill(child, SIGKILL);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        if (seconds) {
            *seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static ContentServer* s_server;
};

ContentServer* UpdateFaultTest::s_server = nullptr;

TEST_F(UpdateFaultTest, KilledAnywhereTheNextStartFinishesTheInstall) {
    Tree expected = Version(2);
    expected["unziped.txt"] = "";
    constexpr int kPoints = 10;
    for (host::Platform platform : {host::Platform::WindowsEditor, host::Platform::Android}) {
        SCOPED_TRACE(std::string(engine::ToString(platform)));
        // An uninterrupted launch gives the span to spread the kills over.
        TempDir whole("fault-whole");
        RigOptions options = Options(platform, whole.Path());
        LaunchRig::WritePackage(options, whole.Path());
        double span = 0;
        ASSERT_EQ(RunLaunch(options, 0, &span), 0)
            << engine::ReadFileText(whole / "launch.log").value_or("");
        ASSERT_EQ(TreeDiff(ReadTree(whole.Path() + "/persistent/StreamingAssets"), expected), "");

        for (int point = 0; point < kPoints; ++point) {
            const double killAfter = span * (point + 0.5) / kPoints;
            SCOPED_TRACE(fmt::format("killed after {:.3f} of {:.3f} s", killAfter, span));
            TempDir dir("fault");
            options.root = dir.Path();
            LaunchRig::WritePackage(options, dir.Path());
            const int killed = RunLaunch(options, killAfter);
            // Killed, or it happened to finish first; either way the next start must finish.
            EXPECT_TRUE(killed == -1 || killed == 0);
            ASSERT_EQ(RunLaunch(options, 0), 0)
                << engine::ReadFileText(dir / "launch.log").value_or("");
            EXPECT_EQ(TreeDiff(ReadTree(dir / "persistent/StreamingAssets"), expected), "")
                << engine::ReadFileText(dir / "launch.log").value_or("");
        }
    }
}

} // namespace
