// Peak resident memory of web downloads, each in a fresh process of its own (this program run
// again with --child), over the same process that only fetched a small file (the idle baseline):
//   - a 100 MiB patch archive streamed to disk from nginx (goal: under idle + 32 MiB);
//   - the same archive kept whole in memory, as downloads were before, for reference;
//   - an endless body from a hostile HTTPS server against the 1 MiB cap on records
//     (goal: under idle + 32 MiB);
//   - the whole host (vantrok-host on the demo package, 6 s of launch) under an endless package
//     version record and under an endless version manifest, over the same host whose server
//     answers the record and has no version manifest (goal: under idle + 32 MiB).
// The arms run interleaved, VANTROK_BENCH_RUNS rounds (default 5); medians are reported.
// VANTROK_BENCH_MIB sets the archive size.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/bench_util.h"
#include "engine/files/file_util.h"
#include "engine/web/web_request.h"
#include "tests/common/hostile_https_server.h"
#include "tests/common/loopback_nginx.h"
#include "tests/common/test_ca.h"

extern char** environ;

namespace {

using namespace vantrok::bench;

// The child: one request as the arm says, then exit 0 on the expected outcome.
int Child(const std::string& arm, const std::string& url, const std::string& caFile,
          const std::string& file) {
    engine::WebClient client({.caFile = caFile});
    engine::WebRequestOptions options;
    if (arm == "streamed") {
        options.file = file;
    } else if (arm == "record") {
        options.maxBytes = 1 << 20;
    }
    auto request = client.Get(url, options);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!request->IsDone() && std::chrono::steady_clock::now() < deadline) {
        client.Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool expected =
        arm == "record" ? request->Result() == engine::WebResult::TooLarge : request->Succeeded();
    if (!expected) {
        std::fprintf(stderr, "%s: %s\n", arm.c_str(), request->Error().c_str());
        return 1;
    }
    return 0;
}

// Peak resident memory of one child in KiB; throws when it fails.
long Spawn(std::vector<std::string> all, const std::string& label) {
    std::vector<char*> argv;
    for (std::string& arg : all) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The host logs every line to its standard output as well; the report is this program's.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const int started = posix_spawn(&pid, all[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        throw std::runtime_error("cannot start " + all[0]);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("the " + label + " run failed");
    }
    return usage.ru_maxrss;
}

long RunChild(const std::string& self, const std::vector<std::string>& args) {
    std::vector<std::string> all = {self, "--child"};
    all.insert(all.end(), args.begin(), args.end());
    return Spawn(all, args[0]);
}

