// Extracting a content archive (default 2,000 files, 200 MiB, made by Info-ZIP's zip) with
// ZipReader::ExtractAll, against Info-ZIP's unzip and libarchive's bsdtar on the same archive
// (each a program start, negligible beside 200 MiB), repetitions interleaved so that all three
// see the same state of the page cache and the disk; the medians give the ratios. Goal: ratios
// <= 1.0. VANTROK_BENCH_ZIP_FILES and VANTROK_BENCH_ZIP_MIB make it smaller; VANTROK_BENCH_RUNS
// sets the repetitions.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/bench_util.h"
#include "bench/interleaved.h"
#include "engine/files/file_util.h"
#include "engine/zip/zip_reader.h"

namespace {

using namespace vantrok::bench;

// Bytes that deflate to about a third, like scripts and bundle data do: words drawn from a
// small vocabulary, with some random noise.
std::string ContentLike(std::mt19937_64& random, size_t size) {
    static const char* kWords[] = {
        "local ",           "function ", "end\n", "return ", "self.",        "GameObject",
        "Transform",        "= nil\n",   "if ",   " then\n", "for i = 1, #", "do\n",
        "\"ui_tyxx_tips\"", "0.5, ",     "{}\n"};
    // The loop can overshoot by at most one word or one noise run, 14 characters at the longest,
    // so the 32 spare bytes keep the string from growing again; the resize below cuts it to
    // exactly size.
    std::string text;
    text.reserve(size + 32);
    while (text.size() < size) {
        uint64_t draw = random();
        // One draw in eight gives six raw bytes. They come from bits 8 to 55, because the lowest
        // bits are already zero whenever this branch is taken.
        if (draw % 8 == 0) {
            for (int i = 0; i < 6; ++i) {
                text.push_back(static_cast<char>(draw >> (8 * i + 8)));
            }
        } else {
            text += kWords[draw % std::size(kWords)];
        }
    }
    text.resize(size);
    return text;
}

// Benchmark functions receive only their State, so main hands them the paths and the open reader
// through these globals and must set them before the benchmarks run.
std::string g_archive;
std::string g_out;
std::unique_ptr<engine::ZipReader> g_reader;

void Clear() {
    // remove_all accepts a path that does not exist, so the first run needs no special case.
    std::filesystem::remove_all(g_out);
}

void BM_ExtractAll(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Clear();
        state.ResumeTiming();
        if (engine::Status status = g_reader->ExtractAll(g_out); !status) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError(status.error().c_str());
            break;
        }
    }
}

void BM_Unzip(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Clear();
        state.ResumeTiming();
        // -o overwrites without asking, so unzip cannot stop at a prompt while the clock runs.
        Shell(fmt::format("unzip -q -o '{}' -d '{}'", g_archive, g_out));
    }
}

void BM_Bsdtar(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Clear();
        // bsdtar's -C needs an existing directory, so it is made while the clock is paused.
        std::filesystem::create_directories(g_out);
        state.ResumeTiming();
        Shell(fmt::format("bsdtar -x -f '{}' -C '{}'", g_archive, g_out));
    }
}

} // namespace

// One extraction per repetition, measured in wall time: the other two tools work in child
// processes, whose CPU time this process would not be charged for.
BENCHMARK(BM_ExtractAll)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unzip)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bsdtar)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    long files = EnvNumber("VANTROK_BENCH_ZIP_FILES", 2000);
    long mib = EnvNumber("VANTROK_BENCH_ZIP_MIB", 200);
    ScratchDir scratch("zip-bench");
    std::string tree = scratch.Path() + "/tree";
    g_archive = scratch.Path() + "/StreamingAssets.zip";
    g_out = scratch.Path() + "/out";

    std::mt19937_64 random(20261223);
    // By default 209,715,200 / 2,000 gives 104,857 bytes a file; the division drops the remainder,
    // so the tree ends up 1,200 bytes short of 200 MiB.
    size_t each = static_cast<size_t>(mib) * 1024 * 1024 / static_cast<size_t>(files);
    for (long i = 0; i < files; ++i) {
        // Files spread over 40 directories, 50 in each by default; file 41 becomes
        // group01/asset00041.
        std::string path = fmt::format("{}/bundles/group{:02}/asset{:05}.vantrok", tree, i % 40, i);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The temporary stream closes at the end of the statement, so the bytes are written out
        // before zip reads the tree.
        std::ofstream(path, std::ios::binary) << ContentLike(random, each);
    }
    // Running zip inside the tree keeps the entry names relative, and the archive lies outside the
    // tree, so it cannot pick itself up.
    Shell(fmt::format("cd '{}' && zip -q -r '{}' .", tree, g_archive));
    std::filesystem::remove_all(tree);
    if (std::system("command -v bsdtar >/dev/null") != 0) {
        std::fprintf(stderr, "bsdtar is not installed (scripts/setup.sh installs it)\n");
        return 1;
    }
    auto opened = engine::ZipReader::Open(g_archive);
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().c_str());
        return 1;
    }
    g_reader = *std::move(opened);

    vantrok::bench::InitializeInterleaved(argc, argv,
                                          static_cast<int>(EnvNumber("VANTROK_BENCH_RUNS", 5)));
    vantrok::bench::RepetitionTimes reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    Clear();
    const double ours = reporter.Median("BM_ExtractAll");
    const double unzip = reporter.Median("BM_Unzip");
    const double bsdtar = reporter.Median("BM_Bsdtar");
    // Positive medians keep the ratios from dividing by zero; 900 ms against 1,200 ms prints as
    // 0.75.
    if (ours > 0 && unzip > 0 && bsdtar > 0) {
        fmt::print("zip extraction of {} files, {} MiB (archive {:.1f} MiB), medians: ExtractAll "
                   "{:.0f} ms, unzip {:.0f} ms, bsdtar {:.0f} ms: ExtractAll / unzip = {:.2f}, "
                   "ExtractAll / bsdtar = {:.2f} (goal <= 1.00)\n",
                   files, mib, static_cast<double>(*engine::FileSize(g_archive)) / (1 << 20), ours,
                   unzip, bsdtar, ours / unzip, ours / bsdtar);
    }
    // A global would outlive the scratch directory, which is a local of main, so the reader is
    // released here first.
    g_reader.reset();
    benchmark::Shutdown();
    return 0;
}
