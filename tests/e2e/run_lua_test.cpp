// `vantrok-host --run-lua` as a script test runner: a third-party test framework (LuaUnit, from
// Debian's lua-unit) over folders of test suites, and the exit status and output of a run whose
// scripts fail wherever the host meets the error.

#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "engine/files/file_util.h"
#include "tests/common/process.h"
#include "tests/common/temp_dir.h"

namespace vantrok::test {
namespace {

// Each test builds a command line, runs the host as a child process through RunLua and judges it
// only by its exit code and captured output. The suites of the first test come from the source
// tree, while the other two tests write their scripts into temporary directories. The constant is
// a directory: the first test checks that it holds luaunit.lua and then passes it on as a search
// path.
constexpr const char* kLuaUnitPath = "/usr/share/lua/5.1";

std::string Suites() {
    return std::string(VANTROK_SOURCE_DIR) + "/tests/e2e/lua_suites";
}

// The extra arguments go after the script's path, so callers put host options such as --lua-path
// first, then "--", then what the script itself receives.
ProcessResult RunLua(const std::string& file, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {BuiltProgram("app/vantrok-host"),
                                     "--headless",
                                     "--fixed-dt",
                                     "0.02",
                                     "--seconds",
                                     "5",
                                     "--run-lua",
                                     file};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunProcess(args);
}

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

TEST(RunLua, RunsLuaUnitOverFoldersOfSuitesAndExitsWithTheirVerdict) {
    // Stops the test before any run, so a missing package shows up as an install hint and not as
    // failed suites.
    ASSERT_TRUE(engine::IsRegularFile(std::string(kLuaUnitPath) + "/luaunit.lua"))
        << "scripts/setup.sh installs lua-unit";
    struct Case {
        const char* folder;
        const char* summary;
        int exitCode; // LuaUnit's count of tests that did not pass
    };
    // The failing folder's 6 tests are 4 successes, 1 failure and 1 error, hence exit code 2.
    const Case cases[] = {
        {"passing", "Ran 4 tests in", 0},
        {"failing", "Ran 6 tests in", 2},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--lua-path", kLuaUnitPath, "--"};
        // The iteration order is unspecified, so the checks below must not depend on which suite
        // runs first.
        for (const auto& entry : std::filesystem::directory_iterator(Suites() + "/" + c.folder)) {
            if (entry.path().string().ends_with("_suite.lua")) {
                args.push_back(entry.path().string());
            }
        }
        ProcessResult run = RunLua(Suites() + "/run_suites.lua", args);
        // An EXPECT, so that a wrong result in one folder still lets the other one run.
        EXPECT_EQ(run.exitCode, c.exitCode) << c.folder << "\n" << run.out << run.err;
        EXPECT_NE(run.out.find(c.summary), std::string::npos) << run.out;
        if (c.exitCode == 0) {
            EXPECT_NE(run.out.find("4 successes, 0 failures\nOK"), std::string::npos) << run.out;
        } else {
            EXPECT_NE(run.out.find("4 successes, 1 failure, 1 error"), std::string::npos)
                << run.out;
            EXPECT_NE(run.out.find("broken_suite.lua:7: expected: 3, actual: 2"), std::string::npos)
                << run.out;
            EXPECT_NE(run.out.find("Failed to get 'GameObject.NoSuchMethod': no such member."),
                      std::string::npos)
                << run.out;
        }
    }
}

// Search paths, file paths for loadfile and dofile, arguments and print, as a runner needs them.
TEST(RunLua, GivesTheFileItsFolderItsArgumentsAndStandardOutput) {
    TempDir dir;
    ASSERT_TRUE(engine::CreateDirectories(dir / "lib/util"));
    // helper.lua lies beside main.lua and must be found without a search path; far.lua is
    // reachable only through --lua-path, with the dot in "util.far" standing for a folder.
    ASSERT_TRUE(engine::WriteFileAtomic(dir / "helper.lua", std::string_view("return 'near'")));
    ASSERT_TRUE(
        engine::WriteFileAtomic(dir / "lib/util/far.lua", std::string_view("return 'far'")));
    ASSERT_TRUE(engine::WriteFileAtomic(dir / "data.lua", std::string_view("return 42")));
    // In the first print, "..." is not the last argument, so Lua cuts it to one value: the data
    // path appears twice, once from "..." and once from arg[1]. The last line passes a file path
    // to require, which expects a module name, so pcall must return false.
    ASSERT_TRUE(engine::WriteFileAtomic(dir / "main.lua", std::string_view(R"(
        print("args", select("#", ...), ..., arg[1], arg[2], arg[0] ~= nil)
        print(require("helper"), require("util.far"))
        print(dofile(arg[1]), loadfile(arg[1])())
        print(pcall(require, arg[1]))
    )")));
    // "two words" must arrive as one argument despite its space, which is why the script counts 2.
    ProcessResult run =
        RunLua(dir / "main.lua", {"--lua-path", dir / "lib", "--", dir / "data.lua", "two words"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // One unbroken string checks values, tabs and line order together. It ends after "false" and a
    // tab, leaving the wording of require's error open.
    EXPECT_NE(run.out.find("args\t2\t" + (dir / "data.lua") + "\t" + (dir / "data.lua") +
                           "\ttwo words\ttrue\nnear\tfar\n42\t42\nfalse\t"),
              std::string::npos)
        << run.out;
}

// Every script error that reaches the host fails the run and is printed once, with one
// traceback; an error that a script catches is the script's.
TEST(RunLua, AnyScriptErrorFailsTheRunAndIsPrintedOnce) {
    struct Case {
        const char* where;
        const char* code;
        const char* message; // printed once; nullptr: the run passes
    };
    // The line in each message is counted within the code string, so the routine's error on its
    // third line gives main.lua:3. In the timer cases a routine waits for 1, well past the timer's
    // 0.05. The listener case first catches an unrelated error, which must not disturb the report
    // of the next one. The last case asks for exit code 0 and must still end with 1.
    const Case cases[] = {
        {"the file", "local x = nil\nx.y = 1", "main.lua:2: attempt to index local 'x'"},
        {"a routine", "coroutine.start(function()\n coroutine.step()\n error('in a routine')\nend)",
         "main.lua:3: in a routine"},
        {"a timer",
         "local timers = GameObject.Find('GameManager'):GetComponent('TimerManager')\n"
         "timers:AddTimer(0.05, 1, function() error('in a timer') end)\n"
         "coroutine.start(function() coroutine.wait(1) end)",
         "main.lua:2: in a timer"},
        {"a listener the host calls",
         "local button = GameObject.New('b'):AddComponent('Button')\n"
         "button.onClick:AddListener(function() error('in a listener') end)\n"
         "local timers = GameObject.Find('GameManager'):GetComponent('TimerManager')\n"
         "timers:AddTimer(0.05, 1, function() local ok = pcall(error, 'x') button.onClick:Invoke() "
         "end)\n"
         "coroutine.start(function() coroutine.wait(1) end)",
         "main.lua:2: in a listener"},
        {"a finalizer",
         "local p = newproxy(true)\ngetmetatable(p).__gc = function() error('in a finalizer') end\n"
         "p = nil\ncollectgarbage()\ncollectgarbage()",
         "main.lua:2: in a finalizer"},
        {"a listener whose error the script catches",
         "local button = GameObject.New('b'):AddComponent('Button')\n"
         "button.onClick:AddListener(function() error('caught') end)\n"
         "assert(not pcall(function() button.onClick:Invoke() end))",
         nullptr},
        {"os.exit(0) after an error",
         "local p = newproxy(true)\ngetmetatable(p).__gc = function() error('first') end\n"
         "p = nil\ncollectgarbage()\ncollectgarbage()\nos.exit(0)",
         "main.lua:2: first"},
    };
    for (const Case& c : cases) {
        // A new directory for each case keeps one script from seeing another's files.
        TempDir dir;
        ASSERT_TRUE(engine::WriteFileAtomic(dir / "main.lua", std::string_view(c.code)));
        ProcessResult run = RunLua(dir / "main.lua");
        if (c.message == nullptr) {
            EXPECT_EQ(run.exitCode, 0) << c.where << "\n" << run.err;
            continue;
        }
        EXPECT_EQ(run.exitCode, 1) << c.where << "\n" << run.err;
        EXPECT_EQ(Count(run.err, c.message), 1u) << c.where << "\n" << run.err;
        // Counted apart from the message, so a second report with different wording would fail
        // here too.
        EXPECT_EQ(Count(run.err, "stack traceback:"), 1u) << c.where << "\n" << run.err;
    }
}

} // namespace
} // namespace vantrok::test
