#include <chrono>
#include <limits>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/files/file_util.h"
#include "engine/log.h"
#include "host/scripthost/util.h"
#include "host/services/android_plugins.h"
#include "host/services/services_bindings.h"
#include "script/lua_state.h"
#include "sdk/android/local_activity.h"
#include "sdk/android/local_notifications.h"
#include "tests/common/android_package.h"

namespace {

using host::AndroidPlugins;
using host::Platform;
using testing::HasSubstr;
using vantrok::test::AndroidPackage;
using vantrok::test::ZipEntries;

// The directory entry "lua/" counts as an entry, so a full extraction reports 3 and not 2. The
// bundle's text is also searched for in the raw archive by the damage test, so it has to appear
// there as plain bytes.
const ZipEntries kContent = {
    {"files.txt", "lua/lua.vantrok|0123\n"},
    {"lua/", ""},
    {"lua/lua.vantrok", "script bundle bytes"},
};

// The process as the host sees it on a device: the platform, the activity and the plug-in.
class AndroidPluginsTest : public testing::Test {
protected:
    void SetUp() override {
        // The flag is static and outlives a test. Left true by an earlier one, it would make
        // checkObbFile() answer without asking the activity, and the failure tests would see a
        // success.
        AndroidPlugins::obbFileCorrect = false;
        UsePlatform(Platform::Android);
        engine::Log::AddSink(m_log);
    }
    void TearDown() override {
        engine::Log::RemoveSink(m_log);
        sdk::LocalActivity::Uninstall();
        sdk::LocalNotificationPlugin::Uninstall();
    }

    void UsePlatform(Platform platform) { m_engine.App().platform = platform; }

    // The two paths come from the package and overwrite whatever the caller put in the settings,
    // so a test names only the device properties it cares about.
    std::shared_ptr<sdk::LocalActivity> Install(const AndroidPackage& package,
                                                sdk::ActivitySettings settings = {}) {
        settings.packagePath = package.PackagePath();
        settings.dataPath = package.DataPath();
        return sdk::LocalActivity::Install(std::move(settings));
    }

    std::shared_ptr<engine::MemoryLogSink> m_log = std::make_shared<engine::MemoryLogSink>();
    // Gives the plug-in its platform: UsePlatform writes into this engine's application settings,
    // so a test can change the platform after SetUp has chosen Android.
    engine::Engine m_engine;
};

TEST_F(AndroidPluginsTest, ReachesTheActivityByMethodName) {
    AndroidPackage package(kContent);
    auto activity =
        Install(package, {.deviceId = "0a:1b:2c:3d:4e:5f", .hasNotch = true, .notchHeight = 96});

    EXPECT_TRUE(AndroidPlugins::checkObbFile());
    EXPECT_EQ(AndroidPlugins::getVersionCode(), AndroidPackage::kVersionCode);
    // Text outside ASCII has to survive the way to the activity's clipboard and back unchanged.
    AndroidPlugins::copyString("好友码 7788");
    EXPECT_EQ(AndroidPlugins::getClipboardContent(), "好友码 7788");
    EXPECT_EQ(AndroidPlugins::getMacAddress(), "0a:1b:2c:3d:4e:5f");

    AndroidPlugins::detectNotchScreen();
    EXPECT_EQ(AndroidPlugins::getNotchHeight(), 96);
    EXPECT_TRUE(m_log->Contains("call detectNotchScreen from csharp"));
    EXPECT_TRUE(m_log->Contains("call getNotchHeight from csharp"));

    AndroidPlugins::showObbCheckErrorDialog("https://store.example/testing", "Error!",
                                            "Game data corrupted, please reinstall the game.",
                                            "Go to store");
    AndroidPlugins::showNewVersionDialog("https://store.example/app", "Update", "New version",
                                         "Update", "Later");
    // The activity records dialogs in call order, so index 0 is the archive error and index 1 the
    // new version. Checking a late argument of each call, the confirm and the cancel button, would
    // show arguments that were shifted or swapped.
    auto dialogs = activity->Dialogs();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].title, "Error!");
    EXPECT_EQ(dialogs[0].confirmButton, "Go to store");
    EXPECT_EQ(dialogs[1].cancelButton, "Later");
}

