/*
 * Checks the delta encoder against the patcher that consumes its output: a target is encoded
 * against a basis, the delta is applied to the same basis, and the result must equal the target.
 * The pairs also carry a size ceiling, since an encoder that sent the target whole would still
 * pass the round trip. Inputs come from seeded generators, so a failure repeats. The remaining
 * tests vary the block size and check what a failed run leaves on disk.
 */
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/files/file_util.h"
#include "host/patch/patcher.h"
#include "tests/common/temp_dir.h"
#include "tools/delta/delta_encoder.h"

namespace tools {
namespace {

using Bytes = std::vector<uint8_t>;

// Header: magic 9, version 1, name 1 + 4, hash length 4, hash 20, marker 3.
constexpr size_t kHeaderSize = 42;
// Size ceilings are built from these: a copied run costs 17 bytes however long it is, and a run of
// new data 9 bytes plus the data. Two identical files of 300000 bytes may thus take 42 + 17 = 59.
constexpr size_t kCopySize = 17;
constexpr size_t kDataOverhead = 9;

// The standard fixes the output of mt19937 for a given seed, so each platform tests the same
// bytes; the cast keeps the low eight bits.
Bytes Random(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& b : bytes) {
        b = uint8_t(random());
    }
    return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// The range must lie within the bytes, as nothing here checks it.
Bytes Slice(const Bytes& bytes, size_t from, size_t length) {
    return Bytes(bytes.begin() + long(from), bytes.begin() + long(from + length));
}

struct Pair {
    const char* name;
    Bytes basis;
    Bytes target;
    size_t maxDeltaSize; // what a good encoder needs at most
};

// Ceilings follow from how each target is put together. "insertions" has three copied runs and new
// data of 700 + 33 + 10 = 743 bytes, so 42 + 3 * 17 + 3 * 9 + 743 = 863.
std::vector<Pair> Pairs() {
    const Bytes base = Random(300000, 1);
    const Bytes big = Random(10 * 1024 * 1024 + 333, 2);
    Bytes scattered = base;
    for (size_t at : {1001u, 77777u, 150003u, 299000u}) {
        for (size_t i = 0; i < 100; ++i) {
            // XOR with a nonzero value changes every byte of the range. Four such ranges split the
            // file into five unchanged runs.
            scattered[at + i] ^= 0x5A;
        }
    }
    Bytes bigChanged = big;
    // Starts at 12345 and fits seven times into the 10486093 bytes, which leaves eight unchanged
    // runs around the seven changed ones.
    for (size_t at = 12345; at + 4096 < bigChanged.size(); at += 1500007) {
        for (size_t i = 0; i < 4096; ++i) {
            bigChanged[at + i] = uint8_t(~bigChanged[at + i]);
        }
    }
    // Every block of this basis looks the same, so a match can be found at a great many offsets;
    // the ceiling still allows just one copy.
    const Bytes zeros(100000, 0);
    return {
        {"both empty", {}, {}, kHeaderSize},
        {"empty basis", {}, Slice(base, 0, 5000), kHeaderSize + kDataOverhead + 5000},
        {"empty new file", base, {}, kHeaderSize},
        {"identical", base, base, kHeaderSize + kCopySize},
        {"smaller than a block", Slice(base, 0, 5), Slice(base, 0, 5),
         kHeaderSize + kDataOverhead + 5},
        {"one byte inserted off any block boundary", base,
         Concat({Slice(base, 0, 12345), {0x42}, Slice(base, 12345, base.size() - 12345)}),
         kHeaderSize + 2 * kCopySize + kDataOverhead + 1},
        {"insertions", base,
         Concat({Slice(base, 0, 5003), Random(700, 3), Slice(base, 5003, 100000), Random(33, 4),
                 Slice(base, 105003, base.size() - 105003), Random(10, 5)}),
         kHeaderSize + 3 * kCopySize + 3 * kDataOverhead + 743},
        {"deletions", base,
         Concat({Slice(base, 0, 999), Slice(base, 1000, 50000), Slice(base, 60001, 200000)}),
         kHeaderSize + 3 * kCopySize},
        {"moved blocks", base,
         Concat({Slice(base, 200000, 100000), Slice(base, 7, 199993), Slice(base, 0, 7)}),
         kHeaderSize + 2 * kCopySize + kDataOverhead + 7},
        {"scattered changes", base, scattered,
         kHeaderSize + 5 * kCopySize + 4 * (kDataOverhead + 100)},
        {"repeated bytes shifted by one", zeros, Concat({{1}, zeros}),
         kHeaderSize + kCopySize + kDataOverhead + 1},
        {"larger than 4 MiB with 4 KiB changes", big, bigChanged,
         kHeaderSize + 8 * kCopySize + 7 * (kDataOverhead + 4096)},
        {"larger than 4 MiB, new data over 4 MiB", Slice(big, 0, 1000),
         Concat({Random(5 * 1024 * 1024, 6), Slice(big, 0, 1000)}),
         kHeaderSize + kCopySize + kDataOverhead + 5 * 1024 * 1024},
    };
}

TEST(DeltaEncoderTest, RoundTripsThroughThePatcher) {
    vantrok::test::TempDir dir("encoder");
    for (const Pair& pair : Pairs()) {
        SCOPED_TRACE(pair.name);
        ASSERT_TRUE(engine::WriteFileAtomic(dir / "basis", pair.basis));
        ASSERT_TRUE(engine::WriteFileAtomic(dir / "new", pair.target));
        DeltaStats stats = MakeDeltaFile(dir / "basis", dir / "new", dir / "delta");
        auto delta = engine::ReadFileBytes(dir / "delta");
        ASSERT_TRUE(delta);
        EXPECT_EQ(delta->size(), stats.deltaBytes);
        EXPECT_LE(delta->size(), pair.maxDeltaSize);
        EXPECT_EQ(*delta, EncodeDelta(pair.basis, pair.target)); // same inputs, same bytes

        host::Patcher::PatchDeltaFile(dir / "basis", dir / "delta", dir / "out");
        auto out = engine::ReadFileBytes(dir / "out");
        ASSERT_TRUE(out);
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print the contents of buffers that
        // run to megabytes.
        EXPECT_TRUE(*out == pair.target) << "output differs, size " << out->size();
    }
}

TEST(DeltaEncoderTest, ExplicitBlockSizesAgree) {
    const Bytes basis = Random(50000, 7);
    const Bytes target = Concat({Slice(basis, 30000, 20000), Random(3, 8), Slice(basis, 1, 29000)});
    vantrok::test::TempDir dir("encoder");
    ASSERT_TRUE(engine::WriteFileAtomic(dir / "basis", basis));
    // 100000 is larger than the whole basis, so not even one full block fits. Delta sizes may
    // differ between block sizes; the rebuilt file may not.
    for (size_t block : {16u, 64u, 1024u, 100000u}) {
        SCOPED_TRACE(block);
        ASSERT_TRUE(engine::WriteFileAtomic(dir / "delta", EncodeDelta(basis, target, {block})));
        host::Patcher::PatchDeltaFile(dir / "basis", dir / "delta", dir / "out");
        EXPECT_TRUE(engine::ReadFileBytes(dir / "out").value() == target);
    }
}

TEST(DeltaEncoderTest, UnreadableInputLeavesNoDelta) {
    vantrok::test::TempDir dir("encoder");
    dir.Write("basis", "abc");
    try {
        MakeDeltaFile(dir / "basis", dir / "missing", dir / "delta");
        // Reached when nothing was thrown, which would otherwise let the test pass unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Failed to open '" + dir / "missing" + "': No such file or directory.");
    }
    // The basis is the sole file left: neither a delta nor a temporary file may remain.
    EXPECT_EQ(engine::ListFilesRecursive(dir.Path()).value(), std::vector<std::string>{"basis"});
}

} // namespace
} // namespace tools
