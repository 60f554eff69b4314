/*
 * Drives a LocalActivity through calls made by method name, against a package built on disk for
 * each test. The first group checks answers, errors, class registration, archive checks and
 * dialogs. The second group starts extraction with unzipFromObbFile, which works on another
 * thread, so those tests poll a count or a state, or call WaitForExtraction, before they look at
 * files or errors. Self wraps the activity as the first argument that many of these methods take.
 * Tests that read the log install a memory sink first.
 */
#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/files/file_util.h"
#include "engine/log.h"
#include "sdk/android/local_activity.h"
#include "tests/common/android_package.h"
#include "tests/common/temp_dir.h"

namespace {

using sdk::AndroidArgs;
using sdk::AndroidCallError;
using sdk::AndroidRef;
using sdk::AndroidValue;
using sdk::LocalActivity;
using testing::HasSubstr;
using vantrok::test::AndroidPackage;
using vantrok::test::ZipEntries;

constexpr std::string_view kArchive = "StreamingAssets.zip";

// Five entries, one of them the bare directory lua/. The ui/panels directories have no entry of
// their own, so extraction has to create them for main.vantrok.
const ZipEntries kContent = {
    {"files.txt", "lua/lua.vantrok|0123\n"},
    {"appVersion.txt", "1.0.0"},
    {"lua/", ""},
    {"lua/lua.vantrok", "script bundle bytes"},
    {"ui/panels/main.vantrok", std::string(70000, 'x')}, // more than one read chunk
};

sdk::ActivitySettings SettingsFor(const AndroidPackage& package) {
    return {.packagePath = package.PackagePath(), .dataPath = package.DataPath()};
}

AndroidValue Self(const std::shared_ptr<LocalActivity>& activity) {
    return AndroidValue(AndroidRef(activity));
}

// Polls the count as the host does once per frame; bounded so a stuck extraction fails the test.
int WaitForCount(LocalActivity& activity, int total) {
    int count = 0;
    // At most 2000 rounds of 5 ms, so about ten seconds of waiting. On timeout the last count
    // comes back and the caller's comparison fails; once the count reaches total, there is no
    // further sleep.
    for (int i = 0; i < 2000 && count < total; ++i) {
        count = static_cast<int>(activity.Call("getZipedFileNum").AsInt("count"));
        if (count < total) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return count;
}

TEST(LocalActivity, MethodsAnswerByName) {
    AndroidPackage package(kContent);
    auto settings = SettingsFor(package);
    settings.deviceId = "0a:1b:2c:3d:4e:5f";
    auto activity = std::make_shared<LocalActivity>(settings);

    activity->Call("copyTextToClipboard", {Self(activity), "邀请码 A1B2"});
    auto manager = activity->Call("getPackageManager").AsObject("manager");
    auto info = manager->Call("getPackageInfo", {"com.quorvane.demo", 0}).AsObject("info");

    struct Case {
        std::string method;
        AndroidArgs args;
        // Compared with Raw(), so each expected value is written in its stored type, such as
        // int64_t{0} rather than a plain 0.
        AndroidValue::Storage expected;
    };
    const std::vector<Case> cases = {
        {"getPackageName", {}, std::string("com.quorvane.demo")},
        {"getDeviceMacAddress", {}, std::string("0a:1b:2c:3d:4e:5f")},
        {"getClipboardContent", {Self(activity)}, std::string("邀请码 A1B2")},
        {"getZipedFileNum", {}, int64_t{0}},
        {"checkObbFile", {Self(activity), std::string(kArchive)}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        EXPECT_EQ(activity->Call(c.method, c.args).Raw(), c.expected);
    }
    EXPECT_EQ(info->Get("versionCode").AsInt("versionCode"), 42);
}

TEST(LocalActivity, BadCallsThrowAtTheCaller) {
    AndroidPackage package(kContent);
    auto activity = std::make_shared<LocalActivity>(SettingsFor(package));
    auto stranger = std::make_shared<sdk::AndroidObject>("android.app.Activity");
    auto manager = activity->Call("getPackageManager").AsObject("manager");

    struct Case {
        std::string label;
        AndroidRef target;
        std::string method;
        AndroidArgs args;
        std::string error;
    };
    // The rows cover the method name, the number of arguments, their types, null, and values of
    // the right type that are still refused. Only a fragment of the message is compared, so the
    // wording around it may change.
    const std::vector<Case> cases = {
        {"missing method",
         activity,
         "getBatteryLevel",
         {},
         "Failed to call 'getBatteryLevel' on 'com.vantrok.demo.MainActivity': no such method."},
        {"argument count",
         activity,
         "checkObbFile",
         {Self(activity)},
         "expected 2 arguments, got 1"},
        {"argument type",
         activity,
         "copyTextToClipboard",
         {Self(activity), 7},
         "argument 2 of 'copyTextToClipboard': expected String, got int"},
        {"null activity",
         activity,
         "getClipboardContent",
         {AndroidValue()},
         "expected Object, got null"},
        {"other activity",
         activity,
         "getClipboardContent",
         {AndroidValue(AndroidRef(stranger))},
         "argument 1 is not this activity"},
        {"other package",
         manager,
         "getPackageInfo",
         {"com.other.game", 0},
         "package 'com.other.game' is not installed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            c.target->Call(c.method, c.args);
            ADD_FAILURE() << "no error";
        } catch (const AndroidCallError& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.error));
        }
    }
    // The field belongs to the package info object, so asking the activity for it is an error.
    EXPECT_THROW(activity->Get("versionCode"), AndroidCallError);
}

TEST(LocalActivity, InstallPublishesTheActivityAndItsStaticNotchMethods) {
    AndroidPackage package(kContent);
    auto settings = SettingsFor(package);
    settings.hasNotch = true;
    settings.notchHeight = 88;
    auto activity = LocalActivity::Install(settings);

    // The class registry is shared by the process, so Find sees what Install put there, and
    // Uninstall at the end keeps this activity out of later tests.
    auto player = sdk::AndroidClasses::Find(sdk::kPlayerClassName);
    auto current = player->Get("currentActivity").AsObject("currentActivity");
    EXPECT_EQ(current.get(), activity.get());

    auto activityClass = sdk::AndroidClasses::Find(current->ClassName());
    // The setting is 88, but the class reports 0 until detectNotchScreen has run with the
    // activity.
    EXPECT_EQ(activityClass->Call("getNotchHeight").AsInt("height"), 0) << "before detection";
    activityClass->Call("detectNotchScreen", {AndroidValue(current)});
    EXPECT_EQ(activityClass->Call("getNotchHeight").AsInt("height"), 88);
    EXPECT_FALSE(activity->HasMethod("getNotchHeight")) << "static, on the class only";

    LocalActivity::Uninstall();
    EXPECT_THROW(sdk::AndroidClasses::Find(sdk::kPlayerClassName), AndroidCallError);
    EXPECT_THROW(sdk::AndroidClasses::Find(LocalActivity::kClassName), AndroidCallError);
}

TEST(LocalActivity, CheckObbFileInBothPackageForms) {
    auto sink = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scoped(sink);
    for (auto form : {AndroidPackage::Form::Directory, AndroidPackage::Form::Archive}) {
        SCOPED_TRACE(form == AndroidPackage::Form::Directory ? "directory" : "archive");
        AndroidPackage package(kContent, form);
        auto activity = std::make_shared<LocalActivity>(SettingsFor(package));
        EXPECT_TRUE(activity->Call("checkObbFile", {Self(activity), std::string(kArchive)})
                        .AsBool("result"));
        EXPECT_EQ(activity->PackageName(), "com.quorvane.demo");
        EXPECT_EQ(activity->VersionCode(), 42);

        // Drops earlier lines, so the Missing.zip line must come from the next call.
        sink->Clear();
        EXPECT_FALSE(
            activity->Call("checkObbFile", {Self(activity), "Missing.zip"}).AsBool("result"));
        EXPECT_TRUE(sink->ContainsSubstring("Missing.zip"));
        EXPECT_FALSE(
            activity->Call("checkObbFile", {Self(activity), "../package.json"}).AsBool("result"));
    }
}

TEST(LocalActivity, CheckObbFileCatchesACorruptEntry) {
    auto sink = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scoped(sink);
    AndroidPackage package(kContent);
    // Flip one byte inside the stored data of "lua/lua.vantrok": the archive still opens and
    // lists its entries, only the entry's CRC no longer matches.
    auto bytes = engine::ReadFileBytes(package.ShippedArchivePath()).value();
    std::string text(bytes.begin(), bytes.end());
    // The search works only while the archive stores this entry uncompressed; otherwise the text
    // would not be found and the assert would stop the test before the write.
    size_t at = text.find("script bundle bytes");
    ASSERT_NE(at, std::string::npos);
    // Offset 3 is the i of "script": 0x69 becomes 0x49, a capital I. The length stays the same, so
    // the archive's offsets still hold.
    bytes[at + 3] ^= 0x20;
    ASSERT_TRUE(engine::WriteFileAtomic(package.ShippedArchivePath(), bytes).ok());

    auto activity = std::make_shared<LocalActivity>(SettingsFor(package));
    EXPECT_FALSE(
        activity->Call("checkObbFile", {Self(activity), std::string(kArchive)}).AsBool("result"));
    EXPECT_TRUE(sink->ContainsSubstring("'lua/lua.vantrok' in archive"))
        << testing::PrintToString(sink->Lines());
}

TEST(LocalActivity, NativeDialogsAreLoggedAndPresented) {
    auto sink = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scoped(sink);
    AndroidPackage package(kContent);
    auto settings = SettingsFor(package);
    std::vector<std::string> presented;
    // presented is captured by reference and declared before the activity, so it is still there
    // whenever the activity calls back.
    settings.presentDialog = [&](const sdk::NativeDialog& dialog) {
        presented.push_back(dialog.title);
    };
    auto activity = std::make_shared<LocalActivity>(settings);

    activity->Call("showObbCheckErrorDialog",
                   {Self(activity), "https://store.example/testing", "Error!",
                    "Game data corrupted, please reinstall the game.", "Go to store"});
    activity->Call("showNewVersionDialog", {Self(activity), "https://store.example/app", "Update",
                                            "A new version is out.", "Update now", "Later"});

    auto dialogs = activity->Dialogs();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].kind, sdk::NativeDialog::Kind::ObbCheckError);
    EXPECT_EQ(dialogs[0].url, "https://store.example/testing");
    EXPECT_EQ(dialogs[0].confirmButton, "Go to store");
    // This dialog is called with one button text, so the cancel text stays empty and the log line
    // shows a single bracketed button.
    EXPECT_EQ(dialogs[0].cancelButton, "");
    EXPECT_EQ(dialogs[1].kind, sdk::NativeDialog::Kind::NewVersion);
    EXPECT_EQ(dialogs[1].cancelButton, "Later");
    EXPECT_EQ(presented, (std::vector<std::string>{"Error!", "Update"}));
    EXPECT_TRUE(sink->Contains("Native dialog 'Error!': Game data corrupted, please reinstall the "
                               "game. [Go to store] -> https://store.example/testing"));
    EXPECT_TRUE(
        sink->Contains("Native dialog 'Update': A new version is out. [Update now] [Later] -> "
                       "https://store.example/app"));
}

