// vantrok-host fetching its patch archives from servers that misbehave: a host killed in the
// middle of a download, or timed out by the floor rate, asks nginx for the rest on its next start,
// and hostile HTTPS servers (an endless body, an oversize record, a dripping archive, update URLs
// of other schemes) end the launch with one line naming the cause, in bounded memory, with nothing
// installed; a later run against the good server then finishes.

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <regex>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include "engine/files/file_util.h"
#include "tests/common/hostile_https_server.h"
#include "tests/common/loopback_nginx.h"
#include "tests/common/process.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_ca.h"

namespace vantrok::test {
namespace {

using testing::HasSubstr;

constexpr const char* kFirstArchive = "patch/android/v1.0.0/1.0.0-1.0.1.zip";

// Every regular file below root but the extraction's marker, relative path -> bytes.
std::map<std::string, std::string> Tree(const std::string& root) {
    std::map<std::string, std::string> files;
    std::error_code code;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, code)) {
        std::string name = std::filesystem::relative(entry.path(), root).string();
        if (entry.is_regular_file() && name != "unziped.txt") {
            files[name] = engine::ReadFileText(entry.path().string()).value_or("");
        }
    }
    return files;
}

// The names of the files that differ between two trees, for a readable failure.
std::vector<std::string> Differences(const std::map<std::string, std::string>& a,
                                     const std::map<std::string, std::string>& b) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : a) {
        if (auto other = b.find(name); other == b.end() || other->second != bytes) {
            names.push_back(name);
        }
    }
    for (const auto& [name, bytes] : b) {
        if (!a.contains(name)) {
            names.push_back(name);
        }
    }
    return names;
}

class LaunchDownload : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The memory bounds are about what the host holds, not about what a sanitizer keeps of
        // freed blocks: the host runs with a small quarantine (other builds ignore the setting).
        const char* asan = std::getenv("ASAN_OPTIONS");
        ::setenv(
            "ASAN_OPTIONS",
            (std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "quarantine_size_mb=8")
                .c_str(),
            1);
        s_demo = new TempDir("download-demo");
        ProcessResult run = RunProcess({std::string(VANTROK_SOURCE_DIR) + "/examples/demo/build.sh",
                                        "--tools", VANTROK_BINARY_DIR, "--out", s_demo->Path()},
                                       120);
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    }
    static void TearDownTestSuite() {
        delete s_demo;
        s_demo = nullptr;
    }

    void SetUp() override {
        cert = ca.Issue("server", "IP:127.0.0.1");
        std::filesystem::copy(*s_demo / "site", m_dir / "site",
                              std::filesystem::copy_options::recursive);
    }

    ProcessResult Host(std::vector<std::string> args, const std::function<bool()>& killWhen = {}) {
        std::vector<std::string> all = {BuiltProgram("app/vantrok-host"),
                                        "--headless",
                                        "--package",
                                        *s_demo / "package.zip",
                                        "--persistent",
                                        m_dir / "persistent",
                                        "--cache",
                                        m_dir / "cache",
                                        "--log-file",
                                        LogFile(),
                                        "--network",
                                        "wifi",
                                        "--ca-file",
                                        ca.CertFile()};
        all.insert(all.end(), args.begin(), args.end());
        return RunProcess(all, 120, killWhen);
    }
    void UseServer(const std::string& url) { m_dir.Write("persistent/hackupdateurl.txt", url); }
    std::string LogFile() const { return m_dir / "host.log"; }
    std::string Log() const { return engine::ReadFileText(LogFile()).value_or(""); }
    std::string Installed() const {
        return engine::ReadFileText(m_dir / "persistent/StreamingAssets/version.txt")
            .value_or("(none)");
    }
    // A good run against nginx serving the demo's site.
    void FinishAgainst(LoopbackNginx& nginx) {
        UseServer(nginx.Url(""));
        ProcessResult run = Host({"--seconds", "60", "--until-scripts"});
        ASSERT_EQ(run.exitCode, 0) << run.err << Log();
        EXPECT_EQ(Installed(), "1.0.2");
        EXPECT_THAT(
            Differences(Tree(m_dir / "persistent/StreamingAssets"), Tree(*s_demo / "trees/1.0.2")),
            testing::IsEmpty());
    }

    static inline TempDir* s_demo = nullptr;
    TempDir m_dir{"launch-download"};
    TestCertificateAuthority ca{m_dir.Path()};
    ServerCertificate cert;
};

