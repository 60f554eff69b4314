#pragma once
// The Google Benchmark programs that report a ratio: subject and baseline run interleaved (in a
// random order of repetitions), so that both see the same state of the machine, and each
// repetition's time per iteration is kept for the ratio printed at the end.

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

namespace vantrok::bench {

// benchmark::Initialize with interleaving on, and `repetitions` of each benchmark (when more
// than 0) unless the command line names its own.
inline void InitializeInterleaved(int argc, char** argv, int repetitions = 0) {
    static std::string interleave = "--benchmark_enable_random_interleaving=true";
    static std::string repeat;
    std::vector<char*> args(argv, argv + argc);
    args.insert(args.begin() + 1, interleave.data());
    const bool named = std::any_of(args.begin(), args.end(), [](const char* arg) {
        return std::string_view(arg).starts_with("--benchmark_repetitions");
    });
    if (repetitions > 0 && !named) {
        repeat = "--benchmark_repetitions=" + std::to_string(repetitions);
        args.push_back(repeat.data());
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
}

// The console report, and each repetition's adjusted real time per iteration by benchmark
// function name.
class RepetitionTimes : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                m_times[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // 0 for a benchmark that did not run.
    double Median(const std::string& name) const {
        std::vector<double> values = Of(name);
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    }
    double Best(const std::string& name) const {
        std::vector<double> values = Of(name);
        return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
    }

private:
    std::vector<double> Of(const std::string& name) const {
        auto it = m_times.find(name);
        return it == m_times.end() ? std::vector<double>{} : it->second;
    }

    std::map<std::string, std::vector<double>> m_times;
};

} // namespace vantrok::bench
