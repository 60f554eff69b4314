/*
 * Drives a launch through the check that compares the installed package's version with a JSON
 * record from an update server, then watches whether the scripts start or a dialog appears. The
 * fixture's tests share one content server and keep their records apart by site name, while the
 * plain tests cover time-outs, startup, record parsing and platform names. Set-up order matters in
 * the launch tests: a log sink, where used, comes before the rig, and the view's flags and the
 * data files come before the routine is started. The routine then moves on only as the test runs
 * frames.
 */
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/application.h"
#include "engine/core/engine.h"
#include "engine/files/file_util.h"
#include "engine/log.h"
#include "host/core/app_const.h"
#include "tests/common/silent_tcp_server.h"
#include "tests/host/launch/launch_fixture.h"

namespace {

using vantrok::test::ContentServer;
using vantrok::test::LaunchRig;
using vantrok::test::RigOptions;
using vantrok::test::WriteTree;

class PackageVersionCheckTest : public testing::Test {
protected:
    // One server serves the whole suite, so a record written by one test is still there for the
    // next. Tests must therefore pick site names that do not clash.
    static void SetUpTestSuite() { s_server = new ContentServer(); }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }

    // An install whose content is already extracted and whose hot update goes straight to the
    // scripts, so that reaching the scripts shows that the extraction check ran.
    static RigOptions Options(const std::string& site, const std::string& packageVersion) {
        RigOptions options;
        options.packageVersion = packageVersion;
        options.caFile = s_server->CaFile();
        // The URL stops at the site; the check appends /patch/windows/appversion.json itself.
        options.updateUrl = s_server->Url("/" + site);
        return options;
    }
    // Puts the record where the check will look: site "record-0" becomes
    // record-0/patch/windows/appversion.json under the server's root, matching the URL built from
    // Options. It must return void because the ASSERT macros leave the function with a plain
    // return.
    static void Serve(const std::string& site, const std::string& record) {
        const std::string dir = fmt::format("{}/{}/patch/windows", s_server->Root(), site);
        ASSERT_TRUE(engine::CreateDirectories(dir).ok());
        ASSERT_TRUE(engine::WriteFileAtomic(dir + "/appversion.json", record).ok());
    }
    // Call this after the rig is built, which supplies the data path, and before the routine
    // starts, so that the flag and both marker files are in place when the launch looks for them.
    static void Installed(LaunchRig& rig) {
        rig.view.disableHotFix = true;
        WriteTree(rig.DataPath(), {{"unziped.txt", ""}, {"files.txt", ""}});
    }

    static ContentServer* s_server;
};

ContentServer* PackageVersionCheckTest::s_server = nullptr;

