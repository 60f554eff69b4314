/*
 * Drives the hot update stages of a LaunchRig against a local content server and compares the
 * resulting data directory, file by file, with the expected tree. Content sits on the server under
 * patch/windows/v<package version>, where a version.manifest lists versions and archives named
 * "from-to.zip" hold the steps. A test fills the data directory, starts OnUpdateResource and runs
 * frames until the view reports started scripts or a dialog, or the stages' curVersionFlag drops.
 * The installed version.txt decides which steps are due, and a step that fails must leave the
 * directory unchanged. Tests share one server per suite, so each hand-written archive gets a
 * package version of its own.
 */
#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/files/file_util.h"
#include "engine/files/hash.h"
#include "engine/log.h"
#include "engine/net/reachability.h"
#include "engine/zip/zip_writer.h"
#include "host/launch/launch_texts.h"
#include "tests/common/android_package.h"
#include "tests/common/zip_tamper.h"
#include "tests/host/launch/launch_fixture.h"

namespace {

using vantrok::test::ContentServer;
using vantrok::test::LaunchRig;
using vantrok::test::ReadTree;
using vantrok::test::RigOptions;
using vantrok::test::WriteTree;
using Tree = std::map<std::string, std::string>;

// Makes repeatable lower-case content. With seed 1 the first byte is 'a' + 1 = 'b' and the second
// 'a' + 8 = 'i'. The step of 7 runs through all 26 letters before repeating, and i / 1024 shifts
// the sequence in each further KiB, so equal-looking blocks are not simply copies at the same
// phase. A size of 0 gives an empty string.
std::string Pattern(size_t size, int seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 1024 + static_cast<size_t>(seed)) % 26);
    }
    return bytes;
}

// Three content versions: each step adds, changes and deletes scripts and bundles.
const Tree& Version100() {
    // Built on the first call and then shared. Later versions start from copies of this tree, so
    // whatever they do not touch, such as appVersion.txt and maps/city.vantrok, stays identical
    // through both steps.
    static const Tree tree = {
        {"files.txt", "files 1.0.0"},
        {"appVersion.txt", "1.0.0"},
        {"version.txt", "1.0.0"},
        {"lua/lua_main.vantrok", "-- main 1\n"},
        {"lua/lua_old.vantrok", "-- old script\n"},
        {"ui/atlas.vantrok", Pattern(200000, 1)},
        {"maps/city.vantrok", Pattern(5000, 2)},
    };
    return tree;
}

const Tree& Version101() {
    static const Tree tree = [] {
        // A copy, so the edits below leave the tree of 1.0.0 as it was.
        Tree t = Version100();
        t["files.txt"] = "files 1.0.1";
        t["version.txt"] = "1.0.1";
        t["lua/lua_main.vantrok"] = "-- main 2\n";
        t.erase("lua/lua_old.vantrok");
        t["lua/lua_new.vantrok"] = "-- new script\n";
        std::string atlas = Pattern(200000, 1);
        // Replaces five bytes by five, so the size stays 200000. Pattern yields lower-case letters
        // only, so the capitals are certain to differ from what was there.
        atlas.replace(1000, 5, "CHANG");
        t["ui/atlas.vantrok"] = atlas;
        t["config/settings.json"] = R"({"a": 1})";
        return t;
    }();
    return tree;
}

const Tree& Version102() {
    static const Tree tree = [] {
        Tree t = Version101();
        t["files.txt"] = "files 1.0.2";
        t["version.txt"] = "1.0.2";
        t["lua/lua_main.vantrok"] = "-- main 3\n";
        t.erase("lua/lua_new.vantrok");
        std::string atlas = t["ui/atlas.vantrok"];
        // Makes the file eight bytes longer and moves its last 50000 bytes, so this step covers
        // shifted content, where the previous one changed bytes in place.
        atlas.insert(150000, "INSERTED");
        t["ui/atlas.vantrok"] = atlas;
        // Adds a file in a folder that did not exist before, which the update has to create.
        t["maps/forest/forest.vantrok"] = Pattern(3000, 3);
        return t;
    }();
    return tree;
}

// An archive that only moves "version.txt" on.
vantrok::test::ZipEntries VersionOnlyArchive(const std::string& next) {
    // The line says "new" although version.txt is already installed; "new" also replaces an
    // existing file, and this is how a step records its version.
    return {{"update.manifest", "new|version.txt\n"}, {"version.txt", next}};
}