TEST(ThreadedActivityExtraction, CountsEveryEntryInBothPackageForms) {
    for (auto form : {AndroidPackage::Form::Directory, AndroidPackage::Form::Archive}) {
        SCOPED_TRACE(form == AndroidPackage::Form::Directory ? "directory" : "archive");
        AndroidPackage package(kContent, form);
        auto activity = std::make_shared<LocalActivity>(SettingsFor(package));

        activity->Call("unzipFromObbFile", {Self(activity), std::string(kArchive)});
        // Directories count as entries, so the target is 5, not the 4 files.
        EXPECT_EQ(WaitForCount(*activity, static_cast<int>(kContent.size())),
                  static_cast<int>(kContent.size()));
        // A full count alone does not say that the worker has ended, so the error and the files
        // are read only after this.
        activity->WaitForExtraction();
        EXPECT_EQ(activity->ExtractionError(), std::nullopt);

        for (const auto& [name, content] : kContent) {
            // Plain concatenation works because DataPath ends in a slash.
            std::string path = package.DataPath() + name;
            if (name.ends_with("/")) {
                EXPECT_TRUE(engine::IsDirectory(path)) << name;
            } else {
                EXPECT_EQ(engine::ReadFileText(path).value(), content) << name;
            }
        }
    }
}

TEST(ThreadedActivityExtraction, RestartsAndStopsWithTheActivity) {
    AndroidPackage package(kContent);
    auto activity = std::make_shared<LocalActivity>(SettingsFor(package));
    activity->Call("unzipFromObbFile", {Self(activity), std::string(kArchive)});
    // May land while the first worker still runs; the call must be accepted and the count must
    // still come to 5.
    activity->Call("unzipFromObbFile", {Self(activity), std::string(kArchive)});
    EXPECT_EQ(WaitForCount(*activity, static_cast<int>(kContent.size())),
              static_cast<int>(kContent.size()));

    // Destroying the activity mid-extraction stops and joins the worker.
    activity->Call("unzipFromObbFile", {Self(activity), std::string(kArchive)});
    // No expectation follows: a worker that outlived the activity, or a join that never returned,
    // would show as a crash or a hang.
    activity.reset();
}

