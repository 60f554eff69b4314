/*
 * Checks the zip reader and writer against each other and against archives made by the zip command
 * and Python's zipfile. Most tests build an archive in a temporary folder, sometimes patch its
 * bytes, then open it from disk or from memory and compare names, contents, error texts and the
 * files that extraction leaves behind. The small helpers turn reader results into plain strings,
 * so one comparison covers both value and failure. Shared constants hold the common tree and its
 * large payload. The machine running the tests needs python3, zip and unzip on its path.
 */
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/files/file_util.h"
#include "engine/zip/zip_reader.h"
#include "engine/zip/zip_writer.h"
#include "tests/common/temp_dir.h"

namespace {

using vantrok::test::TempDir;

// ASSERT_EQ returns from this function only, so after a failed command the caller runs on with the
// failure recorded. The command text is added to the message because the exit status alone says
// little.
void Shell(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Builds an archive with Python's zipfile: entries are (name, content); a name ending in "/"
// is a folder entry. compression is "ZIP_STORED" or "ZIP_DEFLATED".
void PythonZip(const std::string& archive,
               const std::vector<std::pair<std::string, std::string>>& entries,
               const std::string& compression = "ZIP_DEFLATED") {
    // The {:?} format quotes and escapes a string, and the result doubles as a Python literal. A
    // name such as a\..\x is written with its backslashes doubled and so reaches zipfile
    // unchanged.
    std::string script = fmt::format("import zipfile\nz = zipfile.ZipFile({:?}, 'w', zipfile.{})\n",
                                     archive, compression);
    for (const auto& [name, content] : entries) {
        script += fmt::format("z.writestr(zipfile.ZipInfo({:?}), {:?})\n", name, content);
    }
    // Closing writes the central directory. Without it the file would hold entries that a reader
    // cannot look up.
    script += "z.close()\n";
    TempDir scratch("pyzip");
    std::string path = scratch.Write("make.py", script);
    Shell("python3 " + path);
}

// Entry order, names and the folder flag all end up in one vector. A folder entry keeps its
// trailing slash and gains the mark, as in "empty/ (dir)", so a name with a slash but no flag
// would not match.
std::vector<std::string> Names(const engine::ZipReader& reader) {
    std::vector<std::string> names;
    for (const auto& entry : reader.Entries()) {
        names.push_back(entry.name + (entry.isDirectory ? " (dir)" : ""));
    }
    return names;
}

// A missing entry or a failed read becomes a bracketed text instead of a crash, so the caller's
// EXPECT_EQ prints the reason next to the expected content.
std::string Text(const engine::ZipReader& reader, const std::string& name) {
    const engine::ZipEntry* entry = reader.Find(name);
    if (!entry) {
        return "(missing)";
    }
    auto bytes = reader.Read(*entry);
    return bytes ? std::string(bytes->begin(), bytes->end()) : "(error) " + bytes.error();
}

// The same small tree, archived by Info-ZIP, by Python and by our writer.
struct Maker {
    const char* label;
    // A plain function pointer, so the lambdas assigned to it cannot capture. They reach kBig
    // because it lives at namespace scope. Returning void is what allows ASSERT_* inside them.
    void (*make)(const TempDir& dir, const std::string& archive);
};

// Large enough to need many reads, and one repeated character, so it deflates to very little.
const std::string kBig(300000, 'z');

// The rows must yield the same seven entries in the same order, since one expected list is
// compared with each of them. The streaming test takes row 1 by index, so a row inserted above it
// changes which archive is streamed.
const Maker kMakers[] = {
    {"Info-ZIP",
     [](const TempDir& dir, const std::string& archive) {
         dir.Write("src/files.txt", "a|1\n");
         dir.Write("src/lua/main.lua", "print('hi')\n");
         dir.Write("src/lua/ui/deep/panel.lua", kBig);
         // No file is written below this folder, so it has to be created by hand for its entry to
         // exist.
         std::filesystem::create_directories(dir / "src/empty");
         // -D would drop folder entries; keep them, in a fixed order.
         Shell(fmt::format("cd {} && zip -q -X {} files.txt empty/ lua/ lua/main.lua lua/ui/ "
                           "lua/ui/deep/ lua/ui/deep/panel.lua",
                           dir / "src", archive));
     }},
    {"Python zipfile",
     [](const TempDir&, const std::string& archive) {
         PythonZip(archive, {{"files.txt", "a|1\n"},
                             {"empty/", ""},
                             {"lua/", ""},
                             {"lua/main.lua", "print('hi')\n"},
                             {"lua/ui/", ""},
                             {"lua/ui/deep/", ""},
                             {"lua/ui/deep/panel.lua", kBig}});
     }},
    {"ZipWriter",
     [](const TempDir&, const std::string& archive) {
         engine::ZipWriter writer(archive);
         ASSERT_TRUE(writer.State());
         ASSERT_TRUE(
             writer.AddBytes("files.txt", std::string_view("a|1\n"), engine::ZipMethod::Stored));
         // The name is given without a slash here and with one on the next line. Both must read
         // back with the slash, as "empty/" and "lua/".
         ASSERT_TRUE(writer.AddDirectory("empty"));
         ASSERT_TRUE(writer.AddDirectory("lua/"));
         ASSERT_TRUE(writer.AddBytes("lua/main.lua", std::string_view("print('hi')\n")));
         ASSERT_TRUE(writer.AddDirectory("lua/ui/"));
         ASSERT_TRUE(writer.AddDirectory("lua/ui/deep/"));
         ASSERT_TRUE(writer.AddBytes("lua/ui/deep/panel.lua", kBig));
         ASSERT_TRUE(writer.Commit());
     }},
};

// Runs the same checks on each maker's archive, opened once from its path and once from its bytes,
// so the two ways of opening cannot drift apart.
TEST(ZipReader, ReadsAndExtractsArchivesOfEveryMaker) {
    const std::vector<std::string> expected = {
        "files.txt",     "empty/ (dir)",       "lua/ (dir)",           "lua/main.lua",
        "lua/ui/ (dir)", "lua/ui/deep/ (dir)", "lua/ui/deep/panel.lua"};
    for (const Maker& maker : kMakers) {
        SCOPED_TRACE(maker.label);
        TempDir dir;
        std::string archive = dir / "content.zip";
        // An ASSERT that fails inside the maker leaves only the maker. The checks on opening below
        // then end the test.
        maker.make(dir, archive);

        auto fromFile = engine::ZipReader::Open(archive);
        ASSERT_TRUE(fromFile) << fromFile.error();
        auto fromBytes = engine::ZipReader::OpenBytes(*engine::ReadFileBytes(archive));
        ASSERT_TRUE(fromBytes) << fromBytes.error();
        for (const engine::ZipReader* reader : {fromFile->get(), fromBytes->get()}) {
            EXPECT_EQ(Names(*reader), expected);
            EXPECT_EQ(Text(*reader, "lua/main.lua"), "print('hi')\n");
            EXPECT_EQ(reader->Find("lua/ui/deep/panel.lua")->size, kBig.size());
            EXPECT_EQ(Text(*reader, "lua/ui/deep/panel.lua"), kBig);
            EXPECT_EQ(reader->Find("lua/missing.lua"), nullptr);
            EXPECT_TRUE(reader->CheckIntegrity()) << reader->CheckIntegrity().error();
        }

        // The first extraction uses the reader over bytes and the second one, further down, the
        // reader over the file, so both write a full tree.
        std::string target = dir / "out";
        ASSERT_TRUE((*fromBytes)->ExtractAll(target));
        EXPECT_EQ(engine::ListFilesRecursive(target).value(),
                  (std::vector<std::string>{"files.txt", "lua/main.lua", "lua/ui/deep/panel.lua"}));
        // The listing above names files only, so the empty folder has to be looked for separately.
        EXPECT_TRUE(engine::IsDirectory(target + "/empty"));
        EXPECT_EQ(engine::ReadFileText(target + "/lua/ui/deep/panel.lua").value(), kBig);

        // Extracting again replaces the files in place.
        ASSERT_TRUE(engine::WriteFileAtomic(target + "/files.txt", std::string_view("stale")));
        ASSERT_TRUE((*fromFile)->ExtractAll(target));
        EXPECT_EQ(engine::ReadFileText(target + "/files.txt").value(), "a|1\n");
    }
}

// Reads one large entry through a stream instead of in one piece, and checks that the parts join
// up without loss or repetition.
TEST(ZipReader, StreamsAnEntryInSmallReads) {
    TempDir dir;
    std::string archive = dir / "a.zip";
    kMakers[1].make(dir, archive);
    auto reader = engine::ZipReader::Open(archive).value();
    ASSERT_TRUE(reader);
    auto stream = reader->OpenEntry(*reader->Find("lua/ui/deep/panel.lua")).value();
    ASSERT_TRUE(stream);
    std::string got;
    // An odd size that does not divide the entry: 386 full reads give 299922 bytes and leave 78
    // for a short last one. That covers both a full and a partly filled buffer.
    char buffer[777];
    // The bound ends the test even if the stream never reports its end. The comparison below then
    // fails instead of the test hanging.
    for (int reads = 0; reads < 10000; ++reads) {
        auto n = stream->Read(buffer, sizeof buffer);
        ASSERT_TRUE(n) << n.error();
        // A successful read of zero bytes marks the end of the entry. Errors come through the
        // result and were handled above.
        if (*n == 0) {
            break;
        }
        got.append(buffer, *n);
    }
    EXPECT_EQ(got, kBig);
}

// Each bad name sits between two harmless entries, which shows both that extraction stops at it
// and what had been written by then.
TEST(ZipReader, RefusesEntriesThatLeaveTheTarget) {
    struct Case {
        const char* name;
        const char* reason;
    };
    // The rule goes by segments, not by where the path ends up: "sub/../" resolves to the target
    // itself and is refused all the same. Backslashes count as separators, and a drive prefix
    // counts as rooted on this platform too.
    const Case cases[] = {
        {"../x", "'..' segment"},         {"/x", "rooted"},   {"a/../../x", "'..' segment"},
        {"a\\..\\..\\x", "'..' segment"}, {"C:/x", "rooted"}, {"sub/../", "'..' segment"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string archive = dir / "evil.zip";
        PythonZip(archive, {{"first.txt", "1"}, {c.name, "evil"}, {"after.txt", "2"}});
        auto reader = engine::ZipReader::Open(archive).value();
        ASSERT_TRUE(reader);
        ASSERT_EQ(reader->Entries().at(1).name, c.name); // the maker kept the name as given

        // Two levels deep on purpose. A "../x" that got through would land in data/x, still inside
        // the temporary folder, where the listing below would show it.
        std::string target = dir / "data/out";
        engine::Status status = reader->ExtractAll(target);
        ASSERT_FALSE(status);
        EXPECT_NE(status.error().find(fmt::format("'{}'", c.name)), std::string::npos)
            << status.error();
        EXPECT_NE(status.error().find(c.reason), std::string::npos) << status.error();
        // The entry before stays written; nothing after it and nothing outside.
        EXPECT_EQ(engine::ListFilesRecursive(dir.Path()).value(),
                  (std::vector<std::string>{"data/out/first.txt", "evil.zip"}));
        // A rooted name would land outside the temporary folder, where the listing cannot see it,
        // so it is checked by its own path.
        EXPECT_FALSE(engine::PathExists("/x"));
    }
}

// Puts links in the target before extracting, so the entry names are harmless and only the
// resolved location can tell the two entries apart.
TEST(ZipReader, RefusesToWriteThroughALinkOutOfTheTarget) {
    TempDir dir;
    std::string archive = dir / "a.zip";
    PythonZip(archive, {{"assets/inside.txt", "ok"}, {"escape/evil.txt", "evil"}});
    std::string target = dir / "out";
    ASSERT_TRUE(engine::CreateDirectories(target + "/real"));
    ASSERT_TRUE(engine::CreateDirectories(dir / "elsewhere"));
    // A relative link is resolved from the folder that holds it, so assets leads to out/real and
    // stays inside the target. The next link leads to a sibling of out.
    std::filesystem::create_directory_symlink("real", target + "/assets");
    std::filesystem::create_directory_symlink(dir / "elsewhere", target + "/escape");

    auto reader = engine::ZipReader::Open(archive).value();
    ASSERT_TRUE(reader);
    engine::Status status = reader->ExtractAll(target);
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().find("'escape/evil.txt'"), std::string::npos) << status.error();
    EXPECT_NE(status.error().find("outside"), std::string::npos) << status.error();
    EXPECT_EQ(engine::ReadFileText(target + "/real/inside.txt").value(),
              "ok"); // a link inside is fine
    EXPECT_EQ(engine::ListFilesRecursive(dir / "elsewhere").value(), std::vector<std::string>{});
}

// Damages one entry and expects the others to stay readable, while checking, reading and
// extracting each fail on the damaged one.
TEST(ZipReader, IntegrityCheckFindsACorruptEntry) {
    for (const char* compression : {"ZIP_STORED", "ZIP_DEFLATED"}) {
        SCOPED_TRACE(compression);
        TempDir dir;
        std::string archive = dir / "a.zip";
        std::string payload;
        // Numbered lines make the payload vary, and the loop runs until it holds at least 20000
        // bytes, which leaves room for the offset used below.
        for (int i = 0; payload.size() < 20000; ++i) {
            payload += fmt::format("line {} of the payload\n", i);
        }
        PythonZip(archive, {{"good.txt", "fine"}, {"bad.txt", payload}}, compression);
        auto bytes = *engine::ReadFileBytes(archive);
        // Flip a byte in the middle of the second entry's data.
        std::string raw(bytes.begin(), bytes.end());
        // The first match is the name in the entry's local header, because the central directory,
        // which repeats the name, comes after all the data.
        size_t header = raw.find("bad.txt");
        ASSERT_NE(header, std::string::npos);
        // Seven is the length of "bad.txt", so this lands 2000 bytes past the name, well within
        // the payload. Only one bit changes and the headers stay intact, so the archive still
        // opens and only the content check can notice.
        bytes[header + 7 + 2000] ^= 0x01;
        ASSERT_TRUE(engine::WriteFileAtomic(archive, bytes));

        auto reader = engine::ZipReader::Open(archive).value();
        ASSERT_TRUE(reader);
        EXPECT_EQ(Text(*reader, "good.txt"), "fine");
        engine::Status status = reader->CheckIntegrity();
        ASSERT_FALSE(status);
        EXPECT_NE(status.error().find("'bad.txt'"), std::string::npos) << status.error();
        auto bad = reader->Read(*reader->Find("bad.txt"));
        EXPECT_FALSE(bad);
        const std::string& error = bad.error();
        EXPECT_NE(error.find("'bad.txt'"), std::string::npos) << error;
        // Extraction must report the damage and leave no file under the final name, not even a
        // partial one.
        EXPECT_FALSE(reader->ExtractAll(dir / "out"));
        EXPECT_FALSE(engine::PathExists(dir / "out/bad.txt"));
    }
}

// Covers a path that does not exist, a file of another kind and a file of zero length. The message
// must carry the path, so that a caller handling several archives can tell which one failed.
TEST(ZipReader, OpenFailuresNameTheArchive) {
    TempDir dir;
    std::string notZip = dir.Write("notzip.zip", "this is not an archive");
    std::string empty = dir.Write("empty.zip", "");
    for (const std::string& path : {dir / "missing.zip", notZip, empty}) {
        auto reader = engine::ZipReader::Open(path);
        EXPECT_FALSE(reader) << path;
        EXPECT_NE(reader.error().find(path), std::string::npos) << reader.error();
    }
    // Bytes have no path to report, so the message uses a fixed label in its place. An empty
    // buffer fails like any other non-archive.
    for (const std::vector<uint8_t>& bytes :
         {std::vector<uint8_t>{1, 2, 3}, std::vector<uint8_t>{}}) {
        auto reader = engine::ZipReader::OpenBytes(bytes);
        EXPECT_FALSE(reader);
        EXPECT_NE(reader.error().find("(memory)"), std::string::npos) << reader.error();
    }
}

// Mixes accepted and refused additions in one writer, then lets unzip and our reader judge the
// result.
TEST(ZipWriter, WritesWhatInfoZipAcceptsAndRefusesBadNames) {
    TempDir dir;
    std::string archive = dir / "patch.zip";
    std::string text(50000, 'a');
    std::string source = dir.Write("source.bin", "from a file");
    {
        engine::ZipWriter writer(archive);
        ASSERT_TRUE(writer.AddBytes("stored.txt", text, engine::ZipMethod::Stored));
        ASSERT_TRUE(writer.AddBytes("deflated.txt", text, engine::ZipMethod::Deflate));
        ASSERT_TRUE(writer.AddFile("sub/file.bin", source));
        ASSERT_TRUE(writer.AddBytes("empty.txt", std::string_view()));
        // A refused name must not spoil the writer: Commit still succeeds below, and the names
        // read back hold only the four accepted entries.
        for (const char* bad : {"../x", "/x", "a/../../x", ""}) {
            EXPECT_FALSE(writer.AddBytes(bad, std::string_view("x"))) << bad;
        }
        engine::Status duplicate = writer.AddBytes("stored.txt", std::string_view("again"));
        EXPECT_FALSE(duplicate);
        EXPECT_NE(duplicate.error().find("'stored.txt'"), std::string::npos);
        EXPECT_FALSE(engine::PathExists(archive)); // nothing before Commit
        ASSERT_TRUE(writer.Commit());
    }
    // -t makes unzip decompress each entry and compare its checksum. Shell demands exit status 0,
    // so a mere warning fails the test too.
    Shell(fmt::format("unzip -tq {} > /dev/null", archive));

    auto reader = engine::ZipReader::Open(archive).value();
    ASSERT_TRUE(reader);
    EXPECT_EQ(Names(*reader), (std::vector<std::string>{"stored.txt", "deflated.txt",
                                                        "sub/file.bin", "empty.txt"}));
    // A stored entry takes exactly its 50000 bytes. The deflated copy of the same text must stay
    // below a tenth of that, 5000, which proves the method argument is honoured.
    EXPECT_EQ(reader->Find("stored.txt")->compressedSize, text.size());
    EXPECT_LT(reader->Find("deflated.txt")->compressedSize, text.size() / 10);
    EXPECT_EQ(Text(*reader, "deflated.txt"), text);
    EXPECT_EQ(Text(*reader, "sub/file.bin"), "from a file");
    EXPECT_EQ(Text(*reader, "empty.txt"), "");

    // An archive with no entries is still an archive.
    std::string empty = dir / "empty.zip";
    ASSERT_TRUE(engine::ZipWriter(empty).Commit());
    auto emptyReader = engine::ZipReader::Open(empty).value();
    ASSERT_TRUE(emptyReader);
    EXPECT_TRUE(emptyReader->Entries().empty());
}

TEST(ZipWriter, SameInputGivesTheSameBytes) {
    TempDir dir;
    // In different time zones and from files of different modes (a checkout under another
    // umask) too: published archives must not depend on the publishing machine.
    std::string savedZone = std::getenv("TZ") != nullptr ? std::getenv("TZ") : "";
    // In the POSIX notation JST-9 lies nine hours east of UTC. Zip timestamps carry no zone, so a
    // local time written into an entry would differ between the two runs.
    const std::tuple<const char*, const char*, std::filesystem::perms> runs[] = {
        {"one.zip", "UTC0", std::filesystem::perms(0644)},
        {"two.zip", "JST-9", std::filesystem::perms(0600)}};
    for (auto [name, zone, mode] : runs) {
        setenv("TZ", zone, 1);
        // The C library keeps its zone data until tzset rereads TZ. The call comes before the
        // writer is built, so all of the writer's work falls in the new zone.
        tzset();
        std::string source = dir / (std::string(name) + ".src");
        ASSERT_TRUE(engine::WriteFileAtomic(source, std::string_view("beta")));
        // Set after writing, so the mode is exact whatever the umask gave the new file.
        std::filesystem::permissions(source, mode);
        engine::ZipWriter writer(dir / name);
        ASSERT_TRUE(writer.AddDirectory("d"));
        ASSERT_TRUE(writer.AddBytes("d/a.txt", std::string_view("alpha")));
        ASSERT_TRUE(writer.AddFile("d/b.txt", source));
        ASSERT_TRUE(writer.Commit());
    }
    // The environment belongs to the whole process, so the zone is put back for the tests that run
    // later.
    if (savedZone.empty()) {
        unsetenv("TZ");
    } else {
        setenv("TZ", savedZone.c_str(), 1);
    }
    tzset();
    EXPECT_EQ(engine::ReadFileBytes(dir / "one.zip").value(),
              engine::ReadFileBytes(dir / "two.zip").value());

    // Built in memory, the same entries give the same bytes as on disk.
    engine::ZipWriter memory(engine::ZipWriter::InMemory{"memory.zip"});
    ASSERT_TRUE(memory.AddDirectory("d"));
    ASSERT_TRUE(memory.AddBytes("d/a.txt", std::string_view("alpha")));
    ASSERT_TRUE(memory.AddFile("d/b.txt", dir / "one.zip.src"));
    // The refused Commit must leave the entries in place, because CommitToBytes takes them next.
    // After that one success the writer has nothing more to give.
    EXPECT_FALSE(memory.Commit()); // it has no path to write to
    engine::Result<std::vector<uint8_t>> bytes = memory.CommitToBytes();
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(*bytes, engine::ReadFileBytes(dir / "one.zip").value());
    EXPECT_FALSE(memory.CommitToBytes()); // spent

    // An archive without entries must still be a valid one in memory, as it is on disk.
    engine::Result<std::vector<uint8_t>> empty =
        engine::ZipWriter(engine::ZipWriter::InMemory{}).CommitToBytes();
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_TRUE(engine::ZipReader::OpenBytes(*empty));
    EXPECT_FALSE(engine::ZipWriter(dir / "file.zip").CommitToBytes()); // written to a file
}

} // namespace

namespace {

// Rewrites the uncompressed size the local header and the central directory declare for the
// entry `name` (no zip64 records).
void Declare(const std::string& archive, const std::string& name, uint32_t size) {
    auto read = engine::ReadFileBytes(archive);
    ASSERT_TRUE(read.ok());
    std::vector<uint8_t> bytes = *read;
    auto u32 = [&](size_t at) {
        // The fields are little-endian. The top byte is widened to unsigned before the shift,
        // since 0x80 or more shifted by 24 would not fit a signed int.
        return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                     static_cast<uint32_t>(bytes[at + 3]) << 24);
    };
    auto put = [&](size_t at, uint32_t value) {
        // Writes the lowest byte first: 1000 is 0x3E8 and becomes E8 03 00 00.
        for (size_t i = 0; i < 4; ++i) {
            bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
        }
    };
    bool found = false;
    // 46 is the fixed part of a central directory record. The bound keeps the field reads below
    // inside the buffer at each offset tried, before the signature has been looked at.
    for (size_t at = 0; at + 46 <= bytes.size(); ++at) {
        const size_t length = static_cast<size_t>(bytes[at + 28] | bytes[at + 29] << 8);
        // The order of the conditions matters: the name is read only once the signature matches
        // and its length is known to fit in the buffer.
        if (u32(at) == 0x02014b50 && at + 46 + length <= bytes.size() &&
            std::string(reinterpret_cast<const char*>(&bytes[at + 46]), length) == name) {
            put(at + 24, size);
            put(u32(at + 42) + 22, size);
            found = true;
        }
    }
    ASSERT_TRUE(found);
    ASSERT_TRUE(engine::WriteFileAtomic(archive, bytes).ok());
}

} // namespace

