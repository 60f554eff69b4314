// Peak resident memory of web downloads, each in a fresh process of its own (this program run
// again with --child), over the same process that only fetched a small file (the idle baseline):
//   - a 100 MiB patch archive streamed to disk from nginx (goal: under idle + 32 MiB);
//   - the same archive kept whole in memory, as downloads were before, for reference;
//   - an endless body from a hostile HTTPS server against the 1 MiB cap on records
//     (goal: under idle + 32 MiB).
// The arms run interleaved, VANTROK_BENCH_RUNS rounds (default 5); medians are reported.
// VANTROK_BENCH_MIB sets the archive size.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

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
long RunChild(const std::string& self, const std::vector<std::string>& args) {
    std::vector<std::string> all = {self, "--child"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot start " + self);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("the " + args[0] + " child failed");
    }
    return usage.ru_maxrss;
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

    const std::string self = "/proc/self/exe";
    const std::string file = scratch.Path() + "/download.zip";
    std::map<std::string, std::vector<long>> peaks;
    const std::vector<std::pair<std::string, std::string>> arms = {
        {"idle", nginx.Url("/small.txt")},
        {"streamed", nginx.Url("/archive.zip")},
        {"memory", nginx.Url("/archive.zip")},
        {"record", hostile.Url("/endless")},
    };
    for (int run = 0; run < runs; ++run) {
        // A different order each round, so that no arm always follows another.
        std::vector<size_t> order = {0, 1, 2, 3};
        std::rotate(order.begin(), order.begin() + run % 4, order.end());
        for (size_t index : order) {
            const auto& [arm, url] = arms[index];
            engine::WebRequest::DiscardDownload(file);
            peaks[arm].push_back(RunChild(self, {arm, url, ca.CertFile(), file}));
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
    std::printf("ratio streamed / in memory (over idle) = %.3f\n",
                memory > 0 ? streamed / memory : 0.0);
    std::printf("streamed: %s the goal of idle + 32 MiB; endless body: %s it\n",
                streamed < 32 ? "meets" : "misses", record < 32 ? "meets" : "misses");
    return 0;
}
