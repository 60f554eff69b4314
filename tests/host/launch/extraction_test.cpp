/*
 * Tests when the shipped archive is unpacked into the data directory, and what is on disk after
 * success or failure. Most tests build a LaunchRig on a chosen platform, put older content in
 * place if the case needs it, call CheckExtractResource and run frames until the scripts start or
 * a dialog appears; then they compare the whole file tree. The marker "unziped.txt" ties them
 * together: the check skips extraction only if it is there, so a failed extraction must not add
 * one to unfinished content.
 */
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/files/file_util.h"
#include "engine/log.h"
#include "engine/zip/zip_reader.h"
#include "host/launch/launch_texts.h"
#include "tests/common/zip_tamper.h"
#include "tests/host/launch/launch_fixture.h"

namespace {

using vantrok::test::LaunchRig;
using vantrok::test::ReadTree;
using vantrok::test::RigOptions;
using vantrok::test::WriteTree;
using vantrok::test::ZipEntries;
using Tree = std::map<std::string, std::string>;

// The shipped archive: folder entries, nested files, ".meta" files (the last entry one of them).
const ZipEntries& Shipped() {
    // Ten entries: three folders, two ".meta" files and five files that reach the disk. The counts
    // and progress values expected below use all ten, not the five.
    static const ZipEntries entries = {
        {"lua/", ""},
        {"lua/lua_main.vantrok", "-- main"},
        {"lua/lua_main.vantrok.meta", "meta"},
        {"maps/forest/deep/", ""},
        {"maps/forest/deep/tree.vantrok", "tree"},
        {"files.txt", "files"},
        {"appVersion.txt", "1.0.0"},
        {"version.txt", "1.0.0"},
        {"empty/", ""},
        {"maps/forest/deep/tree.vantrok.meta", "meta"},
    };
    return entries;
}

// What a complete extraction leaves: the five real files and the marker, which is not in the
// archive but written by the installer. The ".meta" files are left out.
const Tree kExtracted = {
    {"lua/lua_main.vantrok", "-- main"},
    {"maps/forest/deep/tree.vantrok", "tree"},
    {"files.txt", "files"},
    {"appVersion.txt", "1.0.0"},
    {"version.txt", "1.0.0"},
    {"unziped.txt", ""},
};

// Takes the entries by value and moves them in, so a caller's list, or the shared default one,
// stays unchanged.
RigOptions Options(host::Platform platform, ZipEntries shipped = Shipped()) {
    RigOptions options;
    options.platform = platform;
    options.shipped = std::move(shipped);
    options.fixedFrameTime = 0.05;
    return options;
}

// Both platforms must end with the same tree, although they report their progress differently on
// the way.
TEST(ContentInstaller, FreshInstallExtractsThenUpdates) {
    const auto texts = vantrok::test::LaunchDictionary();
    for (host::Platform platform : {host::Platform::WindowsEditor, host::Platform::Android}) {
        SCOPED_TRACE(std::string(engine::ToString(platform)));
        auto log = std::make_shared<engine::MemoryLogSink>();
        // Declared before the rig, so it is destroyed after it and still receives what the rig
        // logs while it shuts down.
        engine::ScopedLogSink scoped(log);
        LaunchRig rig(Options(platform));
        // Hot fixes off: the hot update goes straight to the scripts.
        rig.view.disableHotFix = true;
        rig.stages.CheckExtractResource();
        ASSERT_TRUE(rig.RunUntil([&] { return rig.view.scriptsStarted; }))
            << testing::PrintToString(log->Lines());

        EXPECT_EQ(ReadTree(rig.DataPath()), kExtracted);
        // The tree lists files only, so the folder made from the entry "empty/" needs a check of
        // its own.
        EXPECT_TRUE(engine::IsDirectory(rig.DataPath() + "empty"));
        EXPECT_TRUE(log->Contains("解包完成!!!"));
        // Comparing the whole list also shows that the message was sent exactly once.
        EXPECT_EQ(rig.view.updateMessages, std::vector<std::string>{"解包完成!!!"});
        EXPECT_EQ(rig.view.buildAppVersionUpdates, 1);
        // Skipped ".meta" entries and folders count as done too; otherwise the progress would stop
        // short of 10 of 10.
        EXPECT_EQ(rig.view.progressTexts.back(),
                  host::launch_texts::ExtractionProgress(texts, 10, 10));
        EXPECT_EQ(rig.view.sliderValues.back(), 1.0f);
        // On Android the field is 0 at the end, although the log below names a count of 10.
        EXPECT_EQ(rig.stages.extraFileNum, platform == host::Platform::Android ? 0 : 10);
        if (platform == host::Platform::Android) {
            EXPECT_TRUE(log->Contains("extraFileNum = 10"));
            EXPECT_EQ(rig.view.progressTexts.front(),
                      host::launch_texts::ExtractionStarting(texts));
        } else {
            EXPECT_TRUE(
                log->ContainsSubstring("dirpath is:" + rig.Root() + "/persistent/StreamingAssets"));
            // One entry of ten is 10 percent, and the last one brings it to 100.
            EXPECT_TRUE(log->Contains("zipPercent = 10"));
            EXPECT_TRUE(log->Contains("zipPercent = 100"));
        }
    }
}

// Installed content is kept only if the marker and files.txt both exist and appVersion.txt is
// either absent or exactly the package's version. In the other cases the archive is extracted
// again.
TEST(ContentInstaller, ExtractionCheckTrustsOnlyCompleteContent) {
    struct Case {
        const char* label;
        Tree installed;
        bool extracts;
        const char* logged;
    };
    // The file keep.txt is not in the archive, so it shows what happened: it survives when the
    // content is kept, and is gone after an extraction, which replaces the directory instead of
    // writing over it.
    const Tree complete = {{"unziped.txt", ""}, {"files.txt", "x"}, {"keep.txt", "mine"}};
    // Adds the file or replaces its text, in a copy, so the cases do not affect each other.
    auto with = [&](std::string name, std::string text) {
        Tree tree = complete;
        tree[name] = text;
        return tree;
    };
    auto without = [&](std::string name) {
        Tree tree = complete;
        tree.erase(name);
        return tree;
    };
    // The version is compared without trimming: "1.0.0 " with its blank differs from "1.0.0" and
    // causes an extraction. A missing appVersion.txt, in contrast, does not count as another
    // version.
    const std::vector<Case> cases = {
        {"no appVersion.txt", complete, false, "大版本检测完成 开始热更"},
        {"the same package version", with("appVersion.txt", "1.0.0"), false,
         "myAppVersion=Application.version"},
        {"another package version", with("appVersion.txt", "0.9.0"), true, "覆盖安装"},
        {"a trailing blank", with("appVersion.txt", "1.0.0 "), true, "覆盖安装"},
        {"no marker", without("unziped.txt"), true, nullptr},
        {"no files.txt", without("files.txt"), true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto log = std::make_shared<engine::MemoryLogSink>();
        engine::ScopedLogSink scoped(log);
        LaunchRig rig(Options(host::Platform::WindowsEditor));
        rig.view.disableHotFix = true;
        WriteTree(rig.DataPath(), c.installed);
        rig.stages.CheckExtractResource();
        ASSERT_TRUE(rig.RunUntil([&] { return rig.view.scriptsStarted; }))
            << testing::PrintToString(log->Lines());
        EXPECT_EQ(ReadTree(rig.DataPath()), c.extracts ? kExtracted : c.installed);
        EXPECT_EQ(log->Contains("解包完成!!!"), c.extracts);
        // The cases without a marker or files.txt name no log line to look for.
        if (c.logged != nullptr) {
            EXPECT_TRUE(log->Contains(c.logged));
        }
    }
}

TEST(ContentInstaller, ABadArchiveLeavesNoMarker) {
    struct Case {
        const char* label;
        ZipEntries shipped;
        std::string zipNum;
        const char* error;
    };
    // In the first case later.txt follows the bad entry, so its absence shows that nothing of the
    // archive reached the data directory after the error. The count "3x" is refused although it
    // starts with a digit: the whole text must be a number.
    const std::vector<Case> cases = {
        {"an entry that climbs out",
         {{"files.txt", "files"}, {"../outside.txt", "evil"}, {"later.txt", "later"}},
         "",
         "UnZip Error: "},
        {"a rooted entry", {{"files.txt", "files"}, {"/rooted.txt", "evil"}}, "", "UnZip Error: "},
        {"an entry count that is no number",
         {{"files.txt", "files"}},
         "3x",
         "Failed to read the entry count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto log = std::make_shared<engine::MemoryLogSink>();
        engine::ScopedLogSink scoped(log);
        RigOptions options = Options(host::Platform::WindowsEditor, c.shipped);
        options.zipNum = c.zipNum;
        LaunchRig rig(options);
        rig.view.disableHotFix = true;
        rig.stages.CheckExtractResource();
        // There is no event to wait for when the launch must not go on, so a fixed number of
        // frames gives a wrong start time to show itself.
        rig.Frames(20);
        EXPECT_FALSE(rig.view.scriptsStarted);
        EXPECT_FALSE(engine::PathExists(rig.DataPath() + "unziped.txt"));
        // The data directory is "persistent/StreamingAssets", so "../outside.txt" would land here,
        // one level up.
        EXPECT_FALSE(engine::PathExists(rig.Root() + "/persistent/outside.txt"));
        EXPECT_FALSE(engine::PathExists(rig.DataPath() + "later.txt"));
        EXPECT_TRUE(log->ContainsSubstring(c.error)) << testing::PrintToString(log->Lines());
    }
}

TEST(ContentInstaller, UnzipFileWritesEntriesBelowItsFolder) {
    vantrok::test::TempDir dir("unzip");
    // There is no entry for the folder "x/y", so writing z.txt has to create its parent folders.
    vantrok::test::WriteZip(dir / "a.zip", {{"", ""}, {"x/", ""}, {"x/y/z.txt", "z"}});
    auto zip = engine::ZipReader::Open(dir / "a.zip").value();
    ASSERT_NE(zip, nullptr);
    for (const auto& entry : zip->Entries()) {
        // Folder entries must succeed as well, although they produce no file.
        EXPECT_TRUE(host::LaunchStages::UnzipFile(*zip, entry, dir / "out").ok()) << entry.name;
    }
    EXPECT_EQ(ReadTree(dir / "out"), (Tree{{"x/y/z.txt", "z"}}));
    // The trailing slash of the name decides, not the disk: "x/y" is a folder in the output above
    // and still gives false.
    EXPECT_TRUE(host::LaunchStages::IsDirectory("x/"));
    EXPECT_FALSE(host::LaunchStages::IsDirectory("x/y"));
}

} // namespace

TEST(ContentInstaller, AnotherAndroidExtractionInTheSameProcessWaitsForItsOwnEntries) {
    auto log = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scoped(log);
    LaunchRig rig(Options(host::Platform::Android));
    rig.view.disableHotFix = true;
    rig.stages.CheckExtractResource();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.view.scriptsStarted; }));
    // Content of another package version (a step brought it): the check extracts again, and the
    // Android layer still counts the entries of the first extraction until it starts the next.
    WriteTree(rig.DataPath(), {{"appVersion.txt", "0.9.0"}});
    // Still true from the first run; left so, it would say nothing about the second.
    rig.view.scriptsStarted = false;
    rig.stages.CheckExtractResource();
    // The list keeps the message of the first extraction, so a size of two marks the end of the
    // second one.
    ASSERT_TRUE(rig.RunUntil([&] { return rig.view.updateMessages.size() == 2; }))
        << testing::PrintToString(log->Lines());
    // A count of ten left from the first run would look like a finished extraction at once; the
    // tree shows that the new entries were really waited for, with appVersion.txt back at 1.0.0.
    EXPECT_EQ(ReadTree(rig.DataPath()), kExtracted);
    EXPECT_TRUE(log->Contains("覆盖安装"));
}

