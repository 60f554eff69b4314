// Applying a delta against Debian's xdelta3 on the same pair of files, in one run.
//
// The pair: a basis of --delta_mib MiB (default 128) and a new file with --delta_changes scattered
// 4 KiB rewrites (default 200) and --delta_edits insertions and deletions (default 20). Reported:
//   apply / `xdelta3 -d`               goal <= 1.0 (our apply includes its SHA-1 check)
//   apply / (`cp` + `sha1sum`)          goal <= 1.5
//   delta size / `xdelta3 -S none`      goal <= 1.1
//   peak memory of a process that applies the delta, at the full size and at one eighth: equal
// Our flags are taken out of the command line before Google Benchmark reads the rest.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/files/file_util.h"
#include "host/patch/patcher.h"
#include "tools/delta/delta_encoder.h"

namespace {

struct Settings {
    size_t mib = 128;
    size_t changes = 200;
    size_t edits = 20;
};

Settings g_settings;
std::string g_dir;

bool TakeFlag(const char* arg, const char* name, size_t& value) {
    size_t length = std::strlen(name);
    if (std::strncmp(arg, name, length) != 0 || arg[length] != '=') {
        return false;
    }
    value = std::strtoull(arg + length + 1, nullptr, 10);
    return true;
}

std::vector<uint8_t> RandomBytes(std::mt19937_64& random, size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i + 8 <= size; i += 8) {
        uint64_t word = random();
        std::memcpy(&bytes[i], &word, 8);
    }
    for (size_t i = size & ~size_t(7); i < size; ++i) {
        bytes[i] = uint8_t(random());
    }
    return bytes;
}

// Writes basis and new files of `size` bytes below g_dir with the given prefix.
void MakePair(const std::string& prefix, size_t size, size_t changes, size_t edits) {
    std::mt19937_64 random(size);
    std::vector<uint8_t> basis = RandomBytes(random, size);
    std::vector<uint8_t> next = basis;
    for (size_t k = 0; k < changes && size > 4096; ++k) {
        size_t at = random() % (size - 4096);
        auto fresh = RandomBytes(random, 4096);
        std::memcpy(&next[at], fresh.data(), fresh.size());
    }
    // Insertions and deletions, applied from the end so that earlier offsets stay put.
    std::map<size_t, bool, std::greater<>> places;
    while (places.size() < edits && size > 0) {
        places[random() % size] = places.size() % 2 == 0;
    }
    for (const auto& [at, insert] : places) {
        size_t length = 1 + random() % 65536;
        if (insert) {
            auto fresh = RandomBytes(random, length);
            next.insert(next.begin() + long(at), fresh.begin(), fresh.end());
        } else {
            next.erase(next.begin() + long(at),
                       next.begin() + long(std::min(at + length, next.size())));
        }
    }
    if (!engine::WriteFileAtomic(g_dir + "/" + prefix + "basis", basis, engine::Durability::Fast) ||
        !engine::WriteFileAtomic(g_dir + "/" + prefix + "new", next, engine::Durability::Fast)) {
        std::fprintf(stderr, "cannot write the bench files below %s\n", g_dir.c_str());
        std::exit(1);
    }
}

int Shell(const std::string& command) {
    int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void MustShell(const std::string& command) {
    if (Shell(command) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

// The peak resident memory of this process (its own mapping only, whoever started it), in KiB.
long OwnPeakMemoryKiB() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    long peak = -1;
    while (status && std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "VmHWM: %ld kB", &peak) == 1) {
            break;
        }
    }
    if (status) {
        std::fclose(status);
    }
    return peak;
}

