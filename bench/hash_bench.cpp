// MD5 and SHA-1 of a file (default 256 MiB) with Md5FileHex and Sha1FileHex, against md5sum and
// sha1sum on the same file. Goal: ratios <= 1.1. VANTROK_BENCH_HASH_MIB makes it smaller;
// VANTROK_BENCH_RUNS repeats.

#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_util.h"
#include "engine/files/hash.h"

int main() {
    using namespace vantrok::bench;
    long mib = EnvNumber("VANTROK_BENCH_HASH_MIB", 256);
    int runs = static_cast<int>(EnvNumber("VANTROK_BENCH_RUNS", 3));
    ScratchDir scratch("hash-bench");
    std::string path = scratch.Path() + "/content.bin";
    {
        std::mt19937_64 random(256);
        std::vector<uint64_t> block(1 << 17); // 1 MiB
        std::ofstream out(path, std::ios::binary);
        for (long i = 0; i < mib; ++i) {
            for (auto& word : block) {
                word = random();
            }
            out.write(reinterpret_cast<const char*>(block.data()),
                      static_cast<std::streamsize>(block.size() * sizeof block[0]));
        }
    }

    struct Pair {
        const char* name;
        std::optional<std::string> (*ours)(const std::string&);
        const char* tool;
    };
    const Pair pairs[] = {{"MD5", &engine::Md5FileHex, "md5sum"},
                          {"SHA-1", &engine::Sha1FileHex, "sha1sum"}};
    for (const Pair& pair : pairs) {
        double ours = 0;
        double tool = 0;
        for (int run = 0; run < runs; ++run) {
            double a = BestSeconds(1, {}, [&] {
                if (!pair.ours(path)) {
                    throw std::runtime_error("cannot hash the file");
                }
            });
            double b = BestSeconds(
                1, {}, [&] { Shell(fmt::format("{} '{}' > /dev/null", pair.tool, path)); });
            ours = run == 0 ? a : std::min(ours, a);
            tool = run == 0 ? b : std::min(tool, b);
        }
        std::printf("%s of %ld MiB: ours %.3f s, %s %.3f s\n", pair.name, mib, ours, pair.tool,
                    tool);
        std::printf("ratio %s / %s = %.2f (goal <= 1.10)\n", pair.name, pair.tool, ours / tool);
    }
    return 0;
}