// Follows checkObbFile() through failure, repair and success. The order matters: after the first
// success the flag answers, and a later failure could no longer be seen.
TEST_F(AndroidPluginsTest, ArchiveCheckCachesOnlySuccess) {
    AndroidPackage package(kContent);
    // A damaged entry fails the check, and a failure is asked again on the next call.
    auto intact = engine::ReadFileBytes(package.ShippedArchivePath()).value();
    auto damaged = intact;
    std::string text(damaged.begin(), damaged.end());
    // Flipping the lowest bit turns the first "s" (0x73) into "r" (0x72). The archive keeps its
    // size and its entry names, so only a check that looks at the content can notice. The string
    // copy is there for its substring search, and its offsets match those of the byte vector.
    damaged[text.find("script bundle bytes")] ^= 0x01;
    ASSERT_TRUE(engine::WriteFileAtomic(package.ShippedArchivePath(), damaged).ok());
    auto activity = Install(package);

    EXPECT_FALSE(AndroidPlugins::checkObbFile());
    EXPECT_FALSE(AndroidPlugins::obbFileCorrect);
    // The same activity stays installed while the file beneath it is repaired, so the success that
    // follows shows that the earlier false was not remembered.
    ASSERT_TRUE(engine::WriteFileAtomic(package.ShippedArchivePath(), intact).ok());
    EXPECT_TRUE(AndroidPlugins::checkObbFile());

    // Once it has succeeded the activity is not asked again, even when it is gone.
    sdk::LocalActivity::Uninstall();
    // Asking a missing activity throws AndroidCallError, so a plain true here can only come from
    // the cached flag.
    EXPECT_TRUE(AndroidPlugins::checkObbFile());
}

TEST_F(AndroidPluginsTest, OffAndroidVersionCodeAndNotchAskNobody) {
    UsePlatform(Platform::Linux); // and no activity installed: any call would throw
    EXPECT_EQ(AndroidPlugins::getVersionCode(), 0);
    EXPECT_EQ(AndroidPlugins::getNotchHeight(), 0);
    // The log line is written even though the activity is not asked, so it does not depend on the
    // platform.
    EXPECT_TRUE(m_log->Contains("call getNotchHeight from csharp"));
}

TEST_F(AndroidPluginsTest, MissingActivityOrPluginSurfacesAtTheCaller) {
    EXPECT_THROW(AndroidPlugins::checkObbFile(), sdk::AndroidCallError);
    EXPECT_THROW(AndroidPlugins::getVersionCode(), sdk::AndroidCallError);
    EXPECT_THROW(AndroidPlugins::notificationMessage(1, 10, "t", "m", "s"), sdk::AndroidCallError);
    EXPECT_THROW(AndroidPlugins::clearNotification(1), sdk::AndroidCallError);

    // An activity that lacks a method fails the same way, naming the method.
    auto bare = std::make_shared<sdk::AndroidObject>("com.vantrok.demo.OldActivity");
    auto player = std::make_shared<sdk::AndroidObject>(std::string(sdk::kPlayerClassName));
    // The player class and its current activity both exist here, so the lookup gets past them and
    // fails only at the method, which the bare object does not have.
    player->SetField("currentActivity", sdk::AndroidValue(sdk::AndroidRef(bare)));
    sdk::AndroidClasses::Register(player);
    try {
        AndroidPlugins::getMacAddress();
        // Reached only when nothing was thrown. The try block replaces EXPECT_THROW because the
        // message has to be examined too.
        ADD_FAILURE() << "no error";
    } catch (const sdk::AndroidCallError& error) {
        EXPECT_THAT(error.what(), HasSubstr("'getDeviceMacAddress'"));
    }
}

