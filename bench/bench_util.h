#pragma once
// Shared helpers of the plain-main benchmarks: sizes from the environment, wall-clock timing of a
// step and of a shell command, a scratch folder.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

namespace vantrok::bench {

// The value of the environment variable, or fallback when it is unset or not a number.
inline long EnvNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) {
        return fallback;
    }
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    return end && *end == '\0' && value > 0 ? value : fallback;
}

// Seconds that step takes, best of runs (the least disturbed by the rest of the machine).
inline double BestSeconds(int runs, const std::function<void()>& before,
                          const std::function<void()>& step) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        if (before) {
            before();
        }
        auto start = std::chrono::steady_clock::now();
        step();
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

// Best seconds of two steps timed in turn, so that both see the same state of the machine: the
// ratio of a pair does not depend on which ran while something else was busy.
inline std::pair<double, double> BestSecondsInTurn(int runs, const std::function<void()>& first,
                                                   const std::function<void()>& second) {
    std::pair<double, double> best{1e30, 1e30};
    for (int i = 0; i < runs; ++i) {
        best.first = std::min(best.first, BestSeconds(1, nullptr, first));
        best.second = std::min(best.second, BestSeconds(1, nullptr, second));
    }
    return best;
}

inline void Shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("Failed to run '" + command + "'");
    }
}

class ScratchDir {
public:
    explicit ScratchDir(const char* prefix) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            throw std::runtime_error("Failed to create a scratch folder");
        }
        m_path = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace vantrok::bench
