#pragma once
// Runs one of the built tool programs and collects its exit status and output.

#include <cstdlib>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "engine/files/file_util.h"
#include "tests/common/temp_dir.h"

namespace tools::test {

struct ToolResult {
    int status = -1; // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

inline std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

// program: "vantrok-delta" or "vantrok-publish", built in the tools folder of this build.
inline ToolResult RunTool(const std::string& program, const std::vector<std::string>& args) {
    static vantrok::test::TempDir outputs("tool-output");
    // Appended piece by piece: chained concatenations trip a false -Wrestrict in optimised GCC 12.
    std::string command = Quote(std::string(VANTROK_BINARY_DIR) + "/tools/" + program);
    for (const auto& arg : args) {
        command += ' ';
        command += Quote(arg);
    }
    command += " >";
    command += Quote(outputs / "out");
    command += " 2>";
    command += Quote(outputs / "err");
    command += " </dev/null";
    int raw = std::system(command.c_str());
    ToolResult result;
    result.status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
    result.out = engine::ReadFileText(outputs / "out").value_or("");
    result.err = engine::ReadFileText(outputs / "err").value_or("");
    return result;
}

} // namespace tools::test
