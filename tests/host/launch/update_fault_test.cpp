// The launch killed with SIGKILL at points spread over the extraction and both update steps, at
// every stage of the renames that put an extraction or a step in place, and in the middle of the
// extraction, then started again: every restart must end with the newest content installed and
// the scripts started, whatever the kill left behind. And steps that fail in their middle (a
// delta whose check fails, a disk that fills) leave the data directory byte-equal to the
// previous version.

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/files/file_util.h"
#include "engine/files/rename_journal.h"
#include "engine/log.h"
#include "engine/text_lines.h"
#include "engine/zip/zip_reader.h"
#include "engine/zip/zip_writer.h"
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
    // inChild runs in the child first; killWhen, when given, is polled by the parent, which
    // kills the child the moment it holds.
    static int RunLaunch(const RigOptions& options, double killAfter, double* seconds = nullptr,
                         const std::function<void()>& inChild = {},
                         const std::function<bool()>& killWhen = {}) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            int code = 1;
            if (inChild) {
                inChild();
            }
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
        if (killWhen) {
            // A tight poll, so that the kill lands within microseconds of the moment.
            const auto deadline = start + std::chrono::seconds(60);
            while (std::chrono::steady_clock::now() < deadline) {
                if (::waitpid(child, &status, WNOHANG) == child) {
                    break;
                }
                if (killWhen()) {
                    ::kill(child, SIGKILL);
                    break;
                }
                sched_yield();
            }
        }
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

// Runs body in a child process and returns its exit status (-1 when a signal ended it).
int InChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        int code = 1;
        { code = body(); }
        ::_exit(code);
    }
    EXPECT_GT(child, 0);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// In a child process: a private file system of `bytes` mounted at folder, a tmpfs in a user
// namespace of its own; false where the system refuses that without root.
bool MountSmallDisk(const std::string& folder, size_t bytes) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        return false;
    }
    auto write = [](const char* path, const std::string& text) {
        FILE* file = std::fopen(path, "w");
        if (!file) {
            return false;
        }
        const bool ok = std::fputs(text.c_str(), file) >= 0;
        return std::fclose(file) == 0 && ok;
    };
    return write("/proc/self/setgroups", "deny") &&
           write("/proc/self/uid_map", fmt::format("{} {} 1", uid, uid)) &&
           write("/proc/self/gid_map", fmt::format("{} {} 1", gid, gid)) &&
           ::mount("tmpfs", folder.c_str(), "tmpfs", 0, fmt::format("size={}", bytes).c_str()) == 0;
}

