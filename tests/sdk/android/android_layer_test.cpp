/*
 * Builds an engine over a test package, installs the Android layer on it for one scope, and checks
 * what the layer publishes and what is gone afterwards. The engine outlives the layer, and
 * stepping it is what makes scheduled notifications fire.
 */
#include <gtest/gtest.h>

#include "engine/log.h"
#include "sdk/android/android_layer.h"
#include "tests/common/android_package.h"

namespace {

using vantrok::test::AndroidPackage;

TEST(AndroidLayer, InstallsForTheEngineAndFiresNotificationsOnItsFrames) {
    auto sink = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scoped(sink);
    AndroidPackage package(vantrok::test::ZipEntries{{"files.txt", "x"}});
    engine::EngineDef def;
    def.fixedFrameTime = 0.25;
    def.app.dataPath = package.PackagePath();
    def.app.persistentDataPath = package.Root() + "/persistent";
    engine::Engine engine(def);
    {
        sdk::AndroidLayer layer(engine);
        EXPECT_EQ(layer.Activity().Settings().dataPath, package.DataPath());
        EXPECT_EQ(layer.Activity().PackageName(), AndroidPackage::kIdentifier);
        auto player = sdk::AndroidClasses::Find(sdk::kPlayerClassName);
        EXPECT_EQ(player->Get("currentActivity").AsObject("activity").get(), &layer.Activity());

        sdk::LocalNotificationPlugin::Current()->Schedule(
            {.id = 3, .delayMs = 1'000, .title = "Ready", .message = "Come back"});
        // Frames are 0.25 s, so three steps reach 750 ms and the 1000 ms delay falls due on the
        // fourth.
        for (int frame = 0; frame < 3; ++frame) {
            engine.Step();
        }
        EXPECT_FALSE(sink->ContainsSubstring("Local notification 3 fired"));
        engine.Step();
        EXPECT_TRUE(sink->ContainsSubstring("Local notification 3 fired"));
    }
    // Leaving the scope destroyed the layer, which must have withdrawn both the plugin and the
    // player class.
    EXPECT_EQ(sdk::LocalNotificationPlugin::Current(), nullptr);
    EXPECT_THROW(sdk::AndroidClasses::Find(sdk::kPlayerClassName), sdk::AndroidCallError);
    engine.Step(); // the frame system is gone with the layer
}

} // namespace
