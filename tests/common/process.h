#pragma once
// Runs a program of ours to its end with a time limit, capturing what it prints.

#include <functional>
#include <string>
#include <vector>

namespace vantrok::test {

struct ProcessResult {
    int exitCode = -1; // -1 when killed by a signal or by the time limit
    bool timedOut = false;
    bool killed = false; // by killWhen
    long peakRssKiB = 0; // the child's peak resident memory
    std::string out;
    std::string err;
};

// args[0] is the program's path. The child is killed once `timeoutSeconds` have passed, or with
// SIGKILL as soon as killWhen (asked about every 10 ms while it runs) returns true.
ProcessResult RunProcess(const std::vector<std::string>& args, double timeoutSeconds = 60,
                         const std::function<bool()>& killWhen = {});

// A program built by this project, by its target name ("app/vantrok-host").
std::string BuiltProgram(const std::string& relativePath);

} // namespace vantrok::test
