// Extracting a content archive (default 2,000 files, 200 MiB, made by Info-ZIP's zip) with
// ZipReader::ExtractAll, against Info-ZIP's unzip on the same archive. Goal: ratio <= 1.0.
// VANTROK_BENCH_ZIP_FILES and VANTROK_BENCH_ZIP_MIB make it smaller; VANTROK_BENCH_RUNS repeats.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_util.h"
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
    std::string text;
    text.reserve(size + 32);
    while (text.size() < size) {
        uint64_t draw = random();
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

} // namespace

int main() {
    long files = EnvNumber("VANTROK_BENCH_ZIP_FILES", 2000);
    long mib = EnvNumber("VANTROK_BENCH_ZIP_MIB", 200);
    int runs = static_cast<int>(EnvNumber("VANTROK_BENCH_RUNS", 3));
    ScratchDir scratch("zip-bench");
    std::string tree = scratch.Path() + "/tree";
    std::string archive = scratch.Path() + "/StreamingAssets.zip";

    std::mt19937_64 random(20261223);
    size_t each = static_cast<size_t>(mib) * 1024 * 1024 / static_cast<size_t>(files);
    for (long i = 0; i < files; ++i) {
        std::string path = fmt::format("{}/bundles/group{:02}/asset{:05}.vantrok", tree, i % 40, i);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << ContentLike(random, each);
    }
    Shell(fmt::format("cd '{}' && zip -q -r '{}' .", tree, archive));
    auto opened = engine::ZipReader::Open(archive);
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().c_str());
        return 1;
    }
    std::unique_ptr<engine::ZipReader> reader = *std::move(opened);

    std::string out = scratch.Path() + "/out";
    auto clear = [&] { std::filesystem::remove_all(out); };
    double ours = 0;
    double unzip = 0;
    // Interleaved so that both see the same state of the page cache and the disk.
    for (int run = 0; run < runs; ++run) {
        double a = BestSeconds(1, clear, [&] {
            if (engine::Status status = reader->ExtractAll(out); !status) {
                throw std::runtime_error(status.error());
            }
        });
        double b = BestSeconds(
            1, clear, [&] { Shell(fmt::format("unzip -q -o '{}' -d '{}'", archive, out)); });
        ours = run == 0 ? a : std::min(ours, a);
        unzip = run == 0 ? b : std::min(unzip, b);
    }
    clear();

    std::printf("zip extraction of %ld files, %ld MiB (archive %.1f MiB): ExtractAll %.3f s, "
                "unzip %.3f s\n",
                files, mib, static_cast<double>(*engine::FileSize(archive)) / (1 << 20), ours,
                unzip);
    std::printf("ratio ExtractAll / unzip = %.2f (goal <= 1.00)\n", ours / unzip);
    return 0;
}