// Runs one apply in a fresh copy of this program and returns that process's peak memory.
long PeakMemoryOfApplyKiB(const std::string& basis, const std::string& delta,
                          const std::string& out) {
    std::string self = std::filesystem::canonical("/proc/self/exe").string();
    std::string command =
        fmt::format("'{}' --measure-apply '{}' '{}' '{}'", self, basis, delta, out);
    std::FILE* pipe = ::popen(command.c_str(), "r");
    long peak = -1;
    if (!pipe || std::fscanf(pipe, "%ld", &peak) != 1 || ::pclose(pipe) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return peak;
}

void BM_VantrokApply(benchmark::State& state) {
    for (auto _ : state) {
        host::Patcher::PatchDeltaFile(g_dir + "/basis", g_dir + "/vantrok.delta", g_dir + "/out");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(engine::FileSize(g_dir + "/new").value_or(0)));
}

void BM_Xdelta3Decode(benchmark::State& state) {
    for (auto _ : state) {
        MustShell(fmt::format("xdelta3 -d -f -s '{0}/basis' '{0}/xdelta3.delta' '{0}/out'", g_dir));
    }
}

void BM_CopyAndSha1sum(benchmark::State& state) {
    for (auto _ : state) {
        MustShell(fmt::format("cp '{0}/new' '{0}/out' && sha1sum '{0}/out' >/dev/null", g_dir));
    }
}

BENCHMARK(BM_VantrokApply)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Xdelta3Decode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CopyAndSha1sum)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Keeps each benchmark's mean real time for the ratios.
class Recorder : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--measure-apply") == 0) {
        host::Patcher::PatchDeltaFile(argv[2], argv[3], argv[4]);
        std::printf("%ld\n", OwnPeakMemoryKiB());
        return 0;
    }
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (!TakeFlag(argv[i], "--delta_mib", g_settings.mib) &&
            !TakeFlag(argv[i], "--delta_changes", g_settings.changes) &&
            !TakeFlag(argv[i], "--delta_edits", g_settings.edits)) {
            rest.push_back(argv[i]);
        }
    }
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());

    if (Shell("command -v xdelta3 >/dev/null") != 0) {
        std::fprintf(stderr, "xdelta3 is not installed (scripts/setup.sh installs it)\n");
        return 1;
    }
    char pattern[] = "/tmp/vantrok-delta-bench.XXXXXX";
    g_dir = ::mkdtemp(pattern);

    const size_t size = g_settings.mib * 1024 * 1024;
    std::printf("pair: %zu MiB basis, %zu scattered 4 KiB changes, %zu insertions and deletions\n",
                g_settings.mib, g_settings.changes, g_settings.edits);
    MakePair("", size, g_settings.changes, g_settings.edits);
    MakePair("small-", size / 8, g_settings.changes / 8, g_settings.edits / 8);
    tools::MakeDeltaFile(g_dir + "/basis", g_dir + "/new", g_dir + "/vantrok.delta");
    tools::MakeDeltaFile(g_dir + "/small-basis", g_dir + "/small-new", g_dir + "/small.delta");
    // A source window as large as the basis, so that xdelta3 sees every match it could use.
    size_t window = 1 << 20;
    while (window < size) {
        window <<= 1;
    }
    MustShell(fmt::format("xdelta3 -e -f -S none -B {1} -s '{0}/basis' '{0}/new' "
                          "'{0}/xdelta3.delta'",
                          g_dir, window));

    Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);

    double ours = recorder.times["BM_VantrokApply/min_time:2.000/real_time"];
    double xdelta = recorder.times["BM_Xdelta3Decode/min_time:2.000/real_time"];
    double copy = recorder.times["BM_CopyAndSha1sum/min_time:2.000/real_time"];
    double deltaSize = double(engine::FileSize(g_dir + "/vantrok.delta").value_or(0));
    double xdeltaSize = double(engine::FileSize(g_dir + "/xdelta3.delta").value_or(0));
    long peakFull =
        PeakMemoryOfApplyKiB(g_dir + "/basis", g_dir + "/vantrok.delta", g_dir + "/out");
    long peakSmall =
        PeakMemoryOfApplyKiB(g_dir + "/small-basis", g_dir + "/small.delta", g_dir + "/small-out");
    MustShell(
        fmt::format("cmp -s '{0}/new' '{0}/out' && cmp -s '{0}/small-new' '{0}/small-out'", g_dir));

    std::printf("\napply / xdelta3 -d:            %.2fx (goal <= 1.0)\n", ours / xdelta);
    std::printf("apply / cp + sha1sum:          %.2fx (goal <= 1.5)\n", ours / copy);
    std::printf("delta size / xdelta3 -S none:  %.3fx (goal <= 1.1; %.0f vs %.0f bytes)\n",
                deltaSize / xdeltaSize, deltaSize, xdeltaSize);
    std::printf("peak memory of an apply process: %ld KiB at %zu MiB, %ld KiB at %zu MiB\n",
                peakFull, g_settings.mib, peakSmall, g_settings.mib / 8);
    std::filesystem::remove_all(g_dir);
    return 0;
}
