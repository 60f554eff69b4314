/*
 * Checks the notification plugin against a clock the test moves by hand, then the process-wide
 * install. Schedule stores a notification under its id, Pending lists those still waiting, and
 * FireDue returns and removes those whose time has come. Time passes only when a test changes now,
 * so no test sleeps.
 */
#include <gtest/gtest.h>

#include "engine/log.h"
#include "sdk/android/local_notifications.h"

namespace {

using sdk::LocalNotification;
using sdk::LocalNotificationPlugin;

std::vector<int> Ids(const std::vector<LocalNotification>& notifications) {
    std::vector<int> ids;
    for (const auto& n : notifications) {
        ids.push_back(n.id);
    }
    return ids;
}

TEST(LocalNotifications, KeepEveryFieldAndFireInTimeOrder) {
    auto sink = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scoped(sink);
    int64_t now = 1'000'000;
    // now is captured by reference, so later changes to it move the plugin's clock.
    LocalNotificationPlugin plugin([&] { return now; });

    plugin.Schedule({.id = 2,
                     .delayMs = 60'000,
                     .title = "Energy full",
                     .message = "体力已满",
                     .soundName = "chime",
                     .actions = {{"open", "Open"}}});
    plugin.Schedule({.id = 1, .delayMs = 5'000, .title = "Chest", .message = "Ready"});
    EXPECT_TRUE(
        sink->Contains("Local notification 2 scheduled in 60000 ms: 'Energy full' - '体力已满'"));

    // Order follows the due time, not the order of the calls: 2 was scheduled first but is due 55
    // seconds after 1.
    auto pending = plugin.Pending();
    ASSERT_EQ(Ids(pending), (std::vector<int>{1, 2}));
    const auto& energy = pending[1];
    EXPECT_EQ(energy.soundName, "chime");
    EXPECT_EQ(energy.channel, "default");
    EXPECT_EQ(energy.backgroundColor.a, 255);
    EXPECT_TRUE(energy.sound && energy.vibrate && energy.lights);
    ASSERT_EQ(energy.actions.size(), 1u);
    EXPECT_EQ(energy.actions[0].title, "Open");

    // Notification 1 is due at 1,005,000: one millisecond earlier nothing fires, at the exact time
    // it does.
    now += 4'999;
    EXPECT_TRUE(plugin.FireDue().empty());
    now += 1;
    EXPECT_EQ(Ids(plugin.FireDue()), (std::vector<int>{1}));
    EXPECT_TRUE(plugin.FireDue().empty()) << "fires once";
    // Jumps to 1,605,000, well past the due time of 1,060,000; a late check still fires the
    // notification.
    now += 10 * 60'000;
    EXPECT_EQ(Ids(plugin.FireDue()), (std::vector<int>{2}));
    EXPECT_TRUE(sink->Contains("Local notification 2 fired on channel 'default': 'Energy full' - "
                               "'体力已满' (sound 'chime')"));
    EXPECT_TRUE(plugin.Pending().empty());
}

TEST(LocalNotifications, CancelAndRescheduleById) {
    auto sink = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scoped(sink);
    int64_t now = 0;
    LocalNotificationPlugin plugin([&] { return now; });

    plugin.Schedule({.id = 7, .delayMs = 1'000, .title = "old"});
    // The same id replaces the entry, so two remain after the next call, not three, and 7 is now
    // due at 3,000.
    plugin.Schedule({.id = 7, .delayMs = 3'000, .title = "new"});
    plugin.Schedule({.id = 8, .delayMs = 1'000, .title = "other"});
    ASSERT_EQ(plugin.Pending().size(), 2u);
    EXPECT_EQ(plugin.Pending()[0].title, "new");

    EXPECT_TRUE(plugin.Cancel(8));
    EXPECT_FALSE(plugin.Cancel(8));
    EXPECT_TRUE(sink->Contains("Local notification 8 cancelled"));
    now = 2'000;
    EXPECT_TRUE(plugin.FireDue().empty()) << "the replaced time no longer counts";
    now = 3'000;
    auto fired = plugin.FireDue();
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].title, "new");
    EXPECT_FALSE(sink->ContainsSubstring("notification 8 fired"));
}

TEST(LocalNotifications, InstallReplacesTheProcessPlugin) {
    // Needs a process with no plugin installed, so a test that leaves one behind makes this fail.
    EXPECT_EQ(LocalNotificationPlugin::Current(), nullptr);
    auto first = LocalNotificationPlugin::Install();
    auto second = LocalNotificationPlugin::Install();
    EXPECT_EQ(LocalNotificationPlugin::Current(), second);
    LocalNotificationPlugin::Uninstall();
    EXPECT_EQ(LocalNotificationPlugin::Current(), nullptr);
}

} // namespace