double Median(std::vector<long> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : static_cast<double>(values[values.size() / 2]);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--child") {
        return Child(argv[2], argv[3], argv[4], argv[5]);
    }
    const long mib = EnvNumber("VANTROK_BENCH_MIB", 100);
    const int runs = static_cast<int>(EnvNumber("VANTROK_BENCH_RUNS", 5));
    ScratchDir scratch("download-bench");
    const std::string www = scratch.Path() + "/www";
    (void)engine::CreateDirectories(www);
    {
        // Random bytes, as a compressed archive holds.
        std::string block(1 << 20, '\0');
        uint32_t state = 7;
        for (char& c : block) {
            state = state * 1664525u + 1013904223u;
            c = static_cast<char>(state >> 24);
        }
        std::FILE* out = std::fopen((www + "/archive.zip").c_str(), "wb");
        for (long i = 0; i < mib; ++i) {
            std::fwrite(block.data(), 1, block.size(), out);
        }
        std::fclose(out);
    }
    (void)engine::WriteFileAtomic(www + "/small.txt", std::string_view("small\n"),
                                  engine::Durability::Fast);
    vantrok::test::TestCertificateAuthority ca(scratch.Path());
    vantrok::test::ServerCertificate cert = ca.Issue("server", "IP:127.0.0.1");
    vantrok::test::LoopbackNginx nginx(
        {.root = www, .certFile = cert.certFile, .keyFile = cert.keyFile});
    vantrok::test::HostileHttpsServer hostile(
        cert.certFile, cert.keyFile,
        {{"/endless", {.kind = vantrok::test::HostileAnswer::Kind::Endless}}});

    // The demo package and the record its server answers with.
    const std::string demo = scratch.Path() + "/demo";
    Shell(fmt::format("'{}/examples/demo/build.sh' --tools '{}' --out '{}' >/dev/null",
                      VANTROK_SOURCE_DIR, VANTROK_BINARY_DIR, demo));
    const std::string recordBody =
        engine::ReadFileText(demo + "/site/patch/android/appversion.json").value_or("");
    using Kind = vantrok::test::HostileAnswer::Kind;
    const std::string recordPath = "/patch/android/appversion.json";
    const std::string manifestPath = "/patch/android/v1.0.0/version.manifest";
    vantrok::test::HostileHttpsServer hostIdle(cert.certFile, cert.keyFile,
                                               {{recordPath, {.body = recordBody}}});
    vantrok::test::HostileHttpsServer hostRecord(cert.certFile, cert.keyFile,
                                                 {{recordPath, {.kind = Kind::Endless}}});
    vantrok::test::HostileHttpsServer hostManifest(
        cert.certFile, cert.keyFile,
        {{recordPath, {.body = recordBody}}, {manifestPath, {.kind = Kind::Endless}}});
    auto runHost = [&](const std::string& label, const std::string& server) {
        const std::string dir = scratch.Path() + "/host";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir + "/persistent");
        (void)engine::WriteFileAtomic(dir + "/persistent/hackupdateurl.txt", server,
                                      engine::Durability::Fast);
        return Spawn({std::string(VANTROK_BINARY_DIR) + "/app/vantrok-host", "--headless",
                      "--package", demo + "/package.zip", "--persistent", dir + "/persistent",
                      "--cache", dir + "/cache", "--log-file", dir + "/host.log", "--network",
                      "wifi", "--ca-file", ca.CertFile(), "--seconds", "6"},
                     label);
    };

    const std::string self = "/proc/self/exe";
    const std::string file = scratch.Path() + "/download.zip";
    std::map<std::string, std::vector<long>> peaks;
    const std::vector<std::pair<std::string, std::string>> arms = {
        {"idle", nginx.Url("/small.txt")},
        {"streamed", nginx.Url("/archive.zip")},
        {"memory", nginx.Url("/archive.zip")},
        {"record", hostile.Url("/endless")},
    };
    const std::vector<std::pair<std::string, std::string>> hostArms = {
        {"host idle", hostIdle.Url("")},
        {"host record", hostRecord.Url("")},
        {"host manifest", hostManifest.Url("")},
    };
    for (int run = 0; run < runs; ++run) {
        // A different order each round, so that no arm always follows another.
        std::vector<size_t> order = {0, 1, 2, 3, 4, 5, 6};
        std::rotate(order.begin(), order.begin() + run % 7, order.end());
        for (size_t index : order) {
            if (index < arms.size()) {
                const auto& [arm, url] = arms[index];
                engine::WebRequest::DiscardDownload(file);
                peaks[arm].push_back(RunChild(self, {arm, url, ca.CertFile(), file}));
            } else {
                const auto& [arm, url] = hostArms[index - arms.size()];
                peaks[arm].push_back(runHost(arm, url));
            }
        }
    }
    const double idle = Median(peaks["idle"]) / 1024;
    auto report = [&](const char* arm, const char* what) {
        const double peak = Median(peaks[arm]) / 1024;
        std::printf("%-55s peak %7.1f MiB, over idle %6.1f MiB\n", what, peak, peak - idle);
        return peak - idle;
    };
    std::printf("median of %d interleaved rounds; idle (one small GET) peak %.1f MiB\n", runs,
                idle);
    const double streamed =
        report("streamed", fmt::format("{} MiB archive streamed to disk", mib).c_str());
    const double memory =
        report("memory", fmt::format("{} MiB archive kept in memory (reference)", mib).c_str());
    const double record = report("record", "endless body against the 1 MiB record cap");
    const double hostIdlePeak = Median(peaks["host idle"]) / 1024;
    auto reportHost = [&](const char* arm, const char* what) {
        const double peak = Median(peaks[arm]) / 1024;
        std::printf("%-55s peak %7.1f MiB, over the idle host %6.1f MiB\n", what, peak,
                    peak - hostIdlePeak);
        return peak - hostIdlePeak;
    };
    std::printf("idle host (record answered, no version manifest) peak %.1f MiB\n", hostIdlePeak);
    const double hostRecordOver = reportHost("host record", "host under an endless version record");
    const double hostManifestOver =
        reportHost("host manifest", "host under an endless version manifest");
    std::printf("host: %s the goal of the idle host + 32 MiB\n",
                std::max(hostRecordOver, hostManifestOver) < 32 ? "meets" : "misses");
    std::printf("ratio streamed / in memory (over idle) = %.3f\n",
                memory > 0 ? streamed / memory : 0.0);
    std::printf("streamed: %s the goal of idle + 32 MiB; endless body: %s it\n",
                streamed < 32 ? "meets" : "misses", record < 32 ? "meets" : "misses");
    return 0;
}