// Holds one content server for the whole suite, as starting it and packing the steps for each test
// would be slow. HandWrittenPatchTest inherits the static set-up and tear-down, so googletest runs
// them again for that suite, with a fresh server in the same pointer; suites run one after
// another, so the two do not overlap.
class HotUpdateTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_server = new ContentServer();
        const std::string& root = s_server->Root();
        // The unpacked trees are needed only while the steps are built. What the server hands out
        // lies under its own root and outlasts this folder.
        vantrok::test::TempDir trees("trees");
        WriteTree(trees / "1.0.0", Version100());
        WriteTree(trees / "1.0.1", Version101());
        WriteTree(trees / "1.0.2", Version102());
        // Both steps belong to package version 1.0.0: that value names the server folder, while
        // the two after it are the content versions the step leads from and to.
        vantrok::test::PublishStep(trees / "1.0.0", trees / "1.0.1", "windows", "1.0.0", "1.0.0",
                                   "1.0.1", root);
        vantrok::test::PublishStep(trees / "1.0.1", trees / "1.0.2", "windows", "1.0.0", "1.0.1",
                                   "1.0.2", root);

        // Version manifests of other package versions, written as the server would hold them.
        auto manifest = [&](const std::string& packageVersion, const std::string& text) {
            // The same folder layout that the published steps use, so a rig with this package
            // version reads the manifest written here.
            const std::string dir = fmt::format("{}/patch/windows/v{}", root, packageVersion);
            EXPECT_TRUE(engine::CreateDirectories(dir).ok());
            EXPECT_TRUE(engine::WriteFileAtomic(dir + "/version.manifest", text).ok());
            return dir;
        };
        // Four lists for an installed version to be looked up in. "last" ends with 1.0.0, leaving
        // nothing newer. "missing" and "missing-empty" lack 1.0.0 and differ by the final newline,
        // which adds an empty last line. "further" has versions on both sides of 1.0.2.
        manifest("last", "0.9\n1.0.0");
        manifest("missing", "1.0.1\n1.0.2");
        manifest("missing-empty", "1.0.1\n1.0.2\n");
        const std::string further = manifest("further", "1.0.1\n1.0.2\n1.0.3\n1.0.4");
        // Only the two steps after 1.0.2 have archives. A rig that started too early in the list
        // would ask for one that is not there.
        vantrok::test::WriteZip(further + "/1.0.2-1.0.3.zip", VersionOnlyArchive("1.0.3"));
        vantrok::test::WriteZip(further + "/1.0.3-1.0.4.zip", VersionOnlyArchive("1.0.4"));
    }
    static void TearDownTestSuite() {
        // Cleared after deletion, because the pointer is shared with the derived suite, which
        // creates its own server in it.
        delete s_server;
        s_server = nullptr;
    }

    // A windows-editor install whose data directory holds `installed`, talking to the server.
    static RigOptions Options(const std::string& packageVersion = "1.0.0") {
        // Describes the install but puts no content in it: a test writes its tree into DataPath()
        // before starting the routine. The editor platform goes with the "windows" folder under
        // which the steps are published.
        RigOptions options;
        options.platform = host::Platform::WindowsEditor;
        options.packageVersion = packageVersion;
        options.caFile = s_server->CaFile();
        options.updateUrl = s_server->Url("");
        return options;
    }

    // Lists the archives requested, in order, from the log. A line ending in
    // "/v1.0.0/1.0.0-1.0.1.zip" gives "1.0.0-1.0.1.zip"; in a line without a slash, rfind()
    // returns npos, and adding 1 wraps to 0, so the line is kept whole.
    static std::vector<std::string> PatchUrls(const engine::MemoryLogSink& log) {
        std::vector<std::string> urls;
        for (const std::string& line : log.Lines()) {
            if (line.starts_with("patchUrl = ")) {
                urls.push_back(line.substr(line.rfind('/') + 1));
            }
        }
        return urls;
    }

    static ContentServer* s_server;
};

ContentServer* HotUpdateTest::s_server = nullptr;

// The plain path from end to end: an install at 1.0.0 fetches both published steps in one run and
// starts the scripts once it is at 1.0.2.
TEST_F(HotUpdateTest, InstallsEveryPublishedStepInOrder) {
    auto log = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scoped(log);
    LaunchRig rig(Options());
    // Has to be in place before the routine starts, since the version.txt in this tree decides
    // where the chain of steps begins.
    WriteTree(rig.DataPath(), Version100());
    rig.view.StartRoutine(rig.stages.OnUpdateResource());
    ASSERT_TRUE(rig.RunUntil([&] { return rig.view.scriptsStarted; }))
        << testing::PrintToString(log->Lines());

    // Comparing whole trees also catches what should be gone: lua_old.vantrok is deleted by the
    // first step, and lua_new.vantrok is added by the first and deleted by the second.
    EXPECT_EQ(ReadTree(rig.DataPath()), Version102());
    EXPECT_EQ(PatchUrls(*log), (std::vector<std::string>{"1.0.0-1.0.1.zip", "1.0.1-1.0.2.zip"}));
    // The view is told of each version as its step completes, so both appear, whereas the bundle
    // cache below is cleared once for the run and not once per step.
    EXPECT_EQ(rig.view.appInfo, (std::vector<std::string>{"1.0.1", "1.0.2"}));
    EXPECT_TRUE(log->Contains("热更新检测完成 currVersion1.0.2"));
    EXPECT_TRUE(log->Contains("Initialize OK!!!"));
    EXPECT_EQ(rig.view.bundleCacheClears, 1);
    EXPECT_TRUE(rig.view.sliderShown);
    EXPECT_TRUE(rig.view.dialogs.empty());
    // The temporary folders and archives of both steps are gone.
    EXPECT_EQ(ReadTree(rig.Root() + "/cache"), Tree());
}