TEST(ContentInstaller, ExtractionFailuresShowTheCauseWithARetryAndKeepThePreviousContent) {
    struct Case {
        const char* label;
        ZipEntries shipped;
        std::string zipNum;
        const char* cause; // in the dialog's text
    };
    // Counts fail at different points: "ten" cannot be parsed, "0" and "-3" parse but are not
    // positive, and "999" is a valid number that does not match the ten entries of the archive.
    // The last case leaves the count alone and fails on the entry itself, which the dialog names.
    const std::vector<Case> cases = {
        {"an entry count of zero", Shipped(), "0", "0 is not a positive count"},
        {"a negative entry count", Shipped(), "-3", "-3 is not a positive count"},
        {"more entries counted than the archive holds", Shipped(), "999", "holds 10 entries where"},
        {"an entry count that is no number", Shipped(), "ten", "is not a decimal integer"},
        {"an entry that climbs out",
         {{"files.txt", "files"}, {"../outside.txt", "evil"}, {"later.txt", "later"}},
         "",
         "../outside.txt"},
    };
    // Content of an older package: the check extracts again, and a failure must leave it.
    const Tree previous = {{"unziped.txt", ""},
                           {"files.txt", "old files"},
                           {"appVersion.txt", "0.9.0"},
                           {"lua/lua_main.vantrok", "-- old main"}};
    const auto texts = vantrok::test::LaunchDictionary();
    for (host::Platform platform : {host::Platform::WindowsEditor, host::Platform::Android}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(fmt::format("{}: {}", engine::ToString(platform), c.label));
            // Owned outside the rig, so the files survive it and the second launch below finds
            // them.
            vantrok::test::TempDir root("extract-fail");
            auto log = std::make_shared<engine::MemoryLogSink>();
            engine::ScopedLogSink scoped(log);
            RigOptions options = Options(platform, c.shipped);
            options.zipNum = c.zipNum;
            options.root = root.Path();
            {
                // The inner block ends this rig before the next one starts, like closing the game:
                // only what is on disk carries over.
                LaunchRig rig(options);
                rig.view.disableHotFix = true;
                WriteTree(rig.DataPath(), previous);
                rig.stages.CheckExtractResource();
                ASSERT_TRUE(rig.RunUntil([&] { return rig.view.dialogVisible; }))
                    << testing::PrintToString(log->Lines());
                // More frames after the dialog appears, to show that the launch does not go on
                // behind it.
                rig.Frames(5);
                EXPECT_FALSE(rig.view.scriptsStarted);
                // The Android layer reports its count only once its tree is in place: that
                // tree stays, without the marker, so the next start extracts again.
                const bool countedPastTheEnd = c.zipNum == "999";
                if (platform == host::Platform::Android && countedPastTheEnd) {
                    EXPECT_FALSE(engine::PathExists(rig.DataPath() + "unziped.txt"));
                } else {
                    // The old tree stays whole, marker included. Its version 0.9.0 still differs
                    // from the package's 1.0.0, so the next check extracts again.
                    EXPECT_EQ(ReadTree(rig.DataPath()), previous);
                }
                EXPECT_FALSE(engine::PathExists(rig.Root() + "/persistent/outside.txt"));
                // New content is unpacked into this folder beside the data directory; a failure
                // must clear it away.
                EXPECT_FALSE(
                    engine::PathExists(rig.Root() + "/persistent/StreamingAssets.extract"));
                const vantrok::test::DialogRecord& dialog = rig.view.dialogs.back();
                EXPECT_THAT(dialog.content, testing::HasSubstr(c.cause));
                // The cause has to fit on one line of the dialog.
                EXPECT_EQ(dialog.content.find('\n'), std::string::npos);
                EXPECT_EQ(dialog.btn1, host::LaunchText(texts, host::launch_keys::kConfirmButton));
                // No text for a second button: the only choice is the retry, which reloads once
                // and closes the dialog.
                EXPECT_EQ(dialog.btn2, "");
                rig.view.Tap(1);
                EXPECT_EQ(rig.view.reloads, 1);
                EXPECT_FALSE(rig.view.dialogVisible);
            }
            // Fixed in the next package, the next launch extracts it whole.
            ASSERT_TRUE(engine::RemoveAll(LaunchRig::PackagePath(options, root.Path())).ok());
            // The same root with the default entries and count: only the package changes, while
            // the persistent content is what the failed launch left.
            RigOptions good = Options(platform);
            good.root = root.Path();
            LaunchRig fixed(good);
            fixed.view.disableHotFix = true;
            fixed.stages.CheckExtractResource();
            ASSERT_TRUE(fixed.RunUntil([&] { return fixed.view.scriptsStarted; }))
                << testing::PrintToString(log->Lines());
            // The old script text "-- old main" must be replaced too.
            EXPECT_EQ(ReadTree(fixed.DataPath()), kExtracted);
        }
    }
}

