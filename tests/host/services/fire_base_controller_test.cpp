// Push messages: the dependency check continues on the messaging thread, which registers,
// subscribes and logs, while the token reaches the stored setting on the main thread only.
// These run under ThreadSanitizer too.

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/game_object.h"
#include "engine/core/player_prefs.h"
#include "host/services/fire_base_controller.h"
#include "sdk/push/push_messaging.h"
#include "tests/host/services/services_world.h"

namespace {

using host::FireBaseController;
using testing::ElementsAre;
using vantrok::test::ServicesWorld;

// Holds a world whose dependency check succeeds and whose push service delivers two tokens, one
// after the start and one at 0.1 s. Tests that need another scenario build their own world
// instead.
class ThreadedFireBaseController : public testing::Test {
protected:
    void SetUp() override {
        world.engine.Scenes().RegisterBuiltIn("main",
                                              [](auto&) { return engine::Status::Success(); });
        // A scene has to be loaded before the test creates its game object. An empty one is
        // enough.
        ASSERT_TRUE(world.engine.Scenes().LoadScene("main").ok());
    }

    FireBaseController* Create() {
        return engine::GameObject::Create("FireBaseController")->AddComponent<FireBaseController>();
    }

    // Until the log has the line; the messaging thread writes it.
    bool WaitForLine(const std::string& line) {
        for (int i = 0; i < 200 && !world.log->Contains(line); ++i) {
            world.services.MessagingThread().Drain();
            world.Frames(1);
        }
        return world.log->Contains(line);
    }

    // The thread field of every push entry named `name`.
    std::vector<std::string> ThreadsOf(std::string_view name) {
        std::vector<std::string> threads;
        for (const auto& entry : world.services.Events().Entries(sdk::service::kPush)) {
            if (entry.value("call", "") == name || entry.value("callback", "") == name) {
                threads.push_back(entry["args"]["thread"]);
            }
        }
        return threads;
    }

    static sdk::ServicesScenario Scenario(sdk::DependencyStatus status) {
        sdk::ServicesScenario scenario;
        scenario.push.dependencies = status;
        scenario.push.token = "first-token";
        scenario.push.events.push_back({.at = 0.1, .token = "second-token"});
        return scenario;
    }