// The archive is well formed except for one size, which claims far less than the data holds. A
// reader that believed it would write on without limit, and one that checked only at the end would
// notice too late.
TEST(ZipReader, AnEntryInflatingPastItsDeclaredSizeIsRefusedAsTheExcessArrives) {
    TempDir dir("zip-bomb");
    const std::string archive = dir / "bomb.zip";
    {
        engine::ZipWriter writer(archive);
        ASSERT_TRUE(writer.AddBytes("small.txt", std::string_view("small")));
        // 8 << 20 is 8388608 zero bytes, which will be declared as 1000. The small entry goes
        // first so that extraction has something finished to keep.
        ASSERT_TRUE(writer.AddBytes("bomb.bin", std::string(8 << 20, '\0')));
        ASSERT_TRUE(writer.Commit());
    }
    Declare(archive, "bomb.bin", 1000);
    auto reader = engine::ZipReader::Open(archive);
    ASSERT_TRUE(reader.ok()) << reader.error();
    const engine::ZipEntry* bomb = (*reader)->Find("bomb.bin");
    ASSERT_NE(bomb, nullptr);
    EXPECT_EQ(bomb->size, 1000u);

    // Every way of reading stops within the first chunk past the declared size.
    size_t delivered = 0;
    // The callback accepts whatever it is given, so a stop can only come from the reader. The
    // counter shows that no byte past the declared 1000 was handed on.
    engine::Status chunks = (*reader)->ReadChunks(
        *bomb,
        [&](std::span<const uint8_t> chunk) {
            delivered += chunk.size();
            return engine::Status::Success();
        },
        4096);
    ASSERT_FALSE(chunks.ok());
    EXPECT_NE(chunks.error().find("inflates past its declared size of 1000 bytes"),
              std::string::npos)
        << chunks.error();
    EXPECT_LE(delivered, 1000u);
    EXPECT_FALSE((*reader)->Read(*bomb).ok());
    EXPECT_FALSE((*reader)->CheckIntegrity().ok());
    engine::Status extracted = (*reader)->ExtractAll(dir / "out");
    ASSERT_FALSE(extracted.ok());
    EXPECT_NE(extracted.error().find("bomb.bin"), std::string::npos);
    EXPECT_FALSE(engine::PathExists(dir / "out/bomb.bin"));
    // The entry before it stays; of the refused one not even its temporary is left.
    std::vector<std::string> left;
    // Lists the folder itself, so a leftover temporary would show up whatever its name.
    for (const auto& file : std::filesystem::directory_iterator(dir / "out")) {
        left.push_back(file.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"small.txt"});
}