// Varies only the manifest and the installed version, and checks which archives are asked for and
// how the run ends: scripts started, a configuration dialog, or a failed download.
TEST_F(HotUpdateTest, VersionManifestDecidesWhatToInstall) {
    const auto texts = vantrok::test::LaunchDictionary();
    // Here archives are those requested, whether or not the server has them. wrongConfiguration
    // tells the dialog ending apart from a failed download, as scripts is false in both.
    struct Case {
        const char* label;
        const char* packageVersion;
        const char* installed;
        std::vector<std::string> archives; // requested, in order
        bool scripts;
        std::string finalVersion;
        bool wrongConfiguration;
    };
    // In the second row the list is 1.0.1 to 1.0.4 and 1.0.2 is installed, so 1.0.3 and 1.0.4 are
    // queued. Each archive name joins the version before with the one to install, giving
    // 1.0.2-1.0.3.zip and then 1.0.3-1.0.4.zip.
    const std::vector<Case> cases = {
        {"last line installed: no download", "last", "1.0.0", {}, true, "1.0.0", false},
        {"versions after the installed one",
         "further",
         "1.0.2",
         {"1.0.2-1.0.3.zip", "1.0.3-1.0.4.zip"},
         true,
         "1.0.4",
         false},
        {"installed missing, no empty line", "missing", "1.0.0", {}, false, "1.0.0", true},
        // Every listed version is queued; the first archive does not exist on the server.
        {"installed missing, empty line",
         "missing-empty",
         "1.0.0",
         {"1.0.0-1.0.1.zip"},
         false,
         "1.0.0",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto log = std::make_shared<engine::MemoryLogSink>();
        engine::ScopedLogSink scoped(log);
        LaunchRig rig(Options(c.packageVersion));
        // Just enough content to have an installed version; the archives of the "further" row
        // change nothing but version.txt.
        WriteTree(rig.DataPath(), {{"version.txt", c.installed}, {"files.txt", ""}});
        rig.view.StartRoutine(rig.stages.OnUpdateResource());
        const std::string failed = host::launch_texts::DownloadFailed(texts);
        // A row can end in three ways, and only one of them starts the scripts. Waiting for that
        // alone would turn the failing rows into time-outs. The progress list is checked for being
        // empty before its last text is read.
        ASSERT_TRUE(rig.RunUntil([&] {
            return rig.view.scriptsStarted || rig.view.dialogVisible ||
                   (!rig.view.progressTexts.empty() && rig.view.progressTexts.back() == failed);
        })) << testing::PrintToString(log->Lines());
        // A few frames more, so that anything wrongly started after the ending would show in the
        // checks below.
        rig.Frames(3);

        EXPECT_EQ(PatchUrls(*log), c.archives);
        EXPECT_EQ(rig.view.scriptsStarted, c.scripts);
        EXPECT_EQ(engine::ReadFileText(rig.DataPath() + "version.txt").value(), c.finalVersion);
        // A version absent from a list without an empty line is treated as a server configuration
        // error: nothing is requested, and the dialog offers a single button that leads nowhere.
        if (c.wrongConfiguration) {
            EXPECT_TRUE(log->Contains("version not found for update!  error"));
            EXPECT_EQ(rig.view.updateMessages,
                      std::vector<std::string>{"更新失败!>version not found for update!"});
            ASSERT_EQ(rig.view.dialogs.size(), 1u);
            EXPECT_EQ(rig.view.dialogs[0].content,
                      "The config of hot update is incorrect,please connect administrator!");
            EXPECT_EQ(rig.view.dialogs[0].btn1, "Ok");
            EXPECT_EQ(rig.view.dialogs[0].btn2, "");
            rig.view.Tap(1); // does nothing
            EXPECT_TRUE(rig.view.dialogVisible);
        } else {
            EXPECT_TRUE(rig.view.dialogs.empty());
        }
        if (!c.scripts && !c.wrongConfiguration) {
            // A failed download: the failure text, the chain stopped, nothing installed.
            EXPECT_EQ(rig.view.progressTexts.back(), failed);
            // Both versions are still queued although only the first archive was requested, which
            // shows that the failure stopped the chain before the second.
            EXPECT_EQ(rig.stages.updateList, (std::vector<std::string>{"1.0.1", "1.0.2"}));
            EXPECT_TRUE(rig.view.appInfo.empty());
            EXPECT_FALSE(rig.stages.curVersionFlag);
            EXPECT_TRUE(log->ContainsSubstring("www.error = "));
        }
    }
}

// On mobile data the sizes of all queued archives are added up and shown before anything is
// downloaded. The test takes each button in turn, with a new install for each.
TEST_F(HotUpdateTest, MobileDataShowsTheDownloadSizeFirst) {
    const auto texts = vantrok::test::LaunchDictionary();
    const std::string dir = s_server->Root() + "/patch/windows/v1.0.0/";
    // Computed from the published files themselves, so the expectation follows when the packing
    // changes their size.
    const int64_t total = static_cast<int64_t>(*engine::FileSize(dir + "1.0.0-1.0.1.zip") +
                                               *engine::FileSize(dir + "1.0.1-1.0.2.zip"));
    engine::ScopedReachability mobile(engine::NetworkReachability::ViaMobileData);
    // Button 2 declines and button 1 downloads. Declining leaves the server and the data
    // untouched, so the second pass starts from the same state as the first.
    for (int button : {2, 1}) {
        SCOPED_TRACE(button == 1 ? "download" : "decline");
        auto log = std::make_shared<engine::MemoryLogSink>();
        engine::ScopedLogSink scoped(log);
        LaunchRig rig(Options());
        WriteTree(rig.DataPath(), Version100());
        rig.view.StartRoutine(rig.stages.OnUpdateResource());
        ASSERT_TRUE(rig.RunUntil([&] { return rig.view.dialogVisible; }));
        ASSERT_EQ(rig.view.dialogs.size(), 1u);
        const auto& dialog = rig.view.dialogs[0];
        EXPECT_EQ(dialog.content, host::launch_texts::UpdateSize(texts, total));
        EXPECT_EQ(dialog.btn1, "<ui_tyxx_tips1892>");
        EXPECT_EQ(dialog.btn2, "<ui_tyxx_tips1893>");
        EXPECT_TRUE(log->Contains(fmt::format("total fileSize = {}", total)));
        // Each archive is measured once; a second line with the same size would mean a repeated
        // request.
        EXPECT_EQ(log->Count(fmt::format("hot update package size: {}",
                                         *engine::FileSize(dir + "1.0.0-1.0.1.zip"))),
                  1u);

        rig.view.Tap(button);
        if (button == 2) {
            // Ten frames in which a download could begin if declining did not stop it. The lack of
            // patch URLs and the unchanged tree show that it did.
            rig.Frames(10);
            EXPECT_EQ(rig.view.reloads, 1);
            EXPECT_TRUE(PatchUrls(*log).empty());
            EXPECT_EQ(ReadTree(rig.DataPath()), Version100());
        } else {
            EXPECT_FALSE(rig.view.dialogVisible);
            ASSERT_TRUE(rig.RunUntil([&] { return rig.view.scriptsStarted; }));
            EXPECT_EQ(ReadTree(rig.DataPath()), Version102());
        }
    }
}

// With 1.0.1 and 1.0.2 queued and neither archive on the server, each length request fails and
// counts as -1. The total is therefore -2, and the dialog still comes up instead of the launch
// ending there.
TEST_F(HotUpdateTest, SizeOfAMissingArchiveCountsAsMinusOne) {
    auto log = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scoped(log);
    engine::ScopedReachability mobile(engine::NetworkReachability::ViaMobileData);
    LaunchRig rig(Options("missing-empty"));
    WriteTree(rig.DataPath(), {{"version.txt", "1.0.0"}});
    rig.view.StartRoutine(rig.stages.OnUpdateResource());
    ASSERT_TRUE(rig.RunUntil([&] { return rig.view.dialogVisible; }));
    EXPECT_EQ(log->Count("hot update package size: -1"), 2u);
    EXPECT_TRUE(log->Contains("total fileSize = -2"));
    EXPECT_TRUE(log->ContainsSubstring("Error While Getting Length: "));
}

// Patch archives written by hand, served under their own package version.
class HandWrittenPatchTest : public HotUpdateTest {
protected:
    // Publishes one archive "1.0.0-1.0.1.zip" under package version `packageVersion`.
    static void Serve(const std::string& packageVersion, const vantrok::test::ZipEntries& entries) {
        // An ASSERT here returns from this helper only, and the calling test goes on. A failed
        // Serve therefore shows up first as its own message and then as whatever the rig makes of
        // the incomplete folder.
        const std::string dir =
            fmt::format("{}/patch/windows/v{}", s_server->Root(), packageVersion);
        ASSERT_TRUE(engine::CreateDirectories(dir).ok());
        // Two lines without a final newline: an install at 1.0.0 finds itself in the first and has
        // exactly one step to take.
        ASSERT_TRUE(engine::WriteFileAtomic(dir + "/version.manifest", "1.0.0\n1.0.1").ok());
        vantrok::test::WriteZip(dir + "/1.0.0-1.0.1.zip", entries);
    }
};

// Applies the same manifest written once with '/' and once with '\\'. Both must give the same
// tree, with surrounding spaces and an empty line tolerated and paths that lead out of the data
// directory skipped.
TEST_F(HandWrittenPatchTest, BackslashesAndSlashesReachTheSameFiles) {
    const std::string atlasNew = "atlas, second edition";
    const std::string md5 = engine::Md5Hex(atlasNew);
    // ui/same.bin already has the content that its "mod" line leads to, and files.txt is the
    // target of a skipped line, so any change to either would show.
    const Tree installed = {{"version.txt", "1.0.0"},
                            {"old/gone.txt", "bye"},
                            {"ui/atlas.bin", "atlas, first edition"},
                            {"ui/same.bin", atlasNew},
                            {"files.txt", "outside lines must not touch me"}};
    const Tree expected = {{"version.txt", "1.0.1"},
                           {"sub/dir/added.txt", "added"},
                           {"ui/atlas.bin", atlasNew},
                           {"ui/same.bin", atlasNew},
                           {"files.txt", "outside lines must not touch me"}};
    // Only the manifest changes its separator. The archive's entries keep '/', so a backslash path
    // has to be converted before its entry can be found.
    for (char sep : {'/', '\\'}) {
        SCOPED_TRACE(std::string("separator ") + sep);
        auto path = [&](std::string p) {
            std::replace(p.begin(), p.end(), '/', sep);
            return p;
        };
        // The "mod" line for missing/file.bin names a file that is neither installed nor in the
        // archive; it is passed over without failing the step. The version line comes last, after
        // everything it vouches for.
        const std::string manifest =
            fmt::format("del|{}\n"
                        "\n"
                        "new | {} \n"
                        "mod|{}|{}\n"
                        "mod|{}|{}\n"
                        "new|{}\n" // ".." segment: skipped
                        "new|{}\n" // rooted: skipped
                        "del|{}\n" // ".." segment: skipped
                        "mod|missing/file.bin|0123\n"
                        "new|version.txt\n",
                        path("old/gone.txt"), path("sub/dir/added.txt"), path("ui/atlas.bin"), md5,
                        path("ui/same.bin"), md5, path("../escape.txt"), path("/rooted.txt"),
                        path("sub/../files.txt"));
        const std::string packageVersion = sep == '/' ? "slashes" : "backslashes";
        // There is no delta for ui/same.bin on purpose: its MD5 already matches, so the line must
        // be skipped before a delta is looked for.
        Serve(packageVersion, {{"update.manifest", manifest},
                               {"sub/dir/added.txt", "added"},
                               {"ui/atlas.bin.delta", vantrok::test::DataDelta(atlasNew)},
                               {"version.txt", "1.0.1"}});
        auto log = std::make_shared<engine::MemoryLogSink>();
        engine::ScopedLogSink scoped(log);
        LaunchRig rig(Options(packageVersion));
        WriteTree(rig.DataPath(), installed);
        rig.view.StartRoutine(rig.stages.OnUpdateResource());
        ASSERT_TRUE(rig.RunUntil([&] { return rig.view.scriptsStarted; }))
            << testing::PrintToString(log->Lines());
        EXPECT_EQ(ReadTree(rig.DataPath()), expected);
        EXPECT_FALSE(engine::PathExists(rig.DataPath() + "../escape.txt"));
        EXPECT_FALSE(engine::PathExists("/rooted.txt"));
        // Counts the one "mod" line skipped because the installed file already has the target MD5.
        EXPECT_EQ(log->Count("跳过已更新文件"), 1u);
        // The logged line has '/' in both passes but keeps its spaces, so separators are converted
        // on the whole line before it is split and trimmed.
        EXPECT_TRUE(log->Contains("fileName=new | sub/dir/added.txt "));
    }
}

// The error lines of a log.
std::vector<std::string> Errors(const engine::MemoryLogSink& log) {
    std::vector<std::string> errors;
    for (const auto& entry : log.Entries()) {
        if (entry.level == engine::LogLevel::Error) {
            errors.push_back(entry.text);
        }
    }
    return errors;
}

// A line whose operation is not known fails the entire step. The lines before it must leave no
// trace either, even when version.txt is one of them.
TEST_F(HandWrittenPatchTest, UnknownOperationFailsTheStepNamingIt) {
    struct Case {
        const char* label;
        std::string manifest;
        std::string named; // in the one error line
    };
    // In the first row the line of three blanks trims to an empty operation, named as ''. An
    // entirely empty line, by contrast, is accepted in the test above. The last row shows that
    // operations are case-sensitive.
    const std::vector<Case> cases = {
        {"garbage after the version", "new|a.txt\nnew|version.txt\n   \nnew|b.txt\n", "''"},
        {"garbage first", "mov|a.txt\nnew|version.txt\n", "'mov'"},
        {"an operation in capitals", "new|a.txt\nDEL|b.txt\nnew|version.txt\n", "'DEL'"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string packageVersion = fmt::format("unknown-op-{}", index++);
        // Every file the manifests name is supplied, so the unknown operation is the only thing
        // that can fail the step.
        Serve(packageVersion, {{"update.manifest", c.manifest},
                               {"a.txt", "a"},
                               {"b.txt", "b"},
                               {"version.txt", "1.0.1"}});
        auto log = std::make_shared<engine::MemoryLogSink>();
        engine::ScopedLogSink scoped(log);
        LaunchRig rig(Options(packageVersion));
        // b.txt is installed with older content, so both a "new" that replaced it and a "DEL"
        // taken as a deletion would be visible in the tree.
        const Tree installed = {{"version.txt", "1.0.0"}, {"b.txt", "old b"}};
        WriteTree(rig.DataPath(), installed);
        rig.view.StartRoutine(rig.stages.OnUpdateResource());
        // The scripts do not start after a failed step, so the wait is for the flag to drop
        // instead.
        ASSERT_TRUE(rig.RunUntil([&] { return !rig.stages.curVersionFlag; }))
            << testing::PrintToString(log->Lines());
        rig.Frames(5);
        EXPECT_FALSE(rig.view.scriptsStarted);
        EXPECT_EQ(ReadTree(rig.DataPath()), installed);
        const std::vector<std::string> errors = Errors(*log);
        ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(errors);
        EXPECT_THAT(errors[0], testing::HasSubstr("unknown operation " + c.named));
        // The temporary folder and the archive are removed after a failure as well as after a
        // success.
        EXPECT_EQ(ReadTree(rig.Root() + "/cache"), Tree());
    }
}

// Reading the manifest is bounded in two ways: by the limit set in the stages, and by the size the
// archive declares for the entry. Each row trips one of them.
TEST_F(HandWrittenPatchTest, AnUpdateManifestIsReadWithACap) {
    // Lines that would install if they were read at all.
    std::string big;
    // Each line is 10 bytes, so the loop stops at 6554 lines or 65540 bytes; the version line adds
    // 16, for 65556 in total.
    while (big.size() < 64 * 1024) {
        big += "new|a.txt\n";
    }
    big += "new|version.txt\n";
    struct Case {
        const char* label;
        uint32_t declared; // 0: the true size
        std::string cause;
    };
    // The first row keeps the true size of 65556 and sets a limit of 4096, so the declaration
    // alone is enough to refuse it. The second declares 1000 under a limit of 64 MiB, so it passes
    // that check and has to be caught while inflating.
    const std::vector<Case> cases = {
        {"declared larger than the cap", 0, "more than the 4096 allowed"},
        {"declared small, inflating past it", 1000, "inflates past its declared size of 1000"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string packageVersion = fmt::format("manifest-cap-{}", index++);
        const std::string dir =
            fmt::format("{}/patch/windows/v{}", s_server->Root(), packageVersion);
        ASSERT_TRUE(engine::CreateDirectories(dir).ok());
        ASSERT_TRUE(engine::WriteFileAtomic(dir + "/version.manifest", "1.0.0\n1.0.1").ok());
        const std::string archive = dir + "/1.0.0-1.0.1.zip";
        {
            // The writer is closed at the end of this block, because SetDeclaredSize edits the
            // finished archive in place.
            engine::ZipWriter zip(archive);
            ASSERT_TRUE(zip.AddBytes("update.manifest", big).ok());
            ASSERT_TRUE(zip.AddBytes("a.txt", "a").ok());
            ASSERT_TRUE(zip.AddBytes("version.txt", "1.0.1").ok());
            ASSERT_TRUE(zip.Commit().ok());
        }
        if (c.declared != 0) {
            vantrok::test::SetDeclaredSize(archive, "update.manifest", c.declared);
        }
        auto log = std::make_shared<engine::MemoryLogSink>();
        engine::ScopedLogSink scoped(log);
        LaunchRig rig(Options(packageVersion));
        // The raised limit in the second row keeps the first check from answering for the other.
        rig.stages.updateManifestLimit = c.declared != 0 ? 64u << 20 : 4096;
        WriteTree(rig.DataPath(), {{"version.txt", "1.0.0"}});
        rig.view.StartRoutine(rig.stages.OnUpdateResource());
        ASSERT_TRUE(rig.RunUntil([&] { return !rig.stages.curVersionFlag; }))
            << testing::PrintToString(log->Lines());
        EXPECT_FALSE(rig.view.scriptsStarted);
        EXPECT_EQ(ReadTree(rig.DataPath()), (Tree{{"version.txt", "1.0.0"}}));
        const std::vector<std::string> errors = Errors(*log);
        ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(errors);
        EXPECT_THAT(errors[0], testing::HasSubstr(c.cause));
        EXPECT_EQ(ReadTree(rig.Root() + "/cache"), Tree());
    }
}

// Installing is spread over frames by a time budget. The test checks both ends of it: a budget of
// zero, and one large enough for the whole manifest.
TEST_F(HandWrittenPatchTest, LinesGoInWithinAFrameBudget) {
    constexpr int kLines = 120;
    std::string manifest;
    vantrok::test::ZipEntries archive;
    Tree expected = {{"version.txt", "1.0.1"}};
    for (int i = 0; i < kLines; ++i) {
        // Names run from f/000.txt to f/119.txt, and each file contains its own name, so content
        // put in the wrong file would show in the tree comparison.
        const std::string name = fmt::format("f/{:03}.txt", i);
        manifest += "new|" + name + "\n";
        archive.emplace_back(name, name);
        expected[name] = name;
    }
    manifest += "new|version.txt\n";
    archive.emplace_back("update.manifest", manifest);
    archive.emplace_back("version.txt", "1.0.1");
    Serve("frame-budget", archive);
    // The frame counts are ranges, since the first line may go in during the frame that shows the
    // first progress text and finishing takes a few frames more. With a zero budget, 120 to 125
    // frames fit 121 lines at one per frame.
    struct Case {
        const char* label;
        std::chrono::microseconds budget;
        int minFrames;
        int maxFrames;
    };
    // A budget of nothing is one line per frame; a generous one takes them all in one frame.
    const std::vector<Case> cases = {
        {"no budget", std::chrono::microseconds(0), kLines, kLines + 5},
        {"ten seconds", std::chrono::seconds(10), 0, 3},
    };
    const auto texts = vantrok::test::LaunchDictionary();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LaunchRig rig(Options("frame-budget"));
        rig.stages.applyBudget = c.budget;
        WriteTree(rig.DataPath(), {{"version.txt", "1.0.0"}});
        rig.view.StartRoutine(rig.stages.OnUpdateResource());
        // The total is 121: the 120 files and the version line. Counting begins when this text
        // appears, so the time for the download and the check of the archive stays out of it.
        const std::string firstLine = host::launch_texts::Applying(texts, 0, kLines + 1);
        ASSERT_TRUE(rig.RunUntil([&] {
            return std::find(rig.view.progressTexts.begin(), rig.view.progressTexts.end(),
                             firstLine) != rig.view.progressTexts.end();
        }));
        int frames = 0;
        size_t seen = rig.view.sliderValues.size();
        // Gives up after 1200 frames, so a step that stalls fails the test instead of hanging it.
        for (; frames < 10 * kLines && !rig.view.scriptsStarted; ++frames) {
            rig.Frames(1);
            // The bar moves in every frame the step still runs.
            if (!rig.view.scriptsStarted && rig.stages.curVersionFlag) {
                // More slider values than a frame ago means that the bar was updated in this
                // frame, even if little was installed.
                EXPECT_GT(rig.view.sliderValues.size(), seen);
            }
            seen = rig.view.sliderValues.size();
        }
        EXPECT_TRUE(rig.view.scriptsStarted);
        EXPECT_GE(frames, c.minFrames);
        EXPECT_LE(frames, c.maxFrames);
        EXPECT_EQ(ReadTree(rig.DataPath()), expected);
    }
}

// Covers a manifest saved by an editor that adds a byte order mark and CRLF line ends. If the mark
// were kept, the first operation would not read as "new"; if the CR were kept, the file name would
// end in it.
TEST_F(HandWrittenPatchTest, AnUpdateManifestSavedWithAByteOrderMarkReadsAsText) {
    // A hex escape takes in as many hex digits as follow it. "new" is fine after \xBF, but a line
    // starting with "del" would lose its "de" to the escape unless the literal were split there.
    Serve("byte-order-mark", {{"update.manifest", "\xEF\xBB\xBFnew|a.txt\r\nnew|version.txt\r\n"},
                              {"a.txt", "a"},
                              {"version.txt", "1.0.1"}});
    LaunchRig rig(Options("byte-order-mark"));
    WriteTree(rig.DataPath(), {{"version.txt", "1.0.0"}});
    rig.view.StartRoutine(rig.stages.OnUpdateResource());
    ASSERT_TRUE(rig.RunUntil([&] { return rig.view.scriptsStarted; }));
    EXPECT_EQ(ReadTree(rig.DataPath()), (Tree{{"version.txt", "1.0.1"}, {"a.txt", "a"}}));
}

// Each row puts a line that cannot be carried out among others that can. The step must fail as a
// whole: the tree ends exactly as installed, and the cause is named once in the log and once in
// the message shown.
TEST_F(HandWrittenPatchTest, AFailingFileLeavesTheDataDirectoryAsItWas) {
    struct Case {
        const char* label;
        vantrok::test::ZipEntries archive;
        Tree installed;
        std::string cause; // in the one error line
    };
    // What blocks the step differs by row: an installed folder named like the new file, a delta
    // cut to 40 bytes and followed by junk, an entry absent from the archive, or a plain file
    // named like the folder needed. In the third row the rebuilt version.txt comes before the
    // failing line, so the new version must not get through by itself.
    const std::vector<Case> cases = {
        {"a folder where a new file goes",
         {{"update.manifest", "del|old.txt\nnew|lua/main.lua\nnew|later.txt\nnew|version.txt\n"},
          {"lua/main.lua", "new main"},
          {"later.txt", "later"},
          {"version.txt", "1.0.1"}},
         {{"version.txt", "1.0.0"}, {"old.txt", "old"}, {"lua/main.lua/blocker", "x"}},
         "lua/main.lua"},
        {"a delta that does not verify",
         {{"update.manifest", "new|first.txt\nmod|ui.bin|00000000000000000000000000000000\n"
                              "new|version.txt\n"},
          {"first.txt", "first"},
          {"ui.bin.delta", vantrok::test::DataDelta("x").substr(0, 40) + "junk"},
          {"version.txt", "1.0.1"}},
         {{"version.txt", "1.0.0"}, {"ui.bin", "basis"}},
         "ui.bin"},
        {"a later failure after the version was rebuilt from a delta",
         {{"update.manifest",
           fmt::format("mod|version.txt|{}\nnew|absent.txt\n", engine::Md5Hex("1.0.1"))},
          {"version.txt.delta", vantrok::test::DataDelta("1.0.1")}},
         {{"version.txt", "1.0.0"}},
         "absent.txt"},
        {"a new file missing from the archive",
         {{"update.manifest", "new|absent.txt\nnew|version.txt\n"}, {"version.txt", "1.0.1"}},
         {{"version.txt", "1.0.0"}},
         "absent.txt"},
        {"a file where a folder goes",
         {{"update.manifest", "new|early.txt\nnew|maps/forest.bin\nnew|version.txt\n"},
          {"early.txt", "early"},
          {"maps/forest.bin", "forest"},
          {"version.txt", "1.0.1"}},
         {{"version.txt", "1.0.0"}, {"maps", "a file"}},
         "maps/forest.bin"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string packageVersion = fmt::format("failing-{}", index++);
        Serve(packageVersion, c.archive);
        auto log = std::make_shared<engine::MemoryLogSink>();
        engine::ScopedLogSink scoped(log);
        LaunchRig rig(Options(packageVersion));
        WriteTree(rig.DataPath(), c.installed);
        rig.view.StartRoutine(rig.stages.OnUpdateResource());
        // The flag drops when the step fails; the frames after it would let a wrongly continued
        // launch start the scripts.
        ASSERT_TRUE(rig.RunUntil([&] { return !rig.stages.curVersionFlag; }))
            << testing::PrintToString(log->Lines());
        rig.Frames(5);
        EXPECT_FALSE(rig.view.scriptsStarted);
        // Compares against the row's own starting tree, so deletions and new files from the lines
        // before the failing one must not show.
        EXPECT_EQ(ReadTree(rig.DataPath()), c.installed);
        const std::vector<std::string> errors = Errors(*log);
        ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(errors);
        EXPECT_THAT(errors[0], testing::HasSubstr(c.cause));
        // Asserted before the first message is read, and exactly one is expected per failed step.
        ASSERT_EQ(rig.view.updateMessages.size(), 1u);
        EXPECT_THAT(rig.view.updateMessages[0], testing::StartsWith("更新失败!>"));
        EXPECT_THAT(rig.view.updateMessages[0], testing::HasSubstr(c.cause));
        EXPECT_EQ(ReadTree(rig.Root() + "/cache"), Tree());
    }
}

TEST_F(HotUpdateTest, AStepCutShortRunsAgainFromItsStart) {
    // As a kill would leave 1.0.0 -> 1.0.1: some files already new, "version.txt" still old.
    Tree partial = Version100();
    partial.erase("lua/lua_old.vantrok");
    partial["lua/lua_new.vantrok"] = Version101().at("lua/lua_new.vantrok");
    partial["ui/atlas.vantrok"] = Version101().at("ui/atlas.vantrok");
    LaunchRig rig(Options());
    WriteTree(rig.DataPath(), partial);
    rig.view.StartRoutine(rig.stages.OnUpdateResource());
    ASSERT_TRUE(rig.RunUntil([&] { return rig.view.scriptsStarted; }));
    // Ends at 1.0.2, so the repeated first step left a tree that the second could build on.
    EXPECT_EQ(ReadTree(rig.DataPath()), Version102());
}

// A patch archive damaged on its way (one byte of an entry's data changed): refused by its CRCs
// before anything of it is used, dropped from the cache, and fetched whole once the server has it
// right.
TEST_F(HandWrittenPatchTest, ADamagedArchiveIsRefusedBeforeUseAndFetchedWholeNextTime) {
    // Long enough that a changed byte in its middle lies within the entry's data and not in the
    // archive's headers.
    const std::string script = "-- the new script, long enough to be damaged in its middle\n";
    const vantrok::test::ZipEntries entries = {
        {"update.manifest", "new|lua/new.vantrok\nnew|version.txt\n"},
        {"lua/new.vantrok", script},
        {"version.txt", "1.0.1"}};
    Serve("damaged", entries);
    const std::string archive = s_server->Root() + "/patch/windows/vdamaged/1.0.0-1.0.1.zip";
    const std::string good = engine::ReadFileText(archive).value();
    // Keeps the intact bytes aside, so the same URL can serve them again later.
    std::string damaged = good;
    const size_t at = damaged.find(script); // stored, so its bytes are there as they are
    ASSERT_NE(at, std::string::npos);
    // Flips a single bit and leaves the length alone, so neither the sizes nor the archive's
    // structure give the damage away, only the CRC.
    damaged[at + script.size() / 2] ^= 0x20;
    ASSERT_TRUE(engine::WriteFileAtomic(archive, damaged).ok());

    // Owned by the test and not by a rig, so that both rigs below work on the same data directory
    // and the same cache.
    vantrok::test::TempDir root("damaged");
    RigOptions options = Options("damaged");
    options.root = root.Path();
    {
        auto log = std::make_shared<engine::MemoryLogSink>();
        engine::ScopedLogSink scoped(log);
        LaunchRig rig(options);
        WriteTree(rig.DataPath(), {{"version.txt", "1.0.0"}});
        rig.view.StartRoutine(rig.stages.OnUpdateResource());
        ASSERT_TRUE(rig.RunUntil([&] { return !rig.stages.curVersionFlag; }))
            << testing::PrintToString(log->Lines());
        rig.Frames(3);
        EXPECT_FALSE(rig.view.scriptsStarted);
        EXPECT_EQ(ReadTree(rig.DataPath()), (Tree{{"version.txt", "1.0.0"}}));
        // The message names the archive, while the log names the entry whose check failed.
        EXPECT_EQ(rig.view.updateMessages, std::vector<std::string>{"更新失败!>1.0.0-1.0.1.zip"});
        EXPECT_TRUE(log->ContainsSubstring("lua/new.vantrok")) << "the cause names the entry";
        EXPECT_EQ(ReadTree(rig.Root() + "/cache"), Tree()) << "nothing kept to resume from";
    }
    // The repaired archive has the same name and length as the damaged one. If the cache had kept
    // the download, the next run could have taken it for complete.
    ASSERT_TRUE(engine::WriteFileAtomic(archive, good).ok());
    LaunchRig rig(options);
    // No tree is written this time: the install continues from the version.txt that the failed run
    // left at 1.0.0.
    rig.view.StartRoutine(rig.stages.OnUpdateResource());
    ASSERT_TRUE(rig.RunUntil([&] { return rig.view.scriptsStarted; }));
    EXPECT_EQ(ReadTree(rig.DataPath()),
              (Tree{{"version.txt", "1.0.1"}, {"lua/new.vantrok", script}}));
}

} // namespace

// Version texts become part of file names and URLs, so one with a separator, a URL character, a
// control character or two dots in a row is refused before it is used for either.
TEST_F(HandWrittenPatchTest, VersionsThatCouldNameFilesOrUrlsAreRefused) {
    struct Case {
        const char* label;
        std::string installed;
        std::string manifest;
    };
    // In the first row the installed version is the odd one, and it is also listed in the
    // manifest, so it would be found there and lead to a step. In the other rows the installed
    // version is plain and the queued one is not. The explicit length of 12 covers "1.0.0", the
    // newline, "1.0.1" and the control character.
    const std::vector<Case> cases = {
        {"an installed version climbing out", "../outside/victim", "../outside/victim\n1.0.1"},
        {"a queued version with a slash", "1.0.0", "1.0.0\n1.0.1/../../x"},
        {"a backslash", "1.0.0", "1.0.0\n1.0.1\\x"},
        {"a query", "1.0.0", "1.0.0\n1.0.1?x=1"},
        {"a fragment", "1.0.0", "1.0.0\n1.0.1#x"},
        {"an escape", "1.0.0", "1.0.0\n1.0.1%2f"},
        {"a control character", "1.0.0", std::string("1.0.0\n1.0.1\x01", 12)},
        {"two dots", "1.0.0", "1.0.0\n1..1"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string packageVersion = fmt::format("version-name-{}", index++);
        const std::string dir =
            fmt::format("{}/patch/windows/v{}", s_server->Root(), packageVersion);
        ASSERT_TRUE(engine::CreateDirectories(dir).ok());
        ASSERT_TRUE(engine::WriteFileAtomic(dir + "/version.manifest", c.manifest).ok());
        auto log = std::make_shared<engine::MemoryLogSink>();
        engine::ScopedLogSink scoped(log);
        LaunchRig rig(Options(packageVersion));
        WriteTree(rig.DataPath(), {{"version.txt", c.installed}});
        // This is where the first row would lead: "../outside/victim" joined with "-1.0.1.zip" in
        // the cache folder is this very file, so an overwrite or a clean-up through that path
        // would show.
        WriteTree(rig.Root() + "/outside", {{"victim-1.0.1.zip", "someone else's file"}});
        rig.view.StartRoutine(rig.stages.OnUpdateResource());
        // A refusal is reported through one update message; no scripts start in these rows.
        ASSERT_TRUE(rig.RunUntil([&] { return rig.view.updateMessages.size() == 1; }))
            << testing::PrintToString(log->Lines());
        rig.Frames(5);
        EXPECT_FALSE(rig.view.scriptsStarted);
        // No patch URL was logged, so the refusal came before an archive was requested.
        EXPECT_EQ(PatchUrls(*log), std::vector<std::string>());
        const std::vector<std::string> errors = Errors(*log);
        ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(errors);
        EXPECT_THAT(errors[0], testing::StartsWith("Refused the content version"));
        // The refusal quotes nothing raw: the control character of the manifest must not reach the
        // log line.
        EXPECT_EQ(errors[0].find('\x01'), std::string::npos);
        EXPECT_EQ(ReadTree(rig.DataPath()), (Tree{{"version.txt", c.installed}}));
        // The neighbouring file keeps its content in every row, not just in the one that points at
        // it.
        EXPECT_EQ(ReadTree(rig.Root() + "/outside"),
                  (Tree{{"victim-1.0.1.zip", "someone else's file"}}));
        EXPECT_EQ(ReadTree(rig.Root() + "/cache"), Tree());
    }
}