TEST_F(AndroidPluginsTest, NotificationsScheduleWithTheirFixedFieldsAndCancel) {
    // The plug-in reads this variable through the captured reference, so assigning to it moves the
    // plug-in's time without any waiting.
    int64_t now = 0;
    auto plugin = sdk::LocalNotificationPlugin::Install([&] { return now; });

    AndroidPlugins::notificationMessage(5, 90, "Chest ready", "宝箱可以领取了", "chest_sound");
    AndroidPlugins::notificationMessage(6, 30, "Energy", "Full", "energy_sound");
    AndroidPlugins::clearNotification(6);

    auto pending = plugin->Pending();
    ASSERT_EQ(pending.size(), 1u);
    const sdk::LocalNotification& n = pending[0];
    EXPECT_EQ(n.id, 5);
    // The call takes seconds and the plug-in keeps milliseconds: 90 becomes 90'000.
    EXPECT_EQ(n.delayMs, 90'000);
    EXPECT_EQ(n.title, "Chest ready");
    EXPECT_EQ(n.message, "宝箱可以领取了");
    // Comparing the four channels as one list of ints reports them together on a failure. The
    // expected value is opaque black.
    EXPECT_EQ((std::vector<int>{n.backgroundColor.r, n.backgroundColor.g, n.backgroundColor.b,
                                n.backgroundColor.a}),
              (std::vector<int>{0, 0, 0, 255}));
    EXPECT_TRUE(n.sound && n.vibrate && n.lights);
    EXPECT_EQ(n.bigIcon, "");
    EXPECT_EQ(n.soundName, "chest_sound");
    EXPECT_EQ(n.channel, "default");
    EXPECT_TRUE(n.actions.empty());

    // Scheduled at 0 with a delay of 90'000, the notification is due at exactly this time, so
    // reaching the due time is enough to fire it. Number 6 would have been due at 30'000, so its
    // missing log line shows that the cancel worked.
    now = 90'000;
    ASSERT_EQ(plugin->FireDue().size(), 1u);
    EXPECT_TRUE(m_log->ContainsSubstring("Local notification 5 fired"));
    EXPECT_FALSE(m_log->ContainsSubstring("Local notification 6 fired"));
}

TEST_F(AndroidPluginsTest, ADelayBeyondTheClockNeverFires) {
    int64_t now = 1'000;
    auto plugin = sdk::LocalNotificationPlugin::Install([&] { return now; });
    // The two delays overflow at different steps. The first, 9'223'372'036'854'775 s, still fits
    // as milliseconds, 807 below the maximum, but adding the current time of 1'000 passes it. The
    // second already overflows when seconds are turned into milliseconds.
    const int64_t delays[] = {std::numeric_limits<int64_t>::max() / 1000,
                              std::numeric_limits<int64_t>::max()};
    for (int64_t delay : delays) {
        AndroidPlugins::notificationMessage(1, delay, "t", "m", "s");
        // The second round uses id 1 again while the first notification is still pending, so a
        // count of 1 also shows that a repeated id replaces the earlier entry.
        ASSERT_EQ(plugin->Pending().size(), 1u) << delay;
        // A due time that had wrapped round would be negative and fire now. One that stops at the
        // maximum is still 1 ms away.
        now = std::numeric_limits<int64_t>::max() - 1;
        EXPECT_TRUE(plugin->FireDue().empty()) << delay;
        // Back to the starting time, so the second delay is scheduled from 1'000 as well and the
        // last check does not run at the end of the clock.
        now = 1'000;
    }
    // A delay in the past fires at once.
    AndroidPlugins::notificationMessage(2, std::numeric_limits<int64_t>::min(), "t", "m", "s");
    // Only number 2 is due. Number 1 is still pending from the loop and must not be counted here.
    EXPECT_EQ(plugin->FireDue().size(), 1u);
}

// The host polls the count once per frame while the activity extracts on its own thread.
class ThreadedAndroidPlugins : public AndroidPluginsTest {};

TEST_F(ThreadedAndroidPlugins, ExtractionIsPolledToTheEntryCount) {
    AndroidPackage package(kContent);
    auto activity = Install(package);

    AndroidPlugins::unZipFile("StreamingAssets.zip");
    EXPECT_TRUE(m_log->Contains("SplitObb = true"));
    int count = 0;
    // The limit of 2000 rounds at 5 ms each ends the test after about ten seconds if the count
    // never arrives, and the check below then fails instead of the loop hanging.
    for (int frame = 0; frame < 2000 && count < static_cast<int>(kContent.size()); ++frame) {
        count = AndroidPlugins::getZipedFileNum();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(count, static_cast<int>(kContent.size()));
    // The extraction thread has to be finished before its output is read. The count is only a
    // progress figure polled from outside.
    activity->WaitForExtraction();
    EXPECT_EQ(engine::ReadFileText(package.DataPath() + "lua/lua.vantrok").value(),
              "script bundle bytes");
}

TEST_F(AndroidPluginsTest, ScriptsCallEveryMemberByName) {
    script::Bindings bindings;
    // The state is constructed from the bindings, so the services have to be in them first.
    host::BindServices(bindings);
    script::LuaState lua(bindings);
    AndroidPackage package(kContent);
    auto activity = Install(package, {.deviceId = "id-1", .hasNotch = true, .notchHeight = 40});
    auto plugin = sdk::LocalNotificationPlugin::Install([] { return int64_t{0}; });

    // The script's own asserts need the flag to start as false, which SetUp ensures. The last
    // pcall passes a number where a string is expected, and the binding must refuse it rather than
    // convert it as Lua's own string functions would.
    auto results = lua.DoString(R"(
        local P = AndroidPlugins
        assert(P.obbFileCorrect == false)
        assert(P.checkObbFile() == true and P.obbFileCorrect == true)
        P.copyString("复制")
        P.detectNotchScreen()
        P.showObbCheckErrorDialog("u", "Error!", "c", "Go to store")
        P.showNewVersionDialog("u", "t", "c", "ok", "cancel")
        P.notificationMessage(9, 60, "t", "m", "s")
        P.notificationMessage(10, 60, "t", "m", "s")
        P.clearNotification(10)
        P.unZipFile("StreamingAssets.zip")
        assert(type(P.getZipedFileNum()) == "number")
        local ok, err = pcall(P.copyString, 5)
        return P.getVersionCode(), P.getClipboardContent(), P.getMacAddress(), P.getNotchHeight(),
               ok, tostring(err)
    )");
    // The script started an extraction and did not wait for it, so the test does so before it goes
    // on to remove the activity.
    activity->WaitForExtraction();
    ASSERT_EQ(results.size(), 6u);
    EXPECT_EQ(results[0].AsNumber(), AndroidPackage::kVersionCode);
    // The refused copyString(5) ran before this value was read, so the text also shows that the
    // bad call left the clipboard alone.
    EXPECT_EQ(results[1].AsString(), "复制");
    EXPECT_EQ(results[2].AsString(), "id-1");
    EXPECT_EQ(results[3].AsNumber(), 40);
    EXPECT_FALSE(results[4].AsBoolean()) << "a bad argument is a script error";
    EXPECT_THAT(results[5].AsString(), HasSubstr("copyString"));
    EXPECT_EQ(activity->Dialogs().size(), 2u);
    // Notifications 9 and 10 were scheduled and 10 was cleared, which leaves one, with its 60
    // seconds kept as 60'000 ms.
    ASSERT_EQ(plugin->Pending().size(), 1u);
    EXPECT_EQ(plugin->Pending()[0].delayMs, 60'000);

    // With no activity the Android-call error reaches the script as a script error.
    sdk::LocalActivity::Uninstall();
    auto failed = lua.DoString("return pcall(AndroidPlugins.getMacAddress)");
    // pcall gives false and then the message, so the error text is the second value.
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_THAT(failed[1].AsString(), HasSubstr("Failed to find class"));
}

} // namespace
