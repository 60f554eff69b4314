/*
 * Builds small bundles and manifests in memory, passes them through the engine's readers and the
 * cache, and checks both the good results and the exact error texts. One sample bundle feeds most
 * of the bundle and cache tests. The damage tests overwrite known byte positions in a fresh copy
 * of it, so they depend on the header and index layout staying as it is. Bundles are opened from a
 * file and from memory, and both ways must give the same entries or the same reason. The manifest
 * tests turn a built manifest into text and back, then feed in texts that must be refused.
 */
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "engine/assets/bundle_cache.h"
#include "engine/assets/bundle_file.h"
#include "engine/assets/manifest_data.h"
#include "engine/files/file_util.h"
#include "engine/files/hash.h"
#include "tests/common/temp_dir.h"

namespace {

using engine::BundleFile;
using engine::BundleFileWriter;

// The entries go in out of name order and come back as alpha, empty, zeta, which the tests rely on
// for the first index entry and the last data bytes. The payloads cover text, binary with a zero
// byte, and no bytes at all. Changing the bundle name or the first kind or name moves the offsets
// worked out in the damage test.
std::vector<uint8_t> SampleBundle() {
    BundleFileWriter writer;
    writer.SetName("sample.vantrok");
    writer.Add("TextAsset", "zeta", std::string_view("last by name"));
    writer.Add("Texture2D", "alpha", std::vector<uint8_t>{0x89, 'P', 'N', 'G', 0, 1, 2});
    writer.Add("TextAsset", "empty", std::string_view());
    return writer.Finish();
}

std::string Text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Overwrites bytes in place, lowest byte first, and never grows the vector, so at + width must lie
// within it. For example, writing 1 << 40 at 16 with width 8 sets byte 21 to 1 and the other seven
// to 0.
void PutLe(std::vector<uint8_t>& bytes, size_t at, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Rewrites the index checksum so that a deliberately bent index reaches the structural checks.
void ResealIndex(std::vector<uint8_t>& bytes) {
    // The index length is taken from the header itself, so this only works while bytes 16 to 23
    // still hold the true size. The callers bend bytes inside the index and leave that field
    // alone.
    uint64_t indexSize = 0;
    for (int i = 0; i < 8; ++i) {
        indexSize |= static_cast<uint64_t>(bytes[16 + i]) << (8 * i);
    }
    // The digest covers the index alone, from byte 48 on, and is stored at bytes 32 to 47. Header
    // fields and entry data are outside it, so bending those needs no reseal.
    auto md5 = engine::Md5(std::span<const uint8_t>(bytes).subspan(48, indexSize));
    std::memcpy(bytes.data() + 32, md5.data(), 16);
}

TEST(BundleFile, RoundTripFromFileAndMemory) {
    vantrok::test::TempDir dir;
    auto bytes = SampleBundle();
    std::string path = dir / "sample.vantrok";
    ASSERT_TRUE(engine::WriteFileAtomic(path, bytes).ok());

    std::shared_ptr<const BundleFile> fromFile = BundleFile::OpenFile(path).value();
    std::shared_ptr<const BundleFile> fromMemory =
        BundleFile::OpenBytes(std::make_shared<const std::vector<uint8_t>>(bytes)).value();

    // Both ways of opening go through the same checks, so a difference between the file reader and
    // the memory reader shows up here.
    for (const auto& bundle : {fromFile, fromMemory}) {
        EXPECT_EQ(bundle->Name(), "sample.vantrok");
        ASSERT_EQ(bundle->Entries().size(), 3u);
        EXPECT_EQ(bundle->Entries()[0].name, "alpha");
        EXPECT_EQ(bundle->Entries()[2].name, "zeta");
        const auto* zeta = bundle->Find("zeta");
        ASSERT_NE(zeta, nullptr);
        EXPECT_EQ(zeta->kind, "TextAsset");
        EXPECT_EQ(Text(bundle->Read(*zeta).value()), "last by name");
        // Seven bytes, although the fifth is zero: the payload is sized by its stored length and
        // not cut at a terminator.
        EXPECT_EQ(bundle->Read(*bundle->Find("alpha")).value().size(), 7u);
        // An entry without bytes is still found and read successfully; empty content is not an
        // error.
        EXPECT_TRUE(bundle->Read(*bundle->Find("empty")).value().empty());
        // Lookup is by exact name, so a different case finds nothing and gives null.
        EXPECT_EQ(bundle->Find("Zeta"), nullptr);
        EXPECT_EQ(bundle->Find("missing"), nullptr);
    }
}

// The first writer gets its names in reverse order and adds "a" twice; the later payload "1"
// replaces "old". Its output must equal that of a writer filled once in name order, so neither
// insertion order nor replaced content may leak into the bytes.
TEST(BundleFile, WriterIsDeterministicAndReplacesByName) {
    BundleFileWriter a;
    a.Add("TextAsset", "b", std::string_view("2"));
    a.Add("TextAsset", "a", std::string_view("old"));
    a.Add("TextAsset", "a", std::string_view("1"));
    BundleFileWriter b;
    b.Add("TextAsset", "a", std::string_view("1"));
    b.Add("TextAsset", "b", std::string_view("2"));
    EXPECT_EQ(a.Finish(), b.Finish());
    // Finish can be called again and gives the same bytes, so it must not use up the writer's
    // entries.
    EXPECT_EQ(a.Finish(), a.Finish());
}

TEST(BundleFile, EmptyBundleOpens) {
    auto bundle = BundleFile::OpenBytes(
        std::make_shared<const std::vector<uint8_t>>(BundleFileWriter().Finish()));
    ASSERT_TRUE(bundle) << bundle.error();
    EXPECT_TRUE((*bundle)->Entries().empty());
}

// One way to damage the sample: bend edits a fresh copy in place, reason is the complete error
// text expected from both ways of opening, and what labels a failed check.
struct CorruptCase {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> bend;
    const char* reason;
};

// Every damaged file fails at open with a reason, without reading outside the bytes (ASan checks
// the latter).
TEST(BundleFile, DamagedFilesFailToOpenWithAReason) {
    // Read from an intact sample, because some cases cut or resize relative to the index. This
    // holds for the later copies too, since the writer gives the same bytes each time.
    const size_t indexSize = [] {
        auto b = SampleBundle();
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) {
            v |= static_cast<uint64_t>(b[16 + i]) << (8 * i);
        }
        return static_cast<size_t>(v);
    }();
    // The index starts at 48 with a two-byte length and the bundle name of 14 characters, which
    // puts the first entry at 64. That entry holds a length and its kind, a length and its name,
    // then an eight-byte offset and an eight-byte size. The offset field is therefore at 64 + 2 +
    // 9 + 2 + 5 = 82 and the size at 90.
    const size_t firstEntryAt = 48 + 2 + 14;                   // after the name "sample.vantrok"
    const size_t firstOffsetAt = firstEntryAt + 2 + 9 + 2 + 5; // kind "Texture2D", name "alpha"
    // The header cases patch the version at 8, the entry count at 12, the index size at 16 and the
    // data size at 24. The wrapping data size is 2^64 - 47 - indexSize, so adding 48 + indexSize
    // to it in 64 bits gives 1, which would look shorter than the file; the reader must still
    // report truncated data. The huge index size must meet the size limit before the truncation
    // check, or the reason would differ.
    const CorruptCase cases[] = {
        {"empty file", [](auto& b) { b.clear(); }, "not a bundle file"},
        {"other file",
         [](auto& b) {
             b.assign({'P', 'K', 3, 4, 0, 0, 0, 0, 0});
         },
         "not a bundle file"},
        {"truncated header", [](auto& b) { b.resize(20); }, "truncated header"},
        {"future version", [](auto& b) { PutLe(b, 8, 2, 4); }, "unsupported bundle format version"},
        {"truncated index", [&](auto& b) { b.resize(48 + indexSize / 2); }, "truncated index"},
        {"truncated data", [](auto& b) { b.pop_back(); }, "truncated data"},
        {"trailing bytes", [](auto& b) { b.push_back(0); }, "trailing bytes after data"},
        {"index bytes flipped", [](auto& b) { b[70] ^= 0x40; }, "index checksum mismatch"},
        {"huge index size", [](auto& b) { PutLe(b, 16, uint64_t(1) << 40, 8); }, "index too large"},
        {"data size that wraps around",
         [&](auto& b) { PutLe(b, 24, ~uint64_t(0) - 47 - indexSize + 1, 8); }, "truncated data"},
        {"entry count beyond the index", [](auto& b) { PutLe(b, 12, 0xffffffffu, 4); },
         "entry count does not fit the index"},
        {"entry count below the index", [](auto& b) { PutLe(b, 12, 2, 4); },
         "index longer than its entries"},
        {"offset past the data",
         [&](auto& b) {
             PutLe(b, firstOffsetAt, 1000, 8);
             // Without the new checksum the case would stop at "index checksum mismatch" and the
             // bounds check on entries would go untested. The same holds for the other cases that
             // reseal.
             ResealIndex(b);
         },
         "entry 'alpha' lies outside the data"},
        {"size that wraps past the data",
         [&](auto& b) {
             PutLe(b, firstOffsetAt + 8, ~uint64_t(0), 8);
             ResealIndex(b);
         },
         "entry 'alpha' lies outside the data"},
        {"name length past the index",
         [](auto& b) {
             // This is the length field of the name "alpha", at 64 + 2 + 9 = 75. A length of 65535
             // runs far beyond the index, so the reader must compare it with the bytes left before
             // taking the name.
             PutLe(b, firstEntryAt + 2 + 9, 0xffff, 2);
             ResealIndex(b);
         },
         "index ends inside an entry"},
        {"bundle name past the index",
         [](auto& b) {
             PutLe(b, 48, 0xffff, 2);
             ResealIndex(b);
         },
         "index ends inside the bundle name"},
    };
    vantrok::test::TempDir dir;
    for (const auto& c : cases) {
        // Each case starts from an undamaged copy, so damage does not add up; the file on disk is
        // replaced each time.
        auto bytes = SampleBundle();
        c.bend(bytes);
        std::string path = dir / "bent.vantrok";
        ASSERT_TRUE(engine::WriteFileAtomic(path, bytes).ok());
        auto fromFile = BundleFile::OpenFile(path);
        EXPECT_FALSE(fromFile) << c.what;
        EXPECT_EQ(fromFile.error(), c.reason) << c.what;
        auto fromMemory =
            BundleFile::OpenBytes(std::make_shared<const std::vector<uint8_t>>(bytes));
        EXPECT_FALSE(fromMemory) << c.what;
        EXPECT_EQ(fromMemory.error(), c.reason) << c.what;
    }
}

TEST(BundleFile, DamagedEntryBytesFailOnRead) {
    // Damage in the data is found later than damage in the index: opening succeeds, and the
    // checksum of an entry is compared when that entry is read. One bad entry therefore leaves the
    // others readable.
    auto bytes = SampleBundle();
    bytes.back() ^= 1; // inside "zeta", the last entry by name
    auto bundle =
        BundleFile::OpenBytes(std::make_shared<const std::vector<uint8_t>>(bytes)).value();
    EXPECT_TRUE(bundle->Read(*bundle->Find("alpha")));
    EXPECT_EQ(bundle->Read(*bundle->Find("zeta")).error(),
              "entry 'zeta' is damaged (checksum mismatch)");
}

// The reason after the colon is the operating system's own text for a missing file, so the
// expected string is tied to that wording.
TEST(BundleFile, MissingFileNamesTheSystemReason) {
    EXPECT_EQ(BundleFile::OpenFile("/nonexistent/x.vantrok").error(),
              "cannot open file: No such file or directory");
}

// Each row gives a name, a hash, a variant, the direct dependencies and the full set of
// dependencies. The panel names only common.hd directly but lists the atlas too in its full set,
// which lets the queries tell the two lists apart.
engine::ManifestData SampleManifest() {
    auto hash = [](std::string_view s) {
        return engine::Hash128::Of(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
    };
    return engine::ManifestData({
        {"shared/atlas.vantrok", hash("a"), "", {}, {}},
        {"ui/common.hd.vantrok",
         hash("b"),
         "hd",
         {"shared/atlas.vantrok"},
         {"shared/atlas.vantrok"}},
        {"ui/common.sd.vantrok",
         hash("c"),
         "sd",
         {"shared/atlas.vantrok"},
         {"shared/atlas.vantrok"}},
        {"ui/panel.vantrok",
         hash("d"),
         "",
         {"ui/common.hd.vantrok"},
         {"shared/atlas.vantrok", "ui/common.hd.vantrok"}},
    });
}

TEST(ManifestData, QueriesAndRoundTrip) {
    auto manifest = SampleManifest();
    std::string text = manifest.Serialize();
    auto parsed = engine::ManifestData::Parse(text);
    ASSERT_TRUE(parsed) << parsed.error();
    // Comparing the text after a second pass catches a field that is lost or reordered on the way
    // through the parser.
    EXPECT_EQ(parsed->Serialize(), text);

    using Names = std::vector<std::string>;
    EXPECT_EQ(parsed->AllBundleNames(), (Names{"shared/atlas.vantrok", "ui/common.hd.vantrok",
                                               "ui/common.sd.vantrok", "ui/panel.vantrok"}));
    EXPECT_EQ(parsed->BundleNamesWithVariant(),
              (Names{"ui/common.hd.vantrok", "ui/common.sd.vantrok"}));
    EXPECT_EQ(parsed->AllDependencies("ui/panel.vantrok"),
              (Names{"shared/atlas.vantrok", "ui/common.hd.vantrok"}));
    EXPECT_EQ(parsed->DirectDependencies("ui/panel.vantrok"), (Names{"ui/common.hd.vantrok"}));
    EXPECT_TRUE(parsed->AllDependencies("shared/atlas.vantrok").empty());
    // An unlisted bundle gives the same empty list as a bundle without dependencies; only the zero
    // hash below tells that it is unknown.
    EXPECT_TRUE(parsed->AllDependencies("unknown.vantrok").empty());
    EXPECT_EQ(parsed->BundleHash("ui/panel.vantrok"), manifest.BundleHash("ui/panel.vantrok"));
    EXPECT_TRUE(parsed->BundleHash("unknown.vantrok").IsZero());
}

TEST(ManifestData, MalformedManifestsAreRefused) {
    const std::string hash = std::string(32, 'a');
    // Each pair is a manifest text and its full error. Until a bundle's name is known, the error
    // points at its position, as in bundles[0].name; after that it uses the name. In the last case
    // c is listed first and depends on both others, yet the error must name a and b, the two that
    // form the cycle.
    const std::pair<std::string, std::string> cases[] = {
        {"not json",
         "manifest: not valid JSON (parse error at line 1, column 2: syntax error while parsing "
         "value - invalid literal; last read: 'no')"},
        {"[]", "manifest: it is an array, expected an object"},
        {"{}", "manifest: field 'bundles' is missing, expected an array"},
        {R"({"bundles": {}})", "manifest: field 'bundles' is an object, expected an array"},
        {R"({"bundles": [{"hash": ")" + hash + R"("}]})",
         "manifest: field 'bundles[0].name' is missing, expected a string"},
        {R"({"bundles": ["a.vantrok"]})",
         "manifest: field 'bundles[0]' is a string, expected an object"},
        {R"({"bundles": [{"name": "a.vantrok", "hash": "xyz"}]})",
         "manifest bundle 'a.vantrok' has no valid hash"},
        {R"({"bundles": [{"name": "a.vantrok", "hash": ")" + hash + R"(", "dependencies": [1]}]})",
         "manifest bundle 'a.vantrok': field 'dependencies[0]' is a number, expected a string"},
        // Fields of the wrong type are refused, not thrown.
        {R"({"bundles": [{"name": "a.vantrok", "hash": 5}]})",
         "manifest bundle 'a.vantrok': field 'hash' is a number, expected a string"},
        {R"({"bundles": [{"name": "a.vantrok", "hash": ")" + hash + R"(", "variant": 1}]})",
         "manifest bundle 'a.vantrok': field 'variant' is a number, expected a string"},
        {R"({"bundles": [{"name": "a.vantrok", "hash": ")" + hash + R"(", "dependencies": 1}]})",
         "manifest bundle 'a.vantrok': field 'dependencies' is a number, expected an array of "
         "strings"},
        {R"({"bundles": [{"name": "a.vantrok", "hash": ")" + hash +
             R"(", "allDependencies": [null]}]})",
         "manifest bundle 'a.vantrok': field 'allDependencies[0]' is null, expected a string"},
        {R"({"bundles": [{"name": "a.vantrok", "hash": ")" + hash +
             R"("}, {"name": "a.vantrok", "hash": ")" + hash + R"("}]})",
         "manifest lists a bundle twice"},
        {R"({"bundles": [{"name": "a.vantrok", "hash": ")" + hash +
             R"(", "dependencies": ["b.vantrok"], "allDependencies": ["b.vantrok"]}]})",
         "manifest bundle 'a.vantrok' depends on 'b.vantrok', which it does not list"},
        // Loaders would wait for ever on a cycle, direct or through allDependencies alone.
        {R"({"bundles": [{"name": "a.vantrok", "hash": ")" + hash +
             R"(", "dependencies": ["a.vantrok"]}]})",
         "manifest bundles 'a.vantrok' and 'a.vantrok' depend on each other"},
        {R"({"bundles": [{"name": "c.vantrok", "hash": ")" + hash +
             R"(", "allDependencies": ["a.vantrok", "b.vantrok"]}, {"name": "a.vantrok", "hash": ")" +
             hash + R"(", "allDependencies": ["b.vantrok"]}, {"name": "b.vantrok", "hash": ")" +
             hash + R"(", "allDependencies": ["a.vantrok"]}]})",
         "manifest bundles 'a.vantrok' and 'b.vantrok' depend on each other"},
    };
    for (const auto& [json, reason] : cases) {
        auto parsed = engine::ManifestData::Parse(json);
        EXPECT_FALSE(parsed) << json;
        EXPECT_EQ(parsed.error(), reason) << json;
    }

    // A bundle name is a file below the data directory and may not leave it.
    for (const std::string name : {"../x.vantrok", "a/../../x.vantrok", "/etc/x.vantrok",
                                   "a//b.vantrok", "./a.vantrok", ""}) {
        auto parsed = engine::ManifestData::Parse(R"({"bundles": [{"name": ")" + name +
                                                  R"(", "hash": ")" + hash + R"("}]})");
        EXPECT_FALSE(parsed) << name;
        EXPECT_EQ(parsed.error(), "manifest bundle '" + name +
                                      "' is not a relative path inside the data directory");
    }
    // Two dots inside a longer path part are an ordinary name; only a part that is exactly ".."
    // climbs a directory.
    auto dotted = engine::ManifestData::Parse(
        R"({"bundles": [{"name": "ui/a..b/x.hd.vantrok", "hash": ")" + hash + R"("}]})");
    EXPECT_TRUE(dotted) << dotted.error();
}