// Tests two limits: a cap on one read, given by the caller, and the free space of the disk,
// compared with the sum of the declared sizes.
TEST(ZipReader, ReadsWithACapAndRefusesAnExtractionThatWouldNotFit) {
    TempDir dir("zip-room");
    const std::string archive = dir / "big.zip";
    {
        engine::ZipWriter writer(archive);
        for (int i = 0; i < 64; ++i) {
            ASSERT_TRUE(writer.AddBytes(fmt::format("part{:02}.bin", i), std::string(64, 'x')));
        }
        ASSERT_TRUE(writer.Commit());
    }
    {
        auto reader = engine::ZipReader::Open(archive);
        ASSERT_TRUE(reader.ok());
        const engine::ZipEntry& first = (*reader)->Entries().front();
        // The cap is inclusive: an entry of 64 bytes passes with 64 and is refused with 63.
        EXPECT_TRUE((*reader)->Read(first, 64).ok());
        auto capped = (*reader)->Read(first, 63);
        ASSERT_FALSE(capped.ok());
        EXPECT_NE(capped.error().find("more than the 63 allowed"), std::string::npos);
        EXPECT_EQ((*reader)->DeclaredSize(), 64u * 64u);
        // The folder does not exist yet, and asking about its room must still work, because
        // extraction asks before it creates anything.
        EXPECT_TRUE((*reader)->CheckRoom(dir / "not/yet/made").ok());
    }
    // 64 entries declaring 4 GiB each: more than this disk holds, refused before the first write.
    for (int i = 0; i < 64; ++i) {
        // 0xFFFFFFF0 is close to the 32-bit maximum but not equal to it, because 0xFFFFFFFF tells
        // a reader to look for the size in a zip64 record. The 64 entries together declare
        // 274877905920 bytes.
        Declare(archive, fmt::format("part{:02}.bin", i), 0xFFFFFFF0u);
    }
    auto reader = engine::ZipReader::Open(archive);
    ASSERT_TRUE(reader.ok());
    const engine::Status room = (*reader)->CheckRoom(dir / "out");
    ASSERT_FALSE(room.ok());
    EXPECT_NE(room.error().find("are free"), std::string::npos) << room.error();
    const engine::Status extracted = (*reader)->ExtractAll(dir / "out");
    // The same refusal; the free space itself moves with whatever else writes to the disk.
    const std::string needs = room.error().substr(0, room.error().find(" and "));
    EXPECT_EQ(extracted.error().substr(0, extracted.error().find(" and ")), needs);
    EXPECT_FALSE(engine::PathExists(dir / "out"));
}

