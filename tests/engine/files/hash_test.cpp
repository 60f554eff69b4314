/*
 * Checks MD5, SHA-1 and Base64 against fixed vectors, then checks that hashing in pieces, at once
 * and from a file agree. The fixed vectors anchor the one-shot functions, which in turn serve as
 * the reference for the other two ways.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "engine/files/hash.h"
#include "tests/common/temp_dir.h"

namespace {

struct DigestCase {
    std::string input;
    std::string md5;
    std::string sha1;
};

TEST(Hash, KnownDigests) {
    const DigestCase cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6",
         "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine::Md5Hex(c.input), c.md5) << c.input;
        EXPECT_EQ(engine::Sha1Hex(c.input), c.sha1) << c.input;
    }
}

TEST(Hash, IncrementalEqualsOneShotAndFileDigest) {
    std::string data(3 << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i) {
        // Without the shifted term the bytes would repeat every 256, and pieces hashed in the
        // wrong place could go unnoticed.
        data[i] = static_cast<char>((i * 131) ^ (i >> 7));
    }
    engine::Digest digest(engine::Digest::Kind::Sha1);
    // 7777 is not a multiple of the 64-byte hash block, so updates end inside blocks. The last
    // piece is cut by substr to 3820 bytes.
    for (size_t at = 0; at < data.size(); at += 7777) {
        digest.Update(std::string_view(data).substr(at, 7777));
    }
    EXPECT_EQ(engine::ToHex(digest.Final()), engine::Sha1Hex(data));

    // A folder of its own: test programs of several builds run at once.
    vantrok::test::TempDir dir("hash-test");
    std::string path = dir / "data.bin";
    // The temporary stream closes at the end of this statement, so the data is flushed before the
    // file is hashed.
    std::ofstream(path, std::ios::binary).write(data.data(), std::streamsize(data.size()));
    EXPECT_EQ(engine::Md5FileHex(path), engine::Md5Hex(data));
    EXPECT_EQ(engine::Sha1FileHex(path), engine::Sha1Hex(data));
    std::filesystem::remove(path);
    EXPECT_EQ(engine::Md5FileHex(path), std::nullopt);
}

TEST(Base64, RoundTripsAndRejectsMalformedText) {
    // Lengths leave 0, 1 or 2 bytes over, giving no, two or one padding signs. Bytes 00 ff fe
    // split into 0, 15, 63, 62, which is "AP/+" and covers both symbols of the standard alphabet.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},        {"f", "Zg=="},          {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {std::string("\0\xff\xfe", 3), "AP/+"}};
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(engine::Base64Encode(plain), encoded);
        auto decoded = engine::Base64Decode(encoded);
        ASSERT_TRUE(decoded) << encoded;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), plain);
    }
    // In turn: a short group, too much padding, data after padding, a foreign character, leading
    // padding, and padding before the final group.
    for (const char* bad : {"Zg=", "Z===", "Zg=a", "Zm9v!A==", "=Zm9", "Zg==Zg=="}) {
        EXPECT_FALSE(engine::Base64Decode(bad)) << bad;
    }
}

} // namespace
