/*
 * Tests the file helpers against a real temporary folder: atomic replacement, whole-file reads,
 * folder trees, moves and path text. An atomic write goes through a writer that is opened, fed and
 * then committed, and the target keeps its old content until the commit. Several tests compare the
 * complete folder listing, so a leftover temporary fails them as surely as wrong content does.
 * Failures come back as values whose error text is checked for the path or cause.
 */
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/files/file_util.h"
#include "tests/common/temp_dir.h"

namespace {

using vantrok::test::TempDir;

// Names of the leftovers an atomic write might leave beside its target.
std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no specified order, so sorting is what lets callers compare against
    // a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AtomicWrite, ReplacesWholeFileAndLeavesNoTemporary) {
    for (auto durability : {engine::Durability::Durable, engine::Durability::Fast}) {
        TempDir dir;
        std::string path = dir / "version.txt";
        ASSERT_TRUE(engine::WriteFileAtomic(path, std::string_view("1.0.1")));
        // The second write lands on an existing file, so this covers replacement under both
        // durability settings, not just creation.
        ASSERT_TRUE(engine::WriteFileAtomic(path, std::string_view("1.0.22"), durability));
        EXPECT_EQ(engine::ReadFileText(path).value(), "1.0.22");
        EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"version.txt"});

        // The mode is checked because a replacement is a new file: one created as private, say
        // 0600, would otherwise lock out readers of the old one. The mask 0777 drops the file type
        // bits.
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0644u);
    }
}

TEST(AtomicWrite, UncommittedOrFailedWriteKeepsTheOldFile) {
    TempDir dir;
    std::string path = dir.Write("files.txt", "old");
    {
        engine::AtomicFileWriter writer(path);
        ASSERT_TRUE(writer.State());
        ASSERT_TRUE(writer.Write(std::string_view("new, half written")));
        // Read while the writer is still open: the new bytes must not be visible at the target
        // yet.
        EXPECT_EQ(engine::ReadFileText(path).value(), "old");
    } // destroyed without Commit
    EXPECT_EQ(engine::ReadFileText(path).value(), "old");
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"files.txt"});

    engine::Status missing =
        engine::WriteFileAtomic(dir / "no/such/folder/x", std::string_view("x"));
    ASSERT_FALSE(missing);
    // The message must name the path, since the caller gets no other hint of which folder was
    // absent.
    EXPECT_NE(missing.error().find(dir / "no/such/folder"), std::string::npos) << missing.error();

    // A folder in the way of the target: the rename fails and nothing is left behind.
    ASSERT_TRUE(engine::CreateDirectories(dir / "taken/sub"));
    // A regular file cannot be renamed over a directory, so this gets as far as the last step
    // before failing. The exact listing below then proves that the temporary was cleaned up.
    engine::Status taken = engine::WriteFileAtomic(dir / "taken", std::string_view("x"));
    ASSERT_FALSE(taken);
    EXPECT_NE(taken.error().find(dir / "taken"), std::string::npos) << taken.error();
    EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"files.txt", "taken"}));
}

TEST(AtomicWrite, StreamsLargeContentInChunks) {
    TempDir dir;
    std::string chunk(1 << 16, '\0');
    for (size_t i = 0; i < chunk.size(); ++i) {
        // 7 is odd, so the low byte of i * 7 runs through all 256 values, NUL and newline
        // included; text handling of the content would show.
        chunk[i] = static_cast<char>(i * 7);
    }
    engine::AtomicFileWriter writer(dir / "big.bin", engine::Durability::Fast);
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(writer.Write(chunk));
    }
    ASSERT_TRUE(writer.Commit());
    // A writer commits once; a second call reports failure and leaves the committed file alone, as
    // the read below confirms.
    EXPECT_FALSE(writer.Commit()); // spent
    auto bytes = engine::ReadFileBytes(dir / "big.bin");
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), chunk.size() * 40);
    // Compares the last of the 40 chunks, at offset 39 * 65536 = 2555904. The cast makes both
    // sides unsigned, because a plain char may be negative where the uint8_t is not.
    EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), bytes->begin() + chunk.size() * 39,
                           [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }));
}

TEST(FileRead, ReportsMissingFilesAndFolders) {
    TempDir dir;
    auto absent = engine::ReadFileText(dir / "absent.txt");
    EXPECT_FALSE(absent);
    EXPECT_NE(absent.error().find("absent.txt"), std::string::npos) << absent.error();
    auto folder = engine::ReadFileBytes(dir.Path());
    EXPECT_FALSE(folder);
    EXPECT_NE(folder.error().find("directory"), std::string::npos) << folder.error();
    // An empty file is a success with empty text, distinct from the missing file above.
    EXPECT_EQ(engine::ReadFileText(dir.Write("empty", "")).value(), "");
}

