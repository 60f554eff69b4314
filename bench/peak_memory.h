#pragma once
// Peak resident memory, for the benches that measure memory rather than time: of a program run
// to its end (the kernel's high-water mark of the child, from wait4), and of work done in a
// forked child of this process, over that child's resident memory just before the work.
// Repetitions of a subject and its baseline are interleaved in a random order, and the medians
// are reported.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantrok::bench {

// Peak resident KiB of `sh -c command`, or -1 when it failed.
inline long PeakKiBOfCommand(const std::string& command) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return -1;
    }
    return usage.ru_maxrss;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
inline long StatusKiB(const char* field) {
    FILE* file = std::fopen("/proc/self/status", "r");
    if (!file) {
        return -1;
    }
    char line[256];
    long value = -1;
    const std::string prefix = std::string(field) + ":";
    while (std::fgets(line, sizeof line, file)) {
        if (std::string(line).rfind(prefix, 0) == 0) {
            value = std::strtol(line + prefix.size(), nullptr, 10);
            break;
        }
    }
    std::fclose(file);
    return value;
}

// In a forked child: prepare(), then the resident KiB that work() adds at its peak over the
// resident memory after prepare. -1 when work returns false or the child fails.
inline long PeakKiBOverIdle(const std::function<void()>& prepare,
                            const std::function<bool()>& work) {
    int pipe[2];
    if (::pipe(pipe) != 0) {
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        if (prepare) {
            prepare();
        }
        // Resets the high-water mark to the present resident size.
        if (FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", clear);
            std::fclose(clear);
        }
        const long idle = StatusKiB("VmRSS");
        long grown = work() ? StatusKiB("VmHWM") - idle : -1;
        (void)!::write(pipe[1], &grown, sizeof grown);
        ::_exit(0);
    }
    ::close(pipe[1]);
    long grown = -1;
    if (::read(pipe[0], &grown, sizeof grown) != sizeof grown) {
        grown = -1;
    }
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return grown;
}

// Runs each measurement `runs` times, interleaved in a random order; the medians, in order.
inline std::vector<long> InterleavedMedians(const std::vector<std::function<long()>>& measures,
                                            int runs) {
    std::vector<std::vector<long>> values(measures.size());
    std::vector<size_t> order;
    for (int run = 0; run < runs; ++run) {
        for (size_t i = 0; i < measures.size(); ++i) {
            order.push_back(i);
        }
    }
    std::shuffle(order.begin(), order.end(), std::mt19937(20261226));
    for (size_t i : order) {
        values[i].push_back(measures[i]());
    }
    std::vector<long> medians;
    for (auto& list : values) {
        std::sort(list.begin(), list.end());
        medians.push_back(list.empty() ? -1 : list[list.size() / 2]);
    }
    return medians;
}

} // namespace vantrok::bench