TEST(ThreadedActivityExtraction, RefusesEntriesOutsideTheDataDirectory) {
    auto sink = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scoped(sink);
    // Four ways out of the data directory: a parent step, parent steps after a valid directory
    // (lua/../../x ends one level above), an absolute path and a backslash separator.
    for (std::string unsafe : {"../x", "lua/../../x", "/tmp/vantrok-x", "..\\x"}) {
        SCOPED_TRACE(unsafe);
        // The bad entry stands between two good ones, so a worker that checked each name just
        // before writing it would already have written files.txt. The test wants none of the three
        // left behind and a count of 0.
        AndroidPackage package({{"files.txt", "first"}, {unsafe, "escaped"}, {"last.txt", "z"}});
        auto activity = std::make_shared<LocalActivity>(SettingsFor(package));
        activity->Call("unzipFromObbFile", {Self(activity), std::string(kArchive)});
        activity->WaitForExtraction();

        auto error = activity->ExtractionError();
        ASSERT_TRUE(error.has_value());
        EXPECT_THAT(*error, HasSubstr("Failed to extract '" + unsafe + "'"));
        EXPECT_THAT(*error, HasSubstr("nothing was extracted"));
        EXPECT_EQ(activity->Call("getZipedFileNum").AsInt("count"), 0);
        EXPECT_FALSE(engine::PathExists(package.DataPath() + "files.txt")) << "nothing written";
        auto everything = engine::ListFilesRecursive(package.Root()).value();
        // Broader than a search for the escaped file: no listed path may contain the letter x,
        // which also rules out files.txt and last.txt.
        EXPECT_THAT(everything, testing::Not(testing::Contains(HasSubstr("x"))));
    }
    // The absolute name points outside the package root, so the listing above would miss it.
    EXPECT_FALSE(engine::PathExists("/tmp/vantrok-x"));
}