// Where no tmpfs can be had: every file of this process is limited to `bytes`, and a write past
// it fails (EFBIG) as one on a full disk would.
void LimitFileSize(size_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

// A copy of archive with the expected hash of the delta `name` damaged, so that its SHA-1 check
// fails after the lines before it went through.
void DamageDelta(const std::string& archive, const std::string& name, const std::string& out) {
    auto reader = engine::ZipReader::Open(archive);
    ASSERT_TRUE(reader.ok()) << reader.error();
    engine::ZipWriter writer(out);
    bool damaged = false;
    for (const engine::ZipEntry& entry : (*reader)->Entries()) {
        auto bytes = (*reader)->Read(entry);
        ASSERT_TRUE(bytes.ok());
        if (entry.name == name) {
            // The first byte of the expected SHA-1, after the magic, the format, the name "SHA1"
            // and the hash length.
            ASSERT_GT(bytes->size(), 19u);
            (*bytes)[19] ^= 0x5a;
            damaged = true;
        }
        ASSERT_TRUE(writer.AddBytes(entry.name, *bytes).ok());
    }
    ASSERT_TRUE(damaged) << name;
    ASSERT_TRUE(writer.Commit().ok());
}

// The update manifest of a published archive.
std::string ManifestOf(const std::string& archive) {
    auto reader = engine::ZipReader::Open(archive);
    EXPECT_TRUE(reader.ok());
    const engine::ZipEntry* entry = (*reader)->Find("update.manifest");
    EXPECT_NE(entry, nullptr);
    auto bytes = (*reader)->Read(*entry);
    return std::string(bytes->begin(), bytes->end());
}

TEST_F(UpdateFaultTest, AStepFailingInItsMiddleLeavesThePreviousVersionByteForByte) {
    const std::string published = s_server->Root() + "/patch/windows/v1.0.0/1.0.0-1.0.1.zip";
    const std::string manifest = ManifestOf(published);
    // The damaged delta comes after lines that would install.
    ASSERT_THAT(manifest, testing::HasSubstr("mod|ui/atlas.vantrok|"));
    ASSERT_GT(manifest.find("mod|ui/atlas.vantrok|"), manifest.find('\n'));
    const std::string kept = s_server->Root() + "/kept.zip";
    ASSERT_TRUE(engine::MoveFile(published, kept).ok());

    Tree previous = Version(0);
    previous["unziped.txt"] = "";
    Tree newest = Version(2);
    newest["unziped.txt"] = "";
    struct Case {
        const char* label;
        bool fillTheDisk;
        const char* cause;
    };
    const std::vector<Case> cases = {
        {"a delta whose check fails", false, "Verification of the patched file failed"},
        {"a disk that fills", true, "ui/atlas.vantrok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.fillTheDisk) {
            ASSERT_TRUE(engine::MoveFile(kept, published).ok());
        } else {
            DamageDelta(kept, "ui/atlas.vantrok.delta", published);
        }
        TempDir dir("fault-middle");
        RigOptions options = Options(host::Platform::WindowsEditor, dir.Path());
        LaunchRig::WritePackage(options, dir.Path());
        const std::string persistent = dir / "persistent";
        ASSERT_TRUE(engine::CreateDirectories(persistent).ok());
        const int code = InChild([&] {
            // Room for the installed files and a little: the staged atlas does not fit.
            const bool tmpfs = c.fillTheDisk && MountSmallDisk(persistent, 1900 * 1024);
            auto log = std::make_shared<engine::FileLogSink>(dir / "launch.log");
            engine::ScopedLogSink scoped(log);
            LaunchRig rig(options);
            WriteTree(rig.DataPath(), previous);
            if (c.fillTheDisk) {
                engine::Log::Info("full disk: {}", tmpfs ? "tmpfs" : "file size limit");
                if (!tmpfs) {
                    LimitFileSize(600 * 1024);
                }
            }
            rig.view.StartRoutine(rig.stages.OnUpdateResource());
            if (!rig.RunUntil([&] { return !rig.stages.curVersionFlag || rig.view.scriptsStarted; },
                              60)) {
                return 3;
            }
            rig.Frames(3);
            const std::string diff = TreeDiff(ReadTree(rig.DataPath()), previous);
            engine::Log::Info("diff: {}", diff);
            const bool leftovers =
                engine::PathExists(rig.DataPath() + "../StreamingAssets.staging") ||
                engine::PathExists(rig.DataPath() + "../StreamingAssets.journal");
            return rig.view.scriptsStarted ? 4 : !diff.empty() ? 5 : leftovers ? 6 : 0;
        });
        const std::string logText = engine::ReadFileText(dir / "launch.log").value_or("");
        EXPECT_EQ(code, 0) << logText;
        EXPECT_THAT(logText, testing::HasSubstr(c.cause));
        if (c.fillTheDisk) {
            const size_t how = logText.find("full disk: ");
            ASSERT_NE(how, std::string::npos);
            // Which of the two ways the disk filled, for the test report.
            testing::Test::RecordProperty(
                "full_disk", logText.substr(how + 11, logText.find('\n', how) - how - 11));
            ASSERT_TRUE(engine::MoveFile(published, kept).ok());
            continue;
        }
        // The publisher puts the good archive back: the next launch finishes byte-equal.
        ASSERT_TRUE(engine::RemoveAll(published).ok());
        ASSERT_TRUE(engine::MoveFile(kept, published).ok());
        {
            LaunchRig rig(options);
            EXPECT_EQ(TreeDiff(ReadTree(rig.DataPath()), previous), "");
            rig.view.StartRoutine(rig.stages.OnUpdateResource());
            ASSERT_TRUE(rig.RunUntil([&] { return rig.view.scriptsStarted; }, 60));
            EXPECT_EQ(TreeDiff(ReadTree(rig.DataPath()), newest), "");
        }
        ASSERT_TRUE(engine::MoveFile(published, kept).ok());
    }
    ASSERT_TRUE(engine::MoveFile(kept, published).ok());
}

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

namespace {

// Where the observer of the renames counts, one line per move, across threads and a kill.
void CountMovesInto(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    engine::RenameJournal::SetMoveObserver([fd](size_t move) {
        const std::string line = fmt::format("{}\n", move);
        (void)!::write(fd, line.data(), line.size());
    });
}

void KillAtMove(size_t call) {
    auto counter = std::make_shared<std::atomic<size_t>>(0);
    engine::RenameJournal::SetMoveObserver([counter, call](size_t) {
        if (counter->fetch_add(1) == call) {
            ::raise(SIGKILL);
        }
    });
}

size_t CountFiles(const std::string& root) {
    auto files = engine::ListFilesRecursive(root);
    return files ? files->size() : 0;
}

} // namespace

TEST_F(UpdateFaultTest, KilledDuringACommitOrAnExtractionTheNextStartFinishesTheInstall) {
    Tree expected = Version(2);
    expected["unziped.txt"] = "";
    const size_t shipped = Version(0).size();
    for (host::Platform platform : {host::Platform::WindowsEditor, host::Platform::Android}) {
        SCOPED_TRACE(std::string(engine::ToString(platform)));
        // An uninterrupted launch lists every move of every journal: the extraction's folder
        // replacement, then each step's renames.
        std::vector<size_t> moves;
        {
            TempDir whole("commit-whole");
            RigOptions options = Options(platform, whole.Path());
            LaunchRig::WritePackage(options, whole.Path());
            ASSERT_EQ(RunLaunch(options, 0, nullptr, [&] { CountMovesInto(whole / "moves"); }), 0);
            for (const std::string& line :
                 engine::SplitLines(engine::ReadFileText(whole / "moves").value_or(""))) {
                if (!line.empty()) {
                    moves.push_back(std::stoul(line));
                }
            }
        }
        // Of every journal: before its first rename, in its middle, after its last one.
        std::vector<size_t> aims;
        for (size_t call = 0; call < moves.size(); ++call) {
            const bool last = call + 1 == moves.size() || moves[call + 1] == 0;
            if (moves[call] == 0 || last || (moves[call] == 2 && !last)) {
                aims.push_back(call);
            }
        }
        ASSERT_GE(aims.size(), 6u) << "an extraction and two steps, three points each";
        for (size_t aim : aims) {
            SCOPED_TRACE(fmt::format("killed at move {} of call {}", moves[aim], aim));
            TempDir dir("commit-kill");
            RigOptions options = Options(platform, dir.Path());
            LaunchRig::WritePackage(options, dir.Path());
            ASSERT_EQ(RunLaunch(options, 0, nullptr, [&] { KillAtMove(aim); }), -1);
            // The kill landed inside a commit: its journal is on disk for the next start.
            EXPECT_TRUE(engine::PathExists(dir / "persistent/StreamingAssets.journal"));
            ASSERT_EQ(RunLaunch(options, 0), 0)
                << engine::ReadFileText(dir / "launch.log").value_or("");
            EXPECT_EQ(TreeDiff(ReadTree(dir / "persistent/StreamingAssets"), expected), "");
            EXPECT_FALSE(engine::PathExists(dir / "persistent/StreamingAssets.journal"));
        }

        // Kills in the middle of the extraction, at a few numbers of entries unpacked.
        int landed = 0;
        for (size_t unpacked : {size_t{1}, shipped / 2, shipped - 2}) {
            SCOPED_TRACE(fmt::format("killed with {} of {} entries unpacked", unpacked, shipped));
            TempDir dir("extract-kill");
            RigOptions options = Options(platform, dir.Path());
            LaunchRig::WritePackage(options, dir.Path());
            const std::string staging = dir / "persistent/StreamingAssets.extract";
            const int killed =
                RunLaunch(options, 0, nullptr, {}, [&] { return CountFiles(staging) >= unpacked; });
            EXPECT_TRUE(killed == -1 || killed == 0);
            if (killed == -1 && engine::PathExists(staging)) {
                ++landed;
                // Nothing of a cut extraction reads as installed content.
                EXPECT_FALSE(engine::PathExists(dir / "persistent/StreamingAssets/unziped.txt"));
            }
            ASSERT_EQ(RunLaunch(options, 0), 0)
                << engine::ReadFileText(dir / "launch.log").value_or("");
            EXPECT_EQ(TreeDiff(ReadTree(dir / "persistent/StreamingAssets"), expected), "");
        }
        EXPECT_GT(landed, 0) << "no kill landed during the extraction";
    }
}
