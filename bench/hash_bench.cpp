// MD5 and SHA-1 of a file (default 256 MiB) with Md5FileHex and Sha1FileHex, against OpenSSL's
// own digest of the same file: EVP_Digest over plain reads of 1 MiB, as `openssl dgst` reads it,
// in this process, so that neither side pays for a program start. Subject and baseline run
// interleaved, repetition by repetition; the medians give the ratios. Goal: ratios <= 1.1.
// VANTROK_BENCH_HASH_MIB makes the file smaller; VANTROK_BENCH_RUNS sets the repetitions.

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <unistd.h>

#include "bench/bench_util.h"
#include "bench/interleaved.h"
#include "engine/files/hash.h"

namespace {

std::string g_path;
long g_mib = 0;

// The file's digest in hexadecimal, by OpenSSL.
std::string OpenSslDigest(const EVP_MD* kind, const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, kind, nullptr);
    std::vector<unsigned char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got <= 0) {
            break;
        }
        EVP_DigestUpdate(context, buffer.data(), static_cast<size_t>(got));
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += fmt::format("{:02x}", digest[i]);
    }
    return hex;
}

template <auto Ours>
void BM_Ours(benchmark::State& state) {
    for (auto _ : state) {
        auto hex = Ours(g_path);
        if (!hex) {
            state.SkipWithError("cannot hash the file");
            break;
        }
        benchmark::DoNotOptimize(hex);
    }
    state.SetBytesProcessed(state.iterations() * (g_mib << 20));
}

template <const EVP_MD* (*Kind)()>
void BM_OpenSsl(benchmark::State& state) {
    for (auto _ : state) {
        std::string hex = OpenSslDigest(Kind(), g_path);
        benchmark::DoNotOptimize(hex);
    }
    state.SetBytesProcessed(state.iterations() * (g_mib << 20));
}

void BM_Md5FileHex(benchmark::State& state) {
    BM_Ours<&engine::Md5FileHex>(state);
}
void BM_OpenSslMd5(benchmark::State& state) {
    BM_OpenSsl<&EVP_md5>(state);
}
void BM_Sha1FileHex(benchmark::State& state) {
    BM_Ours<&engine::Sha1FileHex>(state);
}
void BM_OpenSslSha1(benchmark::State& state) {
    BM_OpenSsl<&EVP_sha1>(state);
}

} // namespace

BENCHMARK(BM_Md5FileHex)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslMd5)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha1FileHex)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslSha1)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    using namespace vantrok::bench;
    g_mib = EnvNumber("VANTROK_BENCH_HASH_MIB", 256);
    ScratchDir scratch("hash-bench");
    g_path = scratch.Path() + "/content.bin";
    {
        std::mt19937_64 random(256);
        std::vector<uint64_t> block(1 << 17); // 1 MiB
        std::ofstream out(g_path, std::ios::binary);
        for (long i = 0; i < g_mib; ++i) {
            for (auto& word : block) {
                word = random();
            }
            out.write(reinterpret_cast<const char*>(block.data()),
                      static_cast<std::streamsize>(block.size() * sizeof block[0]));
        }
    }
    // Both sides must agree before their times mean anything.
    if (engine::Md5FileHex(g_path).value_or("") != OpenSslDigest(EVP_md5(), g_path) ||
        engine::Sha1FileHex(g_path).value_or("") != OpenSslDigest(EVP_sha1(), g_path)) {
        fmt::print(stderr, "our digests differ from OpenSSL's\n");
        return 1;
    }
    InitializeInterleaved(argc, argv, static_cast<int>(EnvNumber("VANTROK_BENCH_RUNS", 7)));
    RepetitionTimes reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [name, ours, theirs] :
         {std::tuple{"MD5", "BM_Md5FileHex", "BM_OpenSslMd5"},
          std::tuple{"SHA-1", "BM_Sha1FileHex", "BM_OpenSslSha1"}}) {
        const double a = reporter.Median(ours);
        const double b = reporter.Median(theirs);
        if (a > 0 && b > 0) {
            fmt::print("{} of {} MiB: ours {:.0f} ms, OpenSSL's digest of the file {:.0f} ms: "
                       "ratio {:.2f} (goal <= 1.10)\n",
                       name, g_mib, a, b, a / b);
        }
    }
    benchmark::Shutdown();
    return 0;
}