TEST_F(PackageVersionCheckTest, TheRecordDecidesWhetherTheLaunchGoesOn) {
    struct Case {
        const char* label;
        const char* packageVersion;
        const char* version;
        const char* forceupdate;
        int buttons; // of the newer-package dialog; 0 for none
    };
    // The force flag matters only when the versions differ: equal versions give no dialog with
    // either value. The last row shows that versions are compared as exact text, since "rc"
    // against "RC" already counts as a different package.
    const std::vector<Case> cases = {
        {"same version, forced", "1.0.0", "1.0.0", "1", 0},
        {"same version, optional", "1.0.0", "1.0.0", "0", 0},
        {"newer, optional", "1.0.0", "1.1.0", "0", 2},
        {"newer, forced", "1.0.0", "1.1.0", "1", 1},
        {"letter case differs", "1.0.0-rc", "1.0.0-RC", "0", 2},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh directory per case, record-0 to record-4, keeps a case from reading the record
        // of the one before.
        const std::string site = fmt::format("record-{}", index++);
        const std::string store = "https://store.example/app/" + site;
        // Doubled braces are fmt's escape for literal ones, so only the three single pairs are
        // filled in.
        Serve(site, fmt::format(R"({{"url": "{}", "version": "{}", "forceupdate": "{}"}})", store,
                                c.version, c.forceupdate));
        auto log = std::make_shared<engine::MemoryLogSink>();
        engine::ScopedLogSink scoped(log);
        LaunchRig rig(Options(site, c.packageVersion));
        Installed(rig);
        rig.view.StartRoutine(rig.stages.CheckPackageVersion());
        // Waiting for either outcome lets a wrong one fail at the checks below, with the case's
        // label, instead of running into the wait's limit.
        ASSERT_TRUE(rig.RunUntil([&] { return rig.view.scriptsStarted || rig.view.dialogVisible; }))
            << testing::PrintToString(log->Lines());
        // The store address is taken from the record even when the versions match and no dialog
        // needs it.
        EXPECT_EQ(rig.stages.storeUrl, store);
        EXPECT_TRUE(
            log->Contains(fmt::format("checkversion file url = {}/patch/windows/appversion.json",
                                      s_server->Url("/" + site))));
        if (c.buttons == 0) {
            EXPECT_TRUE(rig.view.scriptsStarted);
            EXPECT_TRUE(rig.view.dialogs.empty());
            continue;
        }
        ASSERT_EQ(rig.view.dialogs.size(), 1u);
        const auto& dialog = rig.view.dialogs[0];
        EXPECT_EQ(dialog.content, "<ui_tyxx_tips1891>");
        EXPECT_EQ(dialog.btn1, "<ui_tyxx_button1918>");
        EXPECT_EQ(dialog.btn2, c.buttons == 2 ? "<ui_tyxx_tips1893>" : "");
        EXPECT_TRUE(log->Contains(fmt::format("jsonParse.content = {}", c.version)));
        EXPECT_TRUE(log->Contains(fmt::format("Application.version = {}", c.packageVersion)));
        rig.view.Tap(1);
        // The list must hold this case's address alone, although earlier cases tapped the button
        // too, so it has to start empty for each rig.
        EXPECT_EQ(engine::Application::OpenedURLs(), std::vector<std::string>{store});
        // Opening the store does not answer the dialog: the launch stays held until the second
        // button, if there is one, is tapped.
        EXPECT_TRUE(rig.view.dialogVisible);
        if (c.buttons == 2) {
            rig.view.Tap(2);
            EXPECT_FALSE(rig.view.dialogVisible);
            ASSERT_TRUE(rig.RunUntil([&] { return rig.view.scriptsStarted; }));
        } else {
            // A forced update has no way past the dialog, so ten more frames must not bring the
            // scripts up.
            rig.Frames(10);
            EXPECT_FALSE(rig.view.scriptsStarted);
        }
    }
}

TEST_F(PackageVersionCheckTest, AnAnswerThatIsNoRecordEndsTheLaunch) {
    for (const char* body : {"", "version 1.0.0", "{\"url\": [1, 2"}) {
        SCOPED_TRACE(body);
        // The body's length names the site: 0 for the empty body and 13 for both others. The third
        // case thus writes its record to the second's path, which works because each case writes
        // before its own rig starts.
        const std::string site = fmt::format("norecord-{}", std::string(body).size());
        Serve(site, body);
        auto log = std::make_shared<engine::MemoryLogSink>();
        engine::ScopedLogSink scoped(log);
        LaunchRig rig(Options(site, "1.0.0"));
        Installed(rig);
        rig.view.StartRoutine(rig.stages.CheckPackageVersion());
        // Either message ends the wait; the test does not fix which body leads to which.
        ASSERT_TRUE(rig.RunUntil([&] {
            return log->Contains("app version check error!") ||
                   log->ContainsSubstring("Failed to parse the package version record");
        }));
        // The message alone does not prove that the launch stopped, so a few more frames give the
        // scripts or a dialog the chance to appear.
        rig.Frames(5);
        EXPECT_FALSE(rig.view.scriptsStarted);
        EXPECT_TRUE(rig.view.dialogs.empty());
    }
}

TEST_F(PackageVersionCheckTest, ThreeFailuresInARowShowTheFailureDialog) {
    auto log = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scoped(log);
    LaunchRig rig(Options("nothing-here", "1.0.0"));
    Installed(rig);
    rig.view.StartRoutine(rig.stages.CheckPackageVersion());
    ASSERT_TRUE(rig.RunUntil([&] { return rig.view.dialogVisible; }));
    // The address is logged once per attempt, so a count of 3 means two retries after the first
    // failure.
    EXPECT_EQ(log->Count(fmt::format("checkversion file url = {}/patch/windows/appversion.json",
                                     s_server->Url("/nothing-here"))),
              3u);
    ASSERT_EQ(rig.view.dialogs.size(), 1u);
    EXPECT_EQ(rig.view.dialogs[0].content, "<ui_tyxx_tips1900>");
    EXPECT_EQ(rig.view.dialogs[0].btn1, "<ui_tyxx_tips1892>");
    EXPECT_EQ(rig.view.dialogs[0].btn2, "");
    // The attempt counter is back at zero by the time the dialog shows, so a later check would
    // start with its full number of tries.
    EXPECT_EQ(rig.stages.tryConnectTimes, 0);
    rig.view.Tap(1);
    EXPECT_EQ(rig.view.reloads, 1);
    EXPECT_FALSE(rig.view.scriptsStarted);
}