TEST(Folders, CreateListAndRemoveTrees) {
    TempDir dir;
    std::string root = dir / "data";
    ASSERT_TRUE(engine::CreateDirectories(root + "/a/b/c"));
    ASSERT_TRUE(engine::CreateDirectories(root + "/a/b/c")); // existing is fine
    dir.Write("data/z.txt", "z");
    dir.Write("data/a/b/c/deep.meta", "m");
    dir.Write("data/a/B.txt", "B");
    dir.Write("data/a/b/x.txt", "x");
    // Paths are relative to the root, folders themselves are left out, and the order is by byte
    // value: B (0x42) sorts before b (0x62).
    EXPECT_EQ(engine::ListFilesRecursive(root).value(),
              (std::vector<std::string>{"a/B.txt", "a/b/c/deep.meta", "a/b/x.txt", "z.txt"}));

    // A file where a folder is wanted.
    EXPECT_FALSE(engine::CreateDirectories(root + "/z.txt/sub"));
    // Existing is fine for a folder only; a file of that very name is an error.
    EXPECT_FALSE(engine::CreateDirectories(root + "/z.txt"));

    // A link inside the tree to a folder outside it: removing the tree removes the link only.
    std::string outside = dir.Write("outside/keep.txt", "keep");
    // A removal that followed this link would delete keep.txt, which is read back below.
    std::filesystem::create_directory_symlink(dir / "outside", root + "/a/link");
    ASSERT_TRUE(engine::RemoveAll(root));
    EXPECT_FALSE(engine::PathExists(root));
    EXPECT_EQ(engine::ReadFileText(outside).value(), "keep");
    // Removing what is absent counts as success, so cleanup can be repeated, whereas listing an
    // absent folder is an error.
    EXPECT_TRUE(engine::RemoveAll(root)); // already gone

    auto gone = engine::ListFilesRecursive(root);
    EXPECT_FALSE(gone);
    EXPECT_NE(gone.error().find(root), std::string::npos);
}

TEST(Folders, MoveReplacesTheTargetAndFactsFollow) {
    TempDir dir;
    std::string from = dir.Write("rebuilt.tmp", "new content");
    std::string to = dir.Write("bundle.vantrok", "old");
    ASSERT_TRUE(engine::MoveFile(from, to));
    EXPECT_EQ(engine::ReadFileText(to).value(), "new content");
    EXPECT_FALSE(engine::PathExists(from));
    // The source went away with the first move, so this fails, and the size of 11 below ("new
    // content") shows the target was not touched.
    EXPECT_FALSE(engine::MoveFile(from, to));
    EXPECT_EQ(engine::FileSize(to), 11u);
    // A folder has no file size: the result is empty rather than 0.
    EXPECT_EQ(engine::FileSize(dir.Path()), std::nullopt);
    EXPECT_TRUE(engine::IsRegularFile(to));
    EXPECT_FALSE(engine::IsDirectory(to));
    EXPECT_TRUE(engine::IsDirectory(dir.Path()));
}

TEST(PathText, JoinsAndSplits) {
    // Slashes at the seam collapse to one, so "/data//" and "/lua/x.lua" give "/data/lua/x.lua".
    // An empty side adds no slash, and a trailing slash of the second part stays.
    const struct {
        std::string a, b, joined;
    } joins[] = {
        {"/data", "version.txt", "/data/version.txt"},
        {"/data/", "version.txt", "/data/version.txt"},
        {"/data//", "/lua/x.lua", "/data/lua/x.lua"},
        {"/", "etc", "/etc"},
        {"", "rel/x", "rel/x"},
        {"/data", "", "/data"},
        {"a", "b/c/", "a/b/c/"},
    };
    for (const auto& c : joins) {
        EXPECT_EQ(engine::JoinPath(c.a, c.b), c.joined) << c.a << " + " << c.b;
    }
    // The cut is at the last slash: "/data/dir/" has the parent "/data/dir" and an empty name. The
    // root keeps its slash as a parent, while a bare name has an empty one.
    const struct {
        std::string path, parent, name;
    } splits[] = {
        {"/data/StreamingAssets/files.txt", "/data/StreamingAssets", "files.txt"},
        {"/files.txt", "/", "files.txt"},
        {"files.txt", "", "files.txt"},
        {"/data/dir/", "/data/dir", ""},
    };
    for (const auto& c : splits) {
        EXPECT_EQ(engine::ParentPath(c.path), c.parent) << c.path;
        EXPECT_EQ(engine::FileName(c.path), c.name) << c.path;
    }
}

} // namespace

TEST(WholeFileRead, AllocatesOnceAtTheFileSize) {
    TempDir dir;
    // Size 0 is included because even then the capacity must be exactly 0.
    for (size_t size : {size_t{0}, size_t{1}, size_t{4096}, size_t{3} << 20}) {
        SCOPED_TRACE(size);
        const std::string path = dir.Write(fmt::format("f{}", size), std::string(size, 'q'));
        auto bytes = engine::ReadFileBytes(path);
        ASSERT_TRUE(bytes.ok());
        EXPECT_EQ(bytes->size(), size);
        // One buffer of exactly the size: no doubling past the end to find it.
        EXPECT_EQ(bytes->capacity(), size);
    }
    // A file without a size (a pipe-like /proc file) is still read whole.
    auto status = engine::ReadFileText("/proc/self/status");
    ASSERT_TRUE(status.ok());
    EXPECT_NE(status->find("Name:"), std::string::npos);
}