    ServicesWorld world{Scenario(sdk::DependencyStatus::Available)};
};

TEST_F(ThreadedFireBaseController,
       TheCheckContinuesOnTheMessagingThreadAndTheTokenIsStoredOnTheMain) {
    // The setting may remain from an earlier run, and the check that it is still absent after the
    // token's arrival would then fail.
    engine::PlayerPrefs::DeleteKey(FireBaseController::kTokenSetting);
    Create();
    // The messaging thread may already have logged after these; only the order here is fixed.
    const auto lines = world.LinesFrom();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_THAT(std::vector(lines.begin(), lines.begin() + 2),
                ElementsAre("FireBaseController created", "firebasecontroller init!"));
    // Waits for the continuation of the dependency check. The flag and the status are written
    // there, so reading them earlier would race with the messaging thread.
    world.services.MessagingThread().Drain();
    EXPECT_TRUE(FireBaseController::inited);
    EXPECT_EQ(FireBaseController::dependencyStatus, sdk::DependencyStatus::Available);
    // The check is requested by the thread that created the component, and what follows from its
    // result runs on the messaging thread, the registration of both handlers included.
    EXPECT_THAT(ThreadsOf("CheckAndFixDependenciesAsync"), ElementsAre("caller"));
    EXPECT_THAT(ThreadsOf("DependencyCheck"), ElementsAre("messaging"));
    EXPECT_THAT(ThreadsOf("AddTokenReceived"), ElementsAre("messaging"));
    EXPECT_THAT(ThreadsOf("AddMessageReceived"), ElementsAre("messaging"));
    EXPECT_NE(sdk::PushMessaging::MessagingThreadId(), std::this_thread::get_id());

    // The token has come on the messaging thread; the setting waits for the main thread.
    world.services.MessagingThread().Drain();
    ASSERT_TRUE(world.log->Contains("Received Registration Token: first-token"));
    // The token has been logged but no frame has run since, so a key found here would mean that
    // the messaging thread had written the setting itself.
    EXPECT_FALSE(engine::PlayerPrefs::HasKey(FireBaseController::kTokenSetting));
    // One frame on the main thread is enough to pick up the waiting token and store it.
    world.Frames(1);
    EXPECT_EQ(engine::PlayerPrefs::GetString(FireBaseController::kTokenSetting), "first-token");

    // A token that arrives again: the newer one is stored and the topic subscribed again.
    ASSERT_TRUE(WaitForLine("Received Registration Token: second-token"));
    // The log line comes from the messaging thread and does not prove that the main thread has
    // stored the token yet, so one more frame follows.
    world.Frames(1);
    EXPECT_EQ(engine::PlayerPrefs::GetString(FireBaseController::kTokenSetting), "second-token");
    // There are three subscriptions by the time the second token has been handled, none of them
    // made on the main thread.
    EXPECT_THAT(ThreadsOf("Subscribe"), ElementsAre("messaging", "messaging", "messaging"));
    EXPECT_THAT(world.LinesFrom("Firebase Messaging Initialized"),
                ElementsAre("Firebase Messaging Initialized",
                            "Received Registration Token: first-token",
                            "Received Registration Token: second-token"));
}

TEST_F(ThreadedFireBaseController, OneStartsPerProcessAndItsHandlersGoWithIt) {
    // The references keep hold of both objects, so the test can choose which one to destroy first.
    engine::Ref<engine::GameObject> first(Create()->gameObject());
    engine::Ref<engine::GameObject> second(Create()->gameObject());
    world.services.MessagingThread().Drain();
    EXPECT_EQ(world.log->Count("FireBaseController created"), 2u);
    // Both components log their creation, but only the first goes on to initialize, so the
    // dependency check is requested once.
    EXPECT_EQ(world.log->Count("firebasecontroller init!"), 1u);
    EXPECT_EQ(ThreadsOf("CheckAndFixDependenciesAsync").size(), 1u);

    // The copy goes first, while the registered component is still alive. If it removed handlers
    // here, it would cut off messages meant for the first one.
    engine::Object::DestroyImmediate(second.Get());
    EXPECT_TRUE(ThreadsOf("RemoveTokenReceived").empty()) << "the copy registered nothing";
    engine::Object::DestroyImmediate(first.Get());
    // The handlers were added on the messaging thread but are removed by the thread that destroys
    // the object, before the component they belong to is gone.
    EXPECT_THAT(ThreadsOf("RemoveTokenReceived"), ElementsAre("caller"));
    EXPECT_THAT(ThreadsOf("RemoveMessageReceived"), ElementsAre("caller"));
}

TEST(ThreadedFireBaseDependencies, UnavailableDependenciesLeaveMessagingOff) {
    sdk::ServicesScenario scenario;
    scenario.push.dependencies = sdk::DependencyStatus::UnavailableUpdateRequired;
    ServicesWorld world(scenario);
    world.engine.Scenes().RegisterBuiltIn("main", [](auto&) { return engine::Status::Success(); });
    ASSERT_TRUE(world.engine.Scenes().LoadScene("main").ok());
    // The status starts as a failure, so code that reads it before the check has answered does not
    // take the dependencies for available.
    EXPECT_EQ(FireBaseController::dependencyStatus, sdk::DependencyStatus::UnavailableOther)
        << "before the check";
    engine::GameObject::Create("FireBaseController")->AddComponent<FireBaseController>();
    world.services.MessagingThread().Drain();
    // The extra frames give a wrongly started registration time to show up before the events are
    // compared.
    world.Frames(10);
    auto entries = world.log->Entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().level, engine::LogLevel::Warning);
    EXPECT_EQ(entries.back().text,
              "Could not resolve all Firebase dependencies: UnavailableUpdateRequired");
    EXPECT_FALSE(FireBaseController::inited);
    EXPECT_EQ(FireBaseController::dependencyStatus,
              sdk::DependencyStatus::UnavailableUpdateRequired);
    // The list ends with the check's answer: no handler is added and no topic subscribed when the
    // dependencies are unavailable.
    EXPECT_THAT(world.EventNames(sdk::service::kPush),
                ElementsAre("call:CheckAndFixDependenciesAsync", "callback:DependencyCheck"));
}

TEST(ThreadedFireBaseMessages, EveryPartOfAMessageIsLoggedOnItsLine) {
    sdk::ServicesScenario scenario;
    // Without a token, no token line can land between the messages, so the log from the first
    // message on can be compared exactly.
    scenario.push.token.clear();
    scenario.push.events = {
        {.at = 0.05,
         .message = sdk::PushMessage{.from = "/topics/Tarnwicket",
                                     .link = "https://quorvane.example/festival",
                                     .notification = sdk::PushNotification{"Festival", "Today"},
                                     .data = {{"event", "festival"}, {"day", "1"}}}},
        {.at = 0.1, .message = sdk::PushMessage{}},
    };
    ServicesWorld world(scenario);
    world.engine.Scenes().RegisterBuiltIn("main", [](auto&) { return engine::Status::Success(); });
    ASSERT_TRUE(world.engine.Scenes().LoadScene("main").ok());
    engine::GameObject::Create("FireBaseController")->AddComponent<FireBaseController>();
    // Messages come due as the frames advance and are logged on the messaging thread, so the loop
    // does both until two have been seen. After 100 rounds it gives up and the comparison reports
    // what is missing.
    for (int i = 0; i < 100 && world.log->Count("Received a new message") < 2; ++i) {
        world.services.MessagingThread().Drain();
        world.Frames(1);
    }
    // Parts are logged in a fixed order, with the data pairs indented below their heading. The
    // second message has no parts, so it adds its first line only, without empty titles or a bare
    // "data:".
    EXPECT_THAT(world.LinesFrom("Received a new message"),
                ElementsAre("Received a new message", "title: Festival", "body: Today",
                            "from: /topics/Tarnwicket", "link: https://quorvane.example/festival",
                            "data:", "  event: festival", "  day: 1", "Received a new message"));
}

} // namespace
