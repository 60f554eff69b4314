/*
 * Builds delta files in memory, applies them to a basis on disk with Patcher::PatchDeltaFile and
 * compares both the output file and the error text. Delta assembles the bytes, Apply writes the
 * input files and an older output, runs the patcher and returns an Outcome. A table of small
 * deltas covers the format field by field, and separate tests cover large commands, open
 * descriptors and paths that can't be used. Failed runs are checked for their output too, since
 * whatever was written before the fault stays in the file.
 */
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/files/file_util.h"
#include "engine/files/hash.h"
#include "host/patch/binary_format.h"
#include "host/patch/patcher.h"
#include "tests/common/temp_dir.h"

namespace host {
namespace {

// These three texts are compared whole, so a change of one character in the patcher's messages
// fails the table below.
constexpr std::string_view kCorrupt = "The delta file appears to be corrupt.";
constexpr std::string_view kNewer =
    "The delta file uses a newer file format than this program can handle.";
constexpr std::string_view kMismatch =
    "Verification of the patched file failed. The SHA1 hash of the patch result file, and the "
    "file that was used as input for the delta, do not match. This can happen if the basis file "
    "changed since the signatures were calculated.";

// Returns the 20 raw digest bytes, not hex. They may include zero bytes, so the string has to be
// handled by its size.
std::string Sha1Of(std::string_view text) {
    auto digest = engine::Sha1({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    return {digest.begin(), digest.end()};
}

// Writes delta files byte by byte, so that every field can be made wrong on purpose.
class Delta {
public:
    // The bytes are taken by the view's length, so a digest with zeros inside is kept whole. A
    // plain literal ends at its first zero byte; write a zero with Byte(0x00).
    Delta& Raw(std::string_view bytes) {
        m_bytes += bytes;
        return *this;
    }
    Delta& Byte(uint8_t value) {
        m_bytes += char(value);
        return *this;
    }
    // Negative values go out in two's complement: -20 becomes EC FF FF FF, which the hash length
    // case relies on.
    Delta& Int32(int32_t value) { return Int(uint64_t(uint32_t(value)), 4); }
    Delta& Int64(int64_t value) { return Int(uint64_t(value), 8); }
    Delta& Magic() {
        return Raw({reinterpret_cast<const char*>(BinaryFormat::kDeltaHeader.data()),
                    BinaryFormat::kDeltaHeader.size()});
    }
    // A well-formed header expecting `hash` (20 bytes).
    Delta& Header(const std::string& hash) {
        // The layout is magic, version 1, name length 4, "SHA1", a 32-bit hash length, the hash
        // and ">>>". Cases with a broken header spell these steps out and stop or deviate at the
        // field under test.
        return Magic().Byte(1).Byte(4).Raw("SHA1").Int32(int32_t(hash.size())).Raw(hash).Raw(">>>");
    }
    Delta& HeaderFor(std::string_view output) { return Header(Sha1Of(output)); }
    // A copy command takes 17 bytes: the opcode, then the basis offset and the length as 64-bit
    // integers.
    Delta& Copy(int64_t start, int64_t length) { return Byte(0x60).Int64(start).Int64(length); }
    Delta& Data(std::string_view bytes) {
        return Byte(0x80).Int64(int64_t(bytes.size())).Raw(bytes);
    }
    // Declares a length without adding any data, so that the length can disagree with the bytes
    // that follow, or be negative.
    Delta& DataLength(int64_t declared) { return Byte(0x80).Int64(declared); }
    const std::string& Bytes() const { return m_bytes; }

private:
    // Writes the lowest byte first: the value 20 with size 4 becomes 14 00 00 00.
    Delta& Int(uint64_t value, int size) {
        for (int i = 0; i < size; ++i) {
            m_bytes += char(uint8_t(value >> (8 * i)));
        }
        return *this;
    }
    std::string m_bytes;
};

struct Outcome {
    std::optional<std::string> error; // what() of the DeltaError, when one was thrown
    std::string output;               // the output file afterwards
};

// The output file exists beforehand with other content, so an expected empty output also proves
// that the old content was cut off. Only DeltaError is turned into an Outcome; an exception of
// another type leaves this function and fails the test.
Outcome Apply(const vantrok::test::TempDir& dir, std::string_view basis, const Delta& delta,
              std::string_view previousOutput = "old output") {
    std::string basisPath = dir.Write("basis", basis);
    std::string deltaPath = dir.Write("delta", delta.Bytes());
    std::string outputPath = dir.Write("output", previousOutput);
    Outcome outcome;
    try {
        Patcher::PatchDeltaFile(basisPath, deltaPath, outputPath);
    } catch (const DeltaError& error) {
        outcome.error = error.what();
    }
    // Read after failures as well. The placeholder matches no expected output, so an unreadable
    // file shows up as a mismatch instead of an exception from the optional.
    outcome.output = engine::ReadFileText(outputPath).value_or("<unreadable>");
    return outcome;
}

// expectedOutput holds for failing cases too: it is what had been written when the error was
// found.
struct Case {
    const char* name;
    std::string basis;
    Delta delta;
    std::string expectedOutput;
    std::string expectedError; // empty: success; otherwise the exact message or, after "~", a part
};

// 20 bytes, with each digit at its own offset, 'a' at 10 and 'j' at 19, so expected copies can be
// read off the offsets.
const std::string kBasis = "0123456789abcdefghij";

std::vector<Case> Cases() {
    // Flipping the lowest bit of the last byte leaves the other 19 equal, so a comparison that
    // stopped early would miss the difference.
    std::string wrongLast = Sha1Of("0123456789");
    wrongLast.back() = char(wrongLast.back() ^ 1);
    // The rest of this header is well formed, which leaves the magic as the only cause for the
    // error.
    Delta wrongMagic;
    wrongMagic.Raw("OCTODELTB").Byte(1).Byte(4).Raw("SHA1").Int32(20).Raw(Sha1Of("")).Raw(">>>");
    // In the stray bytes case 00, 61, FF and 7F are skipped, Copy(10, 3) gives "abc" and the data
    // adds "XY". Copy(17, 1000) is cut to the 3 bytes left, "hij". Name lengths carry seven bits
    // per byte, low group first, and the top bit means more follow: 84 00 is 4, FF 7F is 127 + 127
    // * 128 = 16383, and FF FF FF FF 7F sets 35 bits, too many for a 31-bit length.
    return {
        {"no commands, digest of nothing", kBasis, Delta().HeaderFor(""), "", ""},
        {"no commands, digest of something else", kBasis, Delta().HeaderFor("x"), "",
         std::string(kMismatch)},
        {"whole basis in one copy", kBasis, Delta().HeaderFor(kBasis).Copy(0, 20), kBasis, ""},
        {"expected digest wrong in its last byte", kBasis, Delta().Header(wrongLast).Copy(0, 10),
         "0123456789", std::string(kMismatch)},
        {"magic wrong in its last byte", kBasis, wrongMagic, "", std::string(kCorrupt)},
        {"stray bytes between commands", kBasis,
         Delta().HeaderFor("abcXY").Byte(0x00).Copy(10, 3).Byte(0x61).Byte(0xFF).Data("XY").Byte(
             0x7F),
         "abcXY", ""},
        {"copies at any offset, data between", kBasis,
         Delta().HeaderFor("9a-01-j").Copy(9, 2).Data("-").Copy(0, 2).Data("-").Copy(19, 1),
         "9a-01-j", ""},
        {"empty data and empty copy", kBasis,
         Delta().HeaderFor("01").Data("").Copy(5, 0).Copy(0, 2), "01", ""},
        {"copy past the end of the basis stops there", kBasis,
         Delta().HeaderFor("hij").Copy(17, 1000), "hij", ""},
        {"copy starting past the end of the basis adds nothing", kBasis,
         Delta().HeaderFor("").Copy(1000, 5).Copy(INT64_MAX, INT64_MAX), "", ""},
        {"copy from an empty basis", "", Delta().HeaderFor("").Copy(0, 10), "", ""},
        {"name length in two 7-bit groups", kBasis,
         Delta()
             .Magic()
             .Byte(1)
             .Byte(0x84)
             .Byte(0x00)
             .Raw("SHA1")
             .Int32(20)
             .Raw(Sha1Of("0"))
             .Raw(">>>")
             .Copy(0, 1),
         "0", ""},
        {"format version 2", kBasis, Delta().Magic().Byte(2).Byte(4).Raw("SHA1"), "",
         std::string(kNewer)},
        {"format version 0", kBasis, Delta().Magic().Byte(0), "", std::string(kNewer)},
        {"another hash algorithm", kBasis,
         Delta().Magic().Byte(1).Byte(3).Raw("MD5").Int32(16).Raw(std::string(16, 'x')).Raw(">>>"),
         "", "~'MD5'"},
        {"hash length 16", kBasis,
         Delta().Magic().Byte(1).Byte(4).Raw("SHA1").Int32(16).Raw(std::string(16, 'x')).Raw(">>>"),
         "", "~hash length is 16"},
        {"negative hash length", kBasis, Delta().Magic().Byte(1).Byte(4).Raw("SHA1").Int32(-20), "",
         "~hash length is -20"},
        {"end-of-header marker wrong", kBasis,
         Delta().Magic().Byte(1).Byte(4).Raw("SHA1").Int32(20).Raw(Sha1Of("")).Raw(">>="), "",
         std::string(kCorrupt)},
        {"empty delta file", kBasis, Delta(), "", std::string(kCorrupt)},
        {"ends inside the magic", kBasis, Delta().Raw("OCTO"), "", std::string(kCorrupt)},
        {"ends inside the name", kBasis, Delta().Magic().Byte(1).Byte(4).Raw("SH"), "",
         "~truncated"},
        {"name length never ends", kBasis, Delta().Magic().Byte(1).Byte(0x80).Byte(0x80), "",
         "~truncated"},
        {"name length over 31 bits", kBasis,
         Delta().Magic().Byte(1).Byte(0xFF).Byte(0xFF).Byte(0xFF).Byte(0xFF).Byte(0x7F), "",
         "~too large"},
        {"name length beyond the file", kBasis, Delta().Magic().Byte(1).Byte(0xFF).Byte(0x7F), "",
         "~truncated"},
        {"ends inside the hash", kBasis,
         Delta().Magic().Byte(1).Byte(4).Raw("SHA1").Int32(20).Raw("short"), "", "~truncated"},
        {"ends before the marker is complete", kBasis,
         Delta().Magic().Byte(1).Byte(4).Raw("SHA1").Int32(20).Raw(Sha1Of("")).Raw(">>"), "",
         std::string(kCorrupt)},
        {"ends inside a copy's operands, output kept so far", kBasis,
         Delta().HeaderFor("01").Data("AB").Byte(0x60).Int64(0).Raw("\x02\x00"), "AB",
         "~truncated"},
        {"ends inside a data command's length", kBasis,
         Delta().HeaderFor("").Byte(0x80).Raw("\x05"), "", "~truncated"},
        {"data runs past the end, output kept so far", kBasis,
         Delta().HeaderFor("").Copy(0, 4).DataLength(10).Raw("abc"), "0123", "~truncated"},
        {"data length of 2^63-1", kBasis, Delta().HeaderFor("").DataLength(INT64_MAX).Raw("abc"),
         "", "~truncated"},
        {"negative data length", kBasis, Delta().HeaderFor("").Copy(0, 2).DataLength(-1), "01",
         "~negative"},
        {"negative copy offset", kBasis, Delta().HeaderFor("").Data("A").Copy(-1, 5), "A",
         "~negative"},
        {"negative copy length", kBasis, Delta().HeaderFor("").Copy(0, INT64_MIN), "", "~negative"},
    };
}

TEST(PatcherTest, DeltaFilesByteByByte) {
    vantrok::test::TempDir dir("patcher");
    // All cases share one folder; Apply rewrites the three files each time, so no case sees the
    // result of the one before.
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        Outcome outcome = Apply(dir, c.basis, c.delta);
        if (c.expectedError.empty()) {
            // The streamed message is evaluated only when the expectation fails, which is when
            // error holds a value.
            EXPECT_FALSE(outcome.error) << *outcome.error;
        } else if (!outcome.error) {
            // This branch comes before the two that dereference error, so a missing error is
            // reported instead of read.
            ADD_FAILURE() << "no error";
        } else if (c.expectedError[0] == '~') {
            // Drops the "~" and searches for the rest: "~'MD5'" looks for 'MD5' with its quotes.
            EXPECT_NE(outcome.error->find(c.expectedError.substr(1)), std::string::npos)
                << *outcome.error;
            // These messages carry variable detail, and must still fit on one line.
            EXPECT_EQ(outcome.error->find('\n'), std::string::npos);
        } else {
            EXPECT_EQ(*outcome.error, c.expectedError);
        }
        EXPECT_EQ(outcome.output, c.expectedOutput);
    }
}

// Copies and data longer than one 4 MiB piece, starting off any piece boundary.
TEST(PatcherTest, PiecesSplitAcrossLargeCommands) {
    vantrok::test::TempDir dir("patcher");
    // With 4 MiB pieces the first copy needs two full pieces from offset 1, and the inserted data
    // one full piece and a rest of 1 MiB + 7 bytes.
    std::string basis(9 * 1024 * 1024 + 123, '\0');
    for (size_t i = 0; i < basis.size(); ++i) {
        basis[i] = char((i * 2654435761u) >> 13);
    }
    std::string inserted(5 * 1024 * 1024 + 7, '\0');
    for (size_t i = 0; i < inserted.size(); ++i) {
        // The period 251 is prime and does not divide 4 MiB, so data pieces that were swapped or
        // repeated would change the result.
        inserted[i] = char(i % 251);
    }
    // The second copy starts at 3 and asks for INT64_MAX bytes. It yields the 9 MiB + 120 left in
    // the basis, although start plus length does not fit in 64 signed bits.
    std::string expected = basis.substr(1, 8 * 1024 * 1024) + inserted + basis.substr(3) + "end";
    Delta delta;
    delta.HeaderFor(expected)
        .Copy(1, 8 * 1024 * 1024)
        .Data(inserted)
        .Copy(3, INT64_MAX)
        .Data("end");
    Outcome outcome = Apply(dir, basis, delta);
    EXPECT_FALSE(outcome.error) << *outcome.error;
    // Compares with == inside EXPECT_TRUE so that a failure prints two sizes and not two strings
    // of about 22 MiB.
    EXPECT_TRUE(outcome.output == expected)
        << "sizes " << outcome.output.size() << " and " << expected.size();
}

// The count includes "." and ".." and the descriptor that opendir itself holds. Both calls include
// them alike, so only the difference between two counts has a meaning.
int OpenDescriptors() {
    int count = 0;
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (::readdir(fds)) {
            ++count;
        }
        ::closedir(fds);
    }
    return count;
}

TEST(PatcherTest, FilesAreClosedAndOutputTruncated) {
    vantrok::test::TempDir dir("patcher");
    // Taken before the first run, so that the last check covers a success, a digest mismatch and a
    // bad header together.
    int before = OpenDescriptors();
    // A longer earlier output does not survive past the new content.
    Outcome ok = Apply(dir, kBasis, Delta().HeaderFor("012").Copy(0, 3), std::string(100, 'z'));
    EXPECT_FALSE(ok.error);
    EXPECT_EQ(ok.output, "012");
    // The digest is checked after writing: the copy gives "012", the expected hash is that of "x",
    // and the mismatching output stays on disk.
    Outcome failed = Apply(dir, kBasis, Delta().HeaderFor("x").Copy(0, 3));
    EXPECT_EQ(failed.error, std::string(kMismatch));
    EXPECT_EQ(failed.output, "012");
    // Fails at the magic, before any command, and the output from the previous run is already gone
    // by then.
    Outcome corrupt = Apply(dir, kBasis, Delta().Raw("junk"));
    EXPECT_EQ(corrupt.output, "");
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST(PatcherTest, MissingOrClashingFiles) {
    vantrok::test::TempDir dir("patcher");
    // Basis and delta form a valid pair, so each error below can only come from the path that was
    // replaced.
    std::string basis = dir.Write("basis", kBasis);
    std::string delta = dir.Write("delta", Delta().HeaderFor(kBasis).Copy(0, 20).Bytes());
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    struct {
        std::string basis, delta, output, errorPart;
    } cases[] = {
        {dir / "missing", delta, dir / "out",
         "Failed to open the basis file '" + dir / "missing" + "': No such file or directory."},
        {basis, dir / "missing", dir / "out", "Failed to open the delta file '"},
        {basis, delta, dir / "no/such/folder/out", "Failed to open the output file '"},
        // A pipe nobody writes to fails at once instead of waiting.
        {dir / "pipe", delta, dir / "out",
         "Failed to open the basis file '" + dir / "pipe" + "': not a regular file."},
        {basis, dir.Path(), dir / "out",
         "Failed to open the delta file '" + dir.Path() + "': not a regular file."},
        // Writing over an input would destroy it before it is read.
        {basis, delta, basis, "it is the basis file or the delta file itself"},
        {basis, delta, delta, "it is the basis file or the delta file itself"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        try {
            Patcher::PatchDeltaFile(c.basis, c.delta, c.output);
            ADD_FAILURE() << "no error";
        } catch (const DeltaError& error) {
            EXPECT_NE(std::string(error.what()).find(c.errorPart), std::string::npos)
                << error.what();
        }
    }
    // One case named the basis as its output; its content has to be intact after that.
    EXPECT_EQ(engine::ReadFileText(basis).value(), kBasis);
    // Four cases use this output path and fail on an input, so the inputs have to be opened and
    // checked before the output is created.
    EXPECT_FALSE(engine::PathExists(dir / "out"));
}

} // namespace
} // namespace host