TEST(ThreadedActivityExtraction, ReportsAMissingArchive) {
    AndroidPackage package(kContent);
    auto activity = std::make_shared<LocalActivity>(SettingsFor(package));
    // The call itself does not throw; the missing archive shows up through ExtractionError once
    // the worker is done.
    activity->Call("unzipFromObbFile", {Self(activity), "Other.zip"});
    activity->WaitForExtraction();
    ASSERT_TRUE(activity->ExtractionError().has_value());
    EXPECT_THAT(*activity->ExtractionError(), HasSubstr("Other.zip"));
    EXPECT_EQ(activity->Call("getZipedFileNum").AsInt("count"), 0);
}

TEST(ThreadedActivityExtraction, ReplacesTheDataDirectoryWholeAndReportsWhenItFinished) {
    struct Case {
        const char* label;
        ZipEntries content;
        bool finishes;
    };
    // The second archive starts with a valid entry, so a partial install would be visible as
    // files.txt.
    const std::vector<Case> cases = {
        {"a good archive", kContent, true},
        {"an entry that climbs out", {{"files.txt", "first"}, {"../x", "escaped"}}, false},
    };
    for (auto form : {AndroidPackage::Form::Directory, AndroidPackage::Form::Archive}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(
                fmt::format("{}, {}", c.label,
                            form == AndroidPackage::Form::Directory ? "directory" : "archive"));
            AndroidPackage package(c.content, form);
            // An earlier install: it stays whole until the new one is whole.
            ASSERT_TRUE(engine::CreateDirectories(package.DataPath() + "old").ok());
            // keep.txt is in neither archive, so its presence afterwards shows whether the
            // directory was replaced or left alone.
            ASSERT_TRUE(
                engine::WriteFileAtomic(package.DataPath() + "old/keep.txt", "earlier").ok());
            auto activity = std::make_shared<LocalActivity>(SettingsFor(package));
            // States seen here: 0 while the worker runs, 1 when idle or finished, 2 after a
            // failure. Idle and finished share 1, so unzipFromObbFile must have left the idle
            // state before it returns, or the loop below would end too early.
            EXPECT_EQ(activity->Call("getUnzipState").AsInt("state"), 1) << "nothing runs yet";
            activity->Call("unzipFromObbFile", {Self(activity), std::string(kArchive)});
            int state = 0;
            // At least four seconds in total; on timeout state stays 0 and fails both branches
            // below.
            for (int i = 0; i < 2000 && state == 0; ++i) {
                state = static_cast<int>(activity->Call("getUnzipState").AsInt("state"));
                if (state == 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            }
            activity->WaitForExtraction();
            // Neither the extract directory nor the journal may remain, after a failure as after a
            // success.
            EXPECT_FALSE(
                engine::PathExists(package.Root() + "/persistent/StreamingAssets.extract"));
            EXPECT_FALSE(
                engine::PathExists(package.Root() + "/persistent/StreamingAssets.journal"));
            if (c.finishes) {
                EXPECT_EQ(state, 1);
                EXPECT_EQ(activity->Call("getUnzipError").AsString("error"), "");
                // Gone, although the new archive has nothing at that path: the directory was
                // replaced, not merged into.
                EXPECT_FALSE(engine::PathExists(package.DataPath() + "old/keep.txt"));
                EXPECT_EQ(engine::ReadFileText(package.DataPath() + "lua/lua.vantrok").value(),
                          "script bundle bytes");
            } else {
                EXPECT_EQ(state, 2);
                EXPECT_THAT(activity->Call("getUnzipError").AsString("error"), HasSubstr("../x"));
                EXPECT_EQ(engine::ReadFileText(package.DataPath() + "old/keep.txt").value(),
                          "earlier");
                EXPECT_FALSE(engine::PathExists(package.DataPath() + "files.txt"));
            }
        }
    }
}

} // namespace