TEST(BundleCache, StoresVerifiedBundlesByHash) {
    vantrok::test::TempDir dir;
    engine::BundleCache cache(dir / "cache");
    auto bytes = SampleBundle();
    auto hash = engine::Hash128::Of(bytes);

    EXPECT_FALSE(cache.Contains(hash));
    EXPECT_EQ(cache.OpenCached(hash).error(), "not cached");

    auto wrong = engine::Hash128::Of(std::vector<uint8_t>{1, 2, 3});
    // The content is hashed before anything is stored, so a mismatch leaves no file under the
    // wrong hash.
    EXPECT_EQ(cache.OpenFetched(wrong, 0, bytes).error(),
              "Failed to cache bundle '" + wrong.ToString() +
                  "': its content does not match its hash.");
    EXPECT_FALSE(cache.Contains(wrong));

    // Here the hash is right and the CRC has one bit flipped. Either check failing must refuse the
    // bytes and leave the cache empty, which the later successful fetch relies on.
    EXPECT_FALSE(cache.OpenFetched(hash, engine::Crc32(bytes) ^ 1, bytes));
    EXPECT_FALSE(cache.Contains(hash));

    auto fetched = cache.OpenFetched(hash, engine::Crc32(bytes), bytes);
    ASSERT_TRUE(fetched) << fetched.error();
    EXPECT_EQ(cache.PathFor(hash), dir / "cache/" + hash.ToString() + ".vantrok");
    // This succeeds only because the fetch above stored the bundle; the same call gave "not
    // cached" at the start.
    auto cached = cache.OpenCached(hash);
    ASSERT_TRUE(cached) << cached.error();
    EXPECT_EQ((*cached)->Entries().size(), 3u);

    // A zero hash bypasses the cache.
    EXPECT_TRUE(cache.OpenFetched(engine::Hash128{}, 0, bytes));
    EXPECT_FALSE(cache.Contains(engine::Hash128{}));

    ASSERT_TRUE(cache.Clear().ok());
    EXPECT_FALSE(cache.Contains(hash));
}

TEST(BundleCache, LocalPathsOfUrls) {
    // An empty result means that the URL names no plain local file, as for web and jar addresses.
    // Extra leading slashes after the file scheme shrink to one, and a path without a scheme
    // passes unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"file:///data/a.vantrok", "/data/a.vantrok"},
        {"file:////data/StreamingAssets/a.vantrok", "/data/StreamingAssets/a.vantrok"},
        {"/plain/path", "/plain/path"},
        {"https://cdn.test/a.vantrok", ""},
        {"jar:file:///x.apk!/assets/a", ""},
    };
    for (const auto& [url, path] : cases) {
        EXPECT_EQ(engine::LocalPathOfUrl(url), path) << url;
    }
    // The digits 1 to 9 are the customary check input for CRC-32, and this result tells the common
    // variant from others with the same width.
    EXPECT_EQ(engine::Crc32(std::vector<uint8_t>{'1', '2', '3', '4', '5', '6', '7', '8', '9'}),
              0xcbf43926u);
}

} // namespace