// Opens a zip held within another zip. This works only for an inner archive stored without
// compression, whose bytes then lie in one piece in the outer file.
TEST(ZipReader, ReadsAStoredArchiveInsideAnotherInPlace) {
    TempDir dir("zip-inner");
    engine::ZipWriter innerWriter(engine::ZipWriter::InMemory{"inner"});
    ASSERT_TRUE(innerWriter.AddBytes("a.txt", std::string_view("alpha")));
    ASSERT_TRUE(innerWriter.AddBytes("deep/b.bin", kBig));
    auto inner = innerWriter.CommitToBytes();
    ASSERT_TRUE(inner.ok());
    const std::string outer = dir / "package.zip";
    {
        engine::ZipWriter writer(outer);
        ASSERT_TRUE(
            writer.AddBytes("package.json", std::string_view("{}"), engine::ZipMethod::Stored));
        // The same inner bytes go in twice, so the method alone decides that the first opens and
        // the second is refused.
        ASSERT_TRUE(writer.AddBytes("assets/stored.zip", *inner, engine::ZipMethod::Stored));
        ASSERT_TRUE(writer.AddBytes("assets/deflated.zip", *inner, engine::ZipMethod::Deflate));
        ASSERT_TRUE(writer.Commit());
    }
    auto reader = engine::ZipReader::OpenStoredInner(outer, "assets/stored.zip");
    ASSERT_TRUE(reader.ok()) << reader.error();
    EXPECT_EQ((*reader)->Source(), outer + "!/assets/stored.zip");
    EXPECT_EQ(Names(**reader), (std::vector<std::string>{"a.txt", "deep/b.bin"}));
    EXPECT_TRUE((*reader)->CheckIntegrity().ok());
    // Out of order, as extraction and the central directory make libzip read.
    EXPECT_EQ(Text(**reader, "deep/b.bin"), kBig);
    EXPECT_EQ(Text(**reader, "a.txt"), "alpha");
    ASSERT_TRUE((*reader)->ExtractAll(dir / "out").ok());
    EXPECT_EQ(engine::ReadFileText(dir / "out/deep/b.bin").value_or(""), kBig);

    struct Refusal {
        const char* name;
        const char* reason;
    };
    // The three fail at different points: found but compressed, not found at all, and found and
    // stored but not an archive. For the last one package.json had to be added as stored above.
    for (const Refusal& refusal : {Refusal{"assets/deflated.zip", "not stored uncompressed"},
                                   Refusal{"assets/missing.zip", "no such entry"},
                                   Refusal{"package.json", "Not a zip archive"}}) {
        SCOPED_TRACE(refusal.name);
        auto refused = engine::ZipReader::OpenStoredInner(outer, refusal.name);
        ASSERT_FALSE(refused.ok());
        EXPECT_NE(refused.error().find(refusal.reason), std::string::npos) << refused.error();
    }
}