TEST(PackageVersionCheck, AServerThatNeverAnswersTimesOutThreeTimes) {
    vantrok::test::SilentTcpServer silent;
    auto log = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scoped(log);
    RigOptions options;
    // Frame time, not the wall clock: the peer never answers, so nothing waits for it.
    options.fixedFrameTime = 0.1;
    options.updateUrl = fmt::format("https://127.0.0.1:{}", silent.Port());
    LaunchRig rig(options);
    rig.view.StartRoutine(rig.stages.CheckPackageVersion());
    ASSERT_TRUE(rig.RunUntil([&] { return rig.view.dialogVisible; }, 60));
    EXPECT_EQ(log->Count("超时le "), 3u);
    // Each attempt opens a connection of its own instead of reusing the one that timed out.
    EXPECT_EQ(silent.Accepted(), 3);
    // Three waits of just over 5 seconds of frame time each.
    const double elapsed = rig.engine->clock().time;
    EXPECT_GT(elapsed, 15.0);
    // At 0.1 seconds a frame, 15 seconds are 150 frames; the upper limit leaves 15 more for
    // overshoot and the steps between attempts.
    EXPECT_LT(elapsed, 16.5);
    EXPECT_EQ(rig.view.dialogs.size(), 1u);
    EXPECT_EQ(rig.view.dialogs[0].content, "<ui_tyxx_tips1900>");
}

TEST(PackageVersionCheck, InitFixesThePackageVersionOneSecondLater) {
    RigOptions options;
    options.fixedFrameTime = 0.1;
    options.packageVersion = "2.3.4";
    options.shipped = {{"files.txt", "files"}};
    LaunchRig rig(options);
    // The version is static and outlives a rig, so a value left by an earlier test would spoil the
    // check for an empty one below.
    host::AppConst::version.clear();
    rig.view.disableHotFix = true;
    rig.view.StartRoutine(rig.stages.Init());
    // Nine frames make 0.9 seconds, just short of the one-second delay.
    rig.Frames(9);
    EXPECT_EQ(host::AppConst::version, "");
    ASSERT_TRUE(rig.RunUntil([&] { return rig.view.scriptsStarted; }));
    EXPECT_EQ(host::AppConst::version, "2.3.4");
    EXPECT_TRUE(rig.view.keptAcrossLoads);
    EXPECT_EQ(engine::Application::targetFrameRate(), 60);
    EXPECT_EQ(engine::Screen::sleepTimeout(), engine::SleepTimeout::NeverSleep);
    // Hot fixes off: the extraction check ran without asking the server.
    EXPECT_TRUE(engine::PathExists(rig.DataPath() + "unziped.txt"));
}

TEST(PackageVersionCheck, RecordFieldsAreReadByName) {
    auto record = host::NewVersionJsonParse::CreateFromJSON(
        R"({"forceupdate": "1", "extra": 3, "version": "1.2", "url": "u"})");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->url, "u");
    EXPECT_EQ(record->version, "1.2");
    EXPECT_EQ(record->forceupdate, "1");
    // A field of the wrong type reads as empty and a missing one is accepted, so neither rejects
    // the record. A top-level value that is not an object does, as the array below shows.
    auto partial = host::NewVersionJsonParse::CreateFromJSON(R"({"url": "u", "version": 2})");
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->version, "");
    EXPECT_FALSE(host::NewVersionJsonParse::CreateFromJSON("[1]"));
}

TEST(PackageVersionCheck, PlatformNames) {
    const std::vector<std::pair<host::Platform, const char*>> cases = {
        {host::Platform::Android, "android"},  {host::Platform::Ios, "macosx"},
        {host::Platform::OsxEditor, "macosx"}, {host::Platform::WindowsEditor, "windows"},
        {host::Platform::Linux, "unknown"},
    };
    for (auto [platform, name] : cases) {
        engine::EngineDef def;
        def.app.platform = platform;
        // GetPlatform takes no argument and answers for the running engine, so each case builds
        // its own, which is gone before the next one starts.
        engine::Engine running(def);
        EXPECT_EQ(host::GetPlatform(), name);
    }
}

} // namespace
