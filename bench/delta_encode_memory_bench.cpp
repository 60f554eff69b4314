// Peak memory of making a delta: `vantrok-delta make` against Debian's xdelta3 encoding the same
// pair, with its default source window and with one as large as the basis (`-B`, so that it
// sees every match it could use, as ours does), each a program run to its end, repetitions
// interleaved. The pair: a basis of
// VANTROK_BENCH_DELTA_MIB MiB (default 128) of random bytes and a new file with 200 scattered
// 4 KiB rewrites and 20 insertions and deletions. Goal: ratio of the median peaks <= 1.0 against
// both.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_util.h"
#include "bench/peak_memory.h"
#include "engine/files/file_util.h"

namespace {

std::vector<uint8_t> RandomBytes(std::mt19937_64& random, size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i + 8 <= size; i += 8) {
        uint64_t word = random();
        std::memcpy(&bytes[i], &word, 8);
    }
    return bytes;
}

} // namespace

int main() {
    using namespace vantrok::bench;
    const size_t mib = static_cast<size_t>(EnvNumber("VANTROK_BENCH_DELTA_MIB", 128));
    const int runs = static_cast<int>(EnvNumber("VANTROK_BENCH_RUNS", 3));
    ScratchDir scratch("delta-memory-bench");
    const std::string dir = scratch.Path();
    {
        std::mt19937_64 random(mib);
        const size_t size = mib << 20;
        std::vector<uint8_t> basis = RandomBytes(random, size);
        std::vector<uint8_t> next = basis;
        for (int k = 0; k < 200; ++k) {
            const size_t at = random() % (size - 4096);
            auto fresh = RandomBytes(random, 4096);
            std::memcpy(&next[at], fresh.data(), fresh.size());
        }
        std::map<size_t, bool, std::greater<>> places;
        while (places.size() < 20) {
            places[random() % size] = places.size() % 2 == 0;
        }
        for (const auto& [at, insert] : places) {
            const size_t length = 1 + random() % 65536;
            if (insert) {
                auto fresh = RandomBytes(random, length);
                next.insert(next.begin() + long(at), fresh.begin(), fresh.end());
            } else {
                next.erase(next.begin() + long(at),
                           next.begin() + long(std::min(at + length, next.size())));
            }
        }
        if (!engine::WriteFileAtomic(dir + "/basis", basis, engine::Durability::Fast) ||
            !engine::WriteFileAtomic(dir + "/new", next, engine::Durability::Fast)) {
            fmt::print(stderr, "cannot write the bench files below {}\n", dir);
            return 1;
        }
    }
    if (std::system("command -v xdelta3 >/dev/null") != 0) {
        fmt::print(stderr, "xdelta3 is not installed (scripts/setup.sh installs it)\n");
        return 1;
    }
    const std::string tool =
        (std::filesystem::canonical("/proc/self/exe").parent_path() / "../tools/vantrok-delta")
            .string();
    const std::vector<long> peaks = InterleavedMedians(
        {[&] {
             return PeakKiBOfCommand(fmt::format("'{0}' make '{1}/basis' '{1}/new' "
                                                 "'{1}/ours.delta'",
                                                 tool, dir));
         },
         [&] {
             return PeakKiBOfCommand(fmt::format("xdelta3 -e -f -S none -B {1} -s '{0}/basis' "
                                                 "'{0}/new' '{0}/xdelta3.delta'",
                                                 dir, (mib << 20) + (1 << 20)));
         },
         [&] {
             return PeakKiBOfCommand(fmt::format("xdelta3 -e -f -S none -s '{0}/basis' "
                                                 "'{0}/new' '{0}/xdelta3-default.delta'",
                                                 dir));
         }},
        runs);
    if (peaks[0] <= 0 || peaks[1] <= 0 || peaks[2] <= 0) {
        fmt::print(stderr, "an encoder failed\n");
        return 1;
    }
    fmt::print("delta of a {} MiB pair, peak memory (medians of {}): vantrok-delta make {:.1f} "
               "MiB, xdelta3 -e -B whole basis {:.1f} MiB, xdelta3 -e default window {:.1f} MiB: "
               "ratios {:.2f} and {:.2f} (goal <= 1.00)\n",
               mib, runs, peaks[0] / 1024.0, peaks[1] / 1024.0, peaks[2] / 1024.0,
               static_cast<double>(peaks[0]) / static_cast<double>(peaks[1]),
               static_cast<double>(peaks[0]) / static_cast<double>(peaks[2]));
    return 0;
}