TEST(ZipReader, ReadsEverySeedOfItsFuzzTarget) {
    // The seeds give the fuzzer one archive of each kind; each must be one the reader takes.
    const std::string corpus = std::string(VANTROK_SOURCE_DIR) + "/fuzz/corpus/zip_reader";
    // Each seed stands with the number of entries it must list. The table is kept by hand: a seed
    // added to the folder is checked only once it has a row here.
    const std::vector<std::pair<std::string, size_t>> seeds = {
        {"stored.zip", 3},           {"deflated.zip", 3}, {"zip64.zip", 2},
        {"data-descriptors.zip", 2}, {"symlink.zip", 2},  {"empty.zip", 0},
    };
    for (const auto& [name, entries] : seeds) {
        SCOPED_TRACE(name);
        auto bytes = engine::ReadFileBytes(corpus + "/" + name);
        ASSERT_TRUE(bytes.ok()) << bytes.error();
        // Moves the buffer out of the result, since nothing needs it afterwards.
        auto reader = engine::ZipReader::OpenBytes(*std::move(bytes));
        ASSERT_TRUE(reader.ok()) << reader.error();
        EXPECT_EQ((*reader)->Entries().size(), entries);
        EXPECT_TRUE((*reader)->CheckIntegrity().ok());
    }
}