// The first patch archive with a stored filler entry of `bytes` random bytes: big enough to be
// caught in the middle at nginx's rate, and ignored by the update, which its manifest does not
// name.
void AddFiller(const std::string& archivePath, size_t bytes) {
    std::string filler(bytes, '\0');
    std::mt19937 random(11);
    for (char& c : filler) {
        c = static_cast<char>(random());
    }
    int error = 0;
    zip_t* archive = zip_open(archivePath.c_str(), 0, &error);
    ASSERT_NE(archive, nullptr);
    zip_source_t* source = zip_source_buffer(archive, filler.data(), filler.size(), 0);
    zip_int64_t index = zip_file_add(archive, "filler.bin", source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0);
    ASSERT_EQ(zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0),
              0);
    ASSERT_EQ(zip_close(archive), 0);
}

TEST_F(LaunchDownload, AHostKilledMidDownloadAsksForTheRestNextTime) {
    const std::string archive = m_dir / ("site/" + std::string(kFirstArchive));
    AddFiller(archive, 8 << 20);
    const uint64_t size = engine::FileSize(archive).value_or(0);
    LoopbackNginx nginx({.root = m_dir / "site",
                         .certFile = cert.certFile,
                         .keyFile = cert.keyFile,
                         .extraConfig = "location ~ \\.zip$ { limit_rate 2m; }"});
    UseServer(nginx.Url(""));

    // Killed once about a third of the archive is on disk.
    const std::string partial = m_dir / "cache/1.0.0-1.0.1.zip";
    ProcessResult killed = Host({"--seconds", "60", "--until-scripts"},
                                [&] { return engine::FileSize(partial).value_or(0) > size / 3; });
    ASSERT_TRUE(killed.killed) << killed.err << Log();
    const uint64_t kept = engine::FileSize(partial).value_or(0);
    ASSERT_GT(kept, size / 3);
    ASSERT_LT(kept, size);
    EXPECT_EQ(Installed(), "1.0.0") << "the shipped content, nothing of the step";

    FinishAgainst(nginx);
    const std::string log = nginx.AccessLog();
    const std::string uri = "/" + std::string(kFirstArchive);
    EXPECT_THAT(log, HasSubstr(fmt::format("GET {} 200 range= ", uri)));
    // The rest from at least where the kill left it (the file may hold more than was measured).
    std::smatch match;
    const std::regex resumed("GET " + uri + " 206 range=bytes=([0-9]+)- if_range=\"");
    ASSERT_TRUE(std::regex_search(log, match, resumed)) << log;
    EXPECT_GE(std::stoull(match[1].str()), kept);
    EXPECT_LT(std::stoull(match[1].str()), size);
    EXPECT_FALSE(engine::PathExists(partial)) << "the archive is gone after its step";
}

// A server slower than the floor rate times the download out; the launch stops on the failed
// download with what arrived kept, and the next start (at the normal floor) fetches only the rest.
TEST_F(LaunchDownload, ADownloadTimedOutByTheFloorRateResumesNextTime) {
    const std::string archive = m_dir / ("site/" + std::string(kFirstArchive));
    AddFiller(archive, 8 << 20);
    const uint64_t size = engine::FileSize(archive).value_or(0);
    LoopbackNginx nginx({.root = m_dir / "site",
                         .certFile = cert.certFile,
                         .keyFile = cert.keyFile,
                         .extraConfig = "location ~ \\.zip$ { limit_rate 2m; }"});
    UseServer(nginx.Url(""));
    const std::string partial = m_dir / "cache/1.0.0-1.0.1.zip";

    ProcessResult slow = Host({"--seconds", "8", "--download-floor", "4000000/1"});
    ASSERT_EQ(slow.exitCode, 0) << slow.err << Log();
    EXPECT_THAT(Log(), HasSubstr("www.error = Failed to GET '" +
                                 nginx.Url("/" + std::string(kFirstArchive)) + "': timed out ("));
    EXPECT_THAT(Log(), testing::Not(HasSubstr("Initialize OK!!!")));
    const uint64_t kept = engine::FileSize(partial).value_or(0);
    ASSERT_GT(kept, 0u);
    ASSERT_LT(kept, size);
    EXPECT_EQ(Installed(), "1.0.0");

    FinishAgainst(nginx);
    EXPECT_THAT(nginx.AccessLog(),
                HasSubstr(fmt::format("GET /{} 206 range=bytes={}- ", kFirstArchive, kept)));
}