TEST(ContentInstaller, AnExtractionThatWouldNotFitIsRefusedBeforeItStarts) {
    // 64 entries declaring 4 GiB each: more than any disk here holds.
    ZipEntries shipped = {{"files.txt", "files"}, {"appVersion.txt", "1.0.0"}};
    // The two digits in the names, b00 to b63, must match those used to change the sizes below.
    for (int i = 0; i < 64; ++i) {
        shipped.emplace_back(fmt::format("bundles/b{:02}.vantrok", i), "bundle");
    }
    // Changes only the size an entry declares; the stored content stays the six bytes of "bundle".
    // The value is just below 0xFFFFFFFF, which the zip format reserves for sizes kept in a zip64
    // field. Together the 64 entries declare almost 256 GiB.
    auto inflate = [](const std::string& archive) {
        for (int i = 0; i < 64; ++i) {
            vantrok::test::SetDeclaredSize(archive, fmt::format("bundles/b{:02}.vantrok", i),
                                           0xFFFFFFF0u);
        }
    };
    // Version 0.9.0 makes the check ask for an extraction; with matching content it would be
    // skipped and the space never looked at.
    const Tree previous = {{"unziped.txt", ""}, {"files.txt", "old"}, {"appVersion.txt", "0.9.0"}};
    for (host::Platform platform : {host::Platform::WindowsEditor, host::Platform::Android}) {
        SCOPED_TRACE(std::string(engine::ToString(platform)));
        vantrok::test::TempDir root("no-room");
        RigOptions options = Options(platform, shipped);
        options.root = root.Path();
        // The package is written before the rig exists so that it can be altered; the rig then has
        // to run with it as it is.
        LaunchRig::WritePackage(options, root.Path());
        const std::string package = LaunchRig::PackagePath(options, root.Path());
        if (platform == host::Platform::Android) {
            // The shipped archive sits stored inside the package: damage it there.
            auto outer = engine::ZipReader::Open(package).value();
            ZipEntries entries;
            for (const engine::ZipEntry& entry : outer->Entries()) {
                // The bytes are copied into strings, so nothing refers to the reader once it is
                // closed.
                auto bytes = outer->Read(entry).value();
                entries.emplace_back(entry.name, std::string(bytes.begin(), bytes.end()));
            }
            // Closes the package before WriteZip writes a new one to the same path.
            outer.reset();
            // Bound by reference, so the new bytes go back into the list; the other entries are
            // written again unchanged.
            for (auto& [name, bytes] : entries) {
                if (name == "assets/StreamingAssets.zip") {
                    // The size is changed in a file given by its path, so the inner archive goes
                    // out to a temporary file and is read back.
                    const std::string inner = root / "inner.zip";
                    ASSERT_TRUE(engine::WriteFileAtomic(inner, bytes).ok());
                    inflate(inner);
                    bytes = engine::ReadFileText(inner).value();
                }
            }
            vantrok::test::WriteZip(package, entries);
        } else {
            // In the editor the package is a folder with the archive as a plain file, which can be
            // changed in place.
            inflate(package + "/StreamingAssets/StreamingAssets.zip");
        }
        auto log = std::make_shared<engine::MemoryLogSink>();
        engine::ScopedLogSink scoped(log);
        LaunchRig rig(options);
        rig.view.disableHotFix = true;
        WriteTree(rig.DataPath(), previous);
        rig.stages.CheckExtractResource();
        ASSERT_TRUE(rig.RunUntil([&] { return rig.view.dialogVisible; }))
            << testing::PrintToString(log->Lines());
        // The dialog must give the lack of space as the cause, not some later write error.
        EXPECT_THAT(rig.view.dialogs.back().content, testing::HasSubstr("are free"));
        EXPECT_EQ(ReadTree(rig.DataPath()), previous);
        // Nothing was unpacked before the refusal.
        EXPECT_FALSE(engine::PathExists(rig.Root() + "/persistent/StreamingAssets.extract"));
        // The editor logs this line as entries are unpacked, so its absence means that none was
        // handled.
        EXPECT_FALSE(log->ContainsSubstring("zipPercent"));
    }
}
