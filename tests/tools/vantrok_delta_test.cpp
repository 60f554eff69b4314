/*
 * Runs the built vantrok-delta program as a separate process and judges it by exit status, printed
 * text and the files it leaves. The first test follows one delta through make, apply and print,
 * each step using what make wrote. The second feeds the program damaged, missing or clashing files
 * and checks that it fails with the right message and leaves existing files as they were.
 */
#include <cstdint>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/files/file_util.h"
#include "tests/common/temp_dir.h"
#include "tests/tools/run_tool.h"

namespace tools {
namespace {

using test::RunTool;

TEST(VantrokDeltaTest, MakeApplyAndPrint) {
    vantrok::test::TempDir dir("vantrok-delta");
    std::string basis(70000, 'a');
    uint32_t state = 1;
    // Fills the basis with bytes that look random but are the same in each run, so the exact
    // lengths below hold. The unsigned state wraps around on overflow, which is well defined, and
    // its top byte is taken.
    for (char& c : basis) {
        state = state * 1103515245 + 12345;
        c = char(state >> 24);
    }
    // Eight bytes go in at offset 30001. The delta should therefore copy 30001 bytes, carry 8 as
    // data and copy the remaining 70000 - 30001 = 39999 from offset 30001 of the basis.
    std::string next = basis.substr(0, 30001) + "inserted" + basis.substr(30001);
    dir.Write("basis", basis);
    dir.Write("new", next);

    auto made = RunTool("vantrok-delta", {"make", dir / "basis", dir / "new", dir / "delta"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.err, "");

    auto applied = RunTool("vantrok-delta", {"apply", dir / "basis", dir / "delta", dir / "out"});
    ASSERT_EQ(applied.status, 0) << applied.err;
    EXPECT_EQ(engine::ReadFileText(dir / "out").value(), next);

    auto printed = RunTool("vantrok-delta", {"print", dir / "delta"});
    ASSERT_EQ(printed.status, 0) << printed.err;
    EXPECT_NE(printed.out.find("hash algorithm  SHA1\n"), std::string::npos) << printed.out;
    EXPECT_NE(printed.out.find("copy  start 0 length 30001\n"), std::string::npos) << printed.out;
    EXPECT_NE(printed.out.find("data  length 8\n"), std::string::npos) << printed.out;
    EXPECT_NE(printed.out.find("copy  start 30001 length 39999\n"), std::string::npos)
        << printed.out;
}

TEST(VantrokDeltaTest, FailuresExitNonZeroAndKeepTheOutput) {
    vantrok::test::TempDir dir("vantrok-delta");
    std::string basis(1000, 'x');
    for (size_t i = 0; i < basis.size(); ++i) {
        // The values run from 'a' to 'w' and repeat after 23 bytes, so the '!' set further down
        // does not occur in the original.
        basis[i] = char('a' + (i * 31) % 23);
    }
    dir.Write("basis", basis);
    dir.Write("new", basis + "tail");
    ASSERT_EQ(RunTool("vantrok-delta", {"make", dir / "basis", dir / "new", dir / "delta"}).status,
              0);
    // The delta is already made, so it still describes the old basis. One changed byte leaves the
    // length the same, and only the hash of the result can show the difference.
    basis[500] = '!';
    dir.Write("other-basis", basis);
    dir.Write("junk", "not a delta file");
    dir.Write("out", "previous result");

    struct {
        const char* name;
        std::string basis, delta;
        std::string error;
    } cases[] = {
        {"changed basis", dir / "other-basis", dir / "delta",
         "Verification of the patched file failed. The SHA1 hash of the patch result file, and the "
         "file that was used as input for the delta, do not match. This can happen if the basis "
         "file changed since the signatures were calculated.\n"},
        {"not a delta", dir / "basis", dir / "junk", "The delta file appears to be corrupt.\n"},
        {"missing basis", dir / "missing", dir / "delta",
         "Failed to open the basis file '" + dir / "missing" + "': No such file or directory.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = RunTool("vantrok-delta", {"apply", c.basis, c.delta, dir / "out"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.error);
        // OUT is replaced only by a verified result, and no temporary is left beside it.
        EXPECT_EQ(engine::ReadFileText(dir / "out").value(), "previous result");
        // The six files are basis, new, delta, other-basis, junk and out; a leftover temporary
        // would make it seven.
        EXPECT_EQ(engine::ListFilesRecursive(dir.Path())->size(), 6u);
    }

    auto printed = RunTool("vantrok-delta", {"print", dir / "junk"});
    EXPECT_EQ(printed.status, 1);
    EXPECT_EQ(printed.err, "The delta file appears to be corrupt.\n");

    auto made = RunTool("vantrok-delta", {"make", dir / "missing", dir / "new", dir / "d2"});
    EXPECT_EQ(made.status, 1);
    EXPECT_EQ(made.err, "Failed to open '" + dir / "missing" + "': No such file or directory.\n");
    EXPECT_FALSE(engine::PathExists(dir / "d2"));

    // A delta written over one of its inputs would destroy the file it describes.
    for (const char* input : {"basis", "new"}) {
        SCOPED_TRACE(input);
        // The bytes are read before the run, so the last check shows that a refusal comes before
        // the file is opened for writing or cut short.
        auto before = engine::ReadFileText(dir / input).value();
        auto over = RunTool("vantrok-delta", {"make", dir / "basis", dir / "new", dir / input});
        EXPECT_EQ(over.status, 1);
        EXPECT_EQ(over.err, "Failed to write the delta file '" + dir / input +
                                "': it is the basis file or the new file itself.\n");
        EXPECT_EQ(engine::ReadFileText(dir / input).value(), before);
    }

    // So would a result put over the basis or the delta it is rebuilt from.
    for (const char* input : {"basis", "delta"}) {
        SCOPED_TRACE(input);
        auto before = engine::ReadFileText(dir / input).value();
        auto over = RunTool("vantrok-delta", {"apply", dir / "basis", dir / "delta", dir / input});
        EXPECT_EQ(over.status, 1);
        EXPECT_EQ(over.err, "Failed to patch into '" + dir / input +
                                "': it is the basis file or the delta file itself.\n");
        EXPECT_EQ(engine::ReadFileText(dir / input).value(), before);
    }

    // A pipe is refused at once instead of waiting for a writer.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"print", dir / "pipe"},
          std::vector<std::string>{"make", dir / "pipe", dir / "new", dir / "d3"}}) {
        // Nothing opens the other end of the pipe, so a program that opened it in the ordinary
        // blocking way would hang here, and RunTool sets no time limit.
        auto piped = RunTool("vantrok-delta", args);
        EXPECT_EQ(piped.status, 1);
        EXPECT_NE(piped.err.find("not a regular file."), std::string::npos) << piped.err;
    }

    // Missing arguments give status 2, which keeps a wrong command line apart from a failed
    // operation with status 1.
    auto usage = RunTool("vantrok-delta", {"apply", dir / "basis"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.err, "");
}

} // namespace
} // namespace tools