TEST_F(LaunchDownload, HostileServersEndTheLaunchWithTheirCause) {
    ServerCertificate hostileCert = ca.Issue("hostile", "IP:127.0.0.1");
    const std::string site = m_dir / "site";
    const std::string record =
        engine::ReadFileText(site + "/patch/android/appversion.json").value();
    const std::string manifest =
        engine::ReadFileText(site + "/patch/android/v1.0.0/version.manifest").value();
    using Kind = HostileAnswer::Kind;
    const std::string recordPath = "/patch/android/appversion.json";
    const std::string manifestPath = "/patch/android/v1.0.0/version.manifest";
    const std::string archivePath = "/" + std::string(kFirstArchive);
    const std::string archive = engine::ReadFileText(site + archivePath).value();

    struct Case {
        const char* label;
        std::map<std::string, HostileAnswer> answers; // empty: no hostile server
        std::string url;                              // else the update URL
        std::string cause;
        std::vector<std::string> extraArgs;
    };
    const std::vector<Case> cases = {
        {"an endless package version record",
         {{recordPath, {.kind = Kind::Endless}}},
         "",
         "the response is larger than the limit of 1048576 bytes"},
        {"an oversize version manifest",
         {{recordPath, {.body = record}},
          {manifestPath, {.body = manifest + std::string(2 << 20, '\n')}}},
         "",
         fmt::format("the response of {} bytes is larger than the limit of 1048576 bytes",
                     manifest.size() + (2 << 20))},
        {"an endless version manifest",
         {{recordPath, {.body = record}}, {manifestPath, {.kind = Kind::Endless}}},
         "",
         "the response is larger than the limit of 1048576 bytes"},
        {"a dripping patch archive",
         {{recordPath, {.body = record}},
          {manifestPath, {.body = manifest}},
          {archivePath, {.kind = Kind::Drip, .body = archive}}},
         "",
         "timed out (",
         {"--download-floor", "1024/2"}},
        {"a patch archive dropped halfway",
         {{recordPath, {.body = record}},
          {manifestPath, {.body = manifest}},
          {archivePath, {.kind = Kind::Drop, .body = archive}}},
         "",
         "transfer closed"},
        {"a file update URL", {}, "file://" + site, "unsupported URL scheme 'file' (https only)"},
        {"a jar update URL",
         {},
         "jar:file://" + std::string(*s_demo / "package.zip") + "!/assets",
         "unsupported URL scheme 'jar' (https only)"},
        {"an http update URL",
         {},
         "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()),
         "unsupported URL scheme 'http' (https only)"},
    };
    // The same launch (through the extraction) against a server without version manifest, for
    // the memory bound.
    ProcessResult idle;
    {
        HostileHttpsServer plain(hostileCert.certFile, hostileCert.keyFile,
                                 {{recordPath, {.body = record}}});
        UseServer(plain.Url(""));
        idle = Host({"--seconds", "6"});
        ASSERT_EQ(idle.exitCode, 0) << idle.err;
        ASSERT_THAT(Log(), HasSubstr("HTTP 404"));
        std::filesystem::remove_all(m_dir / "persistent");
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // One install through all of them: what one leaves must not mislead the next.
        std::filesystem::remove(LogFile());
        std::unique_ptr<HostileHttpsServer> hostile;
        if (!c.answers.empty()) {
            hostile = std::make_unique<HostileHttpsServer>(hostileCert.certFile,
                                                           hostileCert.keyFile, c.answers);
        }
        UseServer(hostile ? hostile->Url("") : c.url);
        std::vector<std::string> args = {"--seconds", "6"};
        args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
        ProcessResult run = Host(args);
        ASSERT_EQ(run.exitCode, 0) << run.err << Log();
        const std::string log = Log();
        EXPECT_THAT(log, HasSubstr(c.cause)) << log;
        EXPECT_THAT(log, testing::Not(HasSubstr("Initialize OK!!!")));
        EXPECT_NE(Installed(), "1.0.1");
        EXPECT_NE(Installed(), "1.0.2");
        // Bounded: the caps are 1 MiB, and the archive goes to disk.
        EXPECT_LT(run.peakRssKiB, idle.peakRssKiB + (32 << 10))
            << "idle " << idle.peakRssKiB << " KiB";
        if (hostile) {
            EXPECT_LT(hostile->BytesSent(), uint64_t{64} << 20);
        }
    }

    // The same install, once the server behaves.
    LoopbackNginx nginx({.root = site, .certFile = cert.certFile, .keyFile = cert.keyFile});
    FinishAgainst(nginx);
}

} // namespace
} // namespace vantrok::test
