// The Facebook bridge through scripts: Cstolua.FBController's calls reaching the Facebook
// stand-in, the log lines, the login results and the friends page.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/services/fb_controller.h"
#include "sdk/facebook/facebook_client.h"
#include "tests/host/services/services_world.h"

namespace {

using testing::ElementsAre;
using vantrok::test::ServicesWorld;

// Scripts the login results a world will hand out and how many frames the initialization takes.
// More frames leave more time for calls to queue up behind it.
sdk::ServicesScenario LoginsOf(std::vector<sdk::FacebookLogin> logins, int initFrames = 1) {
    sdk::ServicesScenario scenario;
    scenario.facebook.logins = std::move(logins);
    scenario.facebook.initFrames = initFrames;
    return scenario;
}

// Passes the result text through as given, which lets a test supply a reply with missing fields or
// one that is not JSON.
sdk::FacebookLogin Raw(std::string raw) {
    return {.result = sdk::FacebookLogin::Result::Raw, .raw = std::move(raw)};
}

TEST(FacebookBridge, EveryCallInitializesOnDemandAndTheWaitingActionsRunInOrder) {
    // Initialization takes three frames, so all three script calls are made while it is still
    // pending.
    ServicesWorld world(LoginsOf({{.userId = "4242"}}, /*initFrames=*/3));
    world.lua.DoString(R"(
        ids = {}
        Cstolua.FBController.logAppEvent("first", 1)
        Cstolua.FBController.login(function(id) ids[#ids + 1] = id end)
        Cstolua.FBController.LogPurchase(0.99, "USD", "com.quorvane.gems_10")
    )");
    // Two frames are one short of the initialization, so the actions must still be waiting and
    // only the single Init may have been recorded.
    world.Frames(2);
    EXPECT_THAT(world.EventNames(sdk::service::kFacebook), ElementsAre("call:Init"))
        << "one initialization for the three calls";
    ASSERT_TRUE(world.StepUntil([&] { return world.log->Contains("fb_id = 4242"); }));
    world.Frames(1);
    // The waiting actions run in the order of their calls, and an activation precedes each of the
    // three. The login's result comes last because it arrives after its request, by which time the
    // purchase has already been sent.
    EXPECT_THAT(world.EventNames(sdk::service::kFacebook),
                ElementsAre("call:Init", "callback:InitComplete", "call:ActivateApp",
                            "call:LogAppEvent", "call:ActivateApp", "call:LogInWithReadPermissions",
                            "call:ActivateApp", "call:LogPurchase", "callback:LoginResult"));
    EXPECT_EQ(world.lua.DoString("return ids[1], #ids")[0].AsString(), "4242");
    // The script function ran once, although its login had to wait for the initialization.
    EXPECT_EQ(world.lua.DoString("return #ids")[0].AsNumber(), 1);
    EXPECT_TRUE(sdk::FacebookClient::IsLoggedIn());
    EXPECT_EQ(sdk::FacebookClient::CurrentAccessToken()->userId, "4242");

    // Initialized: the action follows its activation at once.
    world.lua.DoString(R"(Cstolua.FBController.logAppEvent("second", 2.5))");
    auto entries = world.services.Events().Entries(sdk::service::kFacebook);
    ASSERT_GE(entries.size(), 2u);
    // The new event adds two entries with no frame in between: the activation, then the event.
    // Nothing is queued once the client is initialized.
    EXPECT_EQ(entries[entries.size() - 2]["call"], "ActivateApp");
    EXPECT_EQ(entries.back()["args"].dump(),
              R"({"logEvent":"second","valueToSum":2.5,"parameters":{}})");
}

TEST(FacebookBridge, FailedCancelledAndUserlessLoginsCallNothing) {
    // Each login waits for its result before the next, so every one reaches its own function.
    struct Case {
        const char* name;
        sdk::FacebookLogin login;
        const char* id; // nullptr: the function is not called
        const char* errorLine;
    };
    // A numeric user id reaches the script as text, so 1234567 becomes "1234567". A reply without
    // the id and one that is not JSON give the same message, with the raw reply at its end.
    const Case cases[] = {
        {"cancelled", {.result = sdk::FacebookLogin::Result::Cancelled}, nullptr, nullptr},
        {"refused",
         {.result = sdk::FacebookLogin::Result::Error, .error = "Denied"},
         nullptr,
         nullptr},
        {"no user id", Raw(R"({"access_token":"t"})"), nullptr,
         R"(Failed to read the Facebook login result: it has no "user_id": {"access_token":"t"})"},
        {"no JSON", Raw("not json"), nullptr,
         R"(Failed to read the Facebook login result: it has no "user_id": not json)"},
        {"empty", Raw(""), "", nullptr},
        {"numeric id", Raw(R"({"user_id":1234567})"), "1234567", nullptr},
        {"success", {.userId = "77"}, "77", nullptr},
    };
    for (const Case& c : cases) {
        // A world per case keeps its single scripted login, its log and its script globals apart
        // from the others.
        ServicesWorld world(LoginsOf({c.login}));
        world.lua.DoString(R"(
            called = nil
            Cstolua.FBController.login(function(id) called = id end)
        )");
        // Waits for the login's callback to be the newest entry. The emptiness test has to come
        // first because back() on an empty list is undefined, and value() supplies a default
        // because call entries carry no "callback" key.
        ASSERT_TRUE(world.StepUntil([&] {
            return !world.services.Events().Entries(sdk::service::kFacebook).empty() &&
                   world.services.Events()
                           .Entries(sdk::service::kFacebook)
                           .back()
                           .value("callback", "") == "LoginResult";
        })) << c.name;
        script::LuaValue called = world.lua.DoString("return called")[0];
        if (c.id == nullptr) {
            EXPECT_TRUE(called.IsNil()) << c.name;
            EXPECT_FALSE(world.log->ContainsSubstring("fb_id = ")) << c.name;
        } else {
            EXPECT_EQ(called.AsString(), c.id) << c.name;
            EXPECT_TRUE(world.log->Contains(std::string("fb_id = ") + c.id)) << c.name;
        }
        // Both the level and the whole text must match, so the same words logged as a mere warning
        // would not pass.
        if (c.errorLine != nullptr) {
            auto entries = world.log->Entries();
            EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const auto& entry) {
                return entry.level == engine::LogLevel::Error && entry.text == c.errorLine;
            })) << c.name;
        }
    }
}

TEST(FacebookBridge, AResultAfterTheScriptRuntimeClosedIsDropped) {
    ServicesWorld world(LoginsOf({{.userId = "9"}}));
    world.lua.DoString(R"(Cstolua.FBController.login(function(id) error("never") end))");
    // Closed after the login was requested but before a frame has delivered the result, so the
    // callback still holds a function of a runtime that is gone.
    world.lua.Close();
    world.Frames(5);
    EXPECT_TRUE(world.log->Contains("fb_id = 9")) << "the host side still ran";
    EXPECT_FALSE(world.log->ContainsSubstring("never"));
}

TEST(FacebookBridge, FriendsArriveAsAPageReadByKeyName) {
    sdk::ServicesScenario scenario;
    // The second friend has no picture and the paging has no "previous", so one page covers both
    // complete and partial records. The ordered JSON type keeps the keys in this order, which the
    // comparison with the logged dump relies on.
    scenario.facebook.graphResult = nlohmann::ordered_json::parse(R"({
        "data": [
            {"id": "11", "name": "Ada",
             "picture": {"data": {"height": 50, "is_silhouette": false, "url": "https://p/11",
                                  "width": 50}}},
            {"id": "12", "name": "Brook"}
        ],
        "paging": {"cursors": {"before": "QVFI", "after": "QVFJ"},
                   "next": "https://graph/next"}
    })");
    ServicesWorld world(scenario);
    // Pages are copied out of the callback, so they can be examined after it has returned.
    std::vector<host::MyFacebookSDK::FBFriendsCallBack> pages;
    host::FBController::SDK().loadFriends(
        [&](const host::MyFacebookSDK::FBFriendsCallBack& page) { pages.push_back(page); });
    ASSERT_TRUE(world.StepUntil([&] { return !pages.empty(); }));
    EXPECT_TRUE(world.log->Contains("FriendsCallback : " + scenario.facebook.graphResult.dump()));
    // The query is the very first entry, so loading friends does not initialize the client
    // beforehand as the calls through scripts do.
    auto api = world.services.Events().Entries(sdk::service::kFacebook).front();
    EXPECT_EQ(api["args"].dump(),
              R"({"query":"/me/friends?limit=20&fields=id,name,picture","method":"GET"})");

    const auto& page = pages[0];
    ASSERT_EQ(page.data.size(), 2u);
    EXPECT_EQ(page.data[0].picture.data.url, "https://p/11");
    EXPECT_EQ(page.data[0].picture.data.height, 50);
    EXPECT_EQ(page.data[1].name, "Brook");
    EXPECT_EQ(page.data[1].picture.data.url, "") << "missing strings stay empty";
    EXPECT_EQ(page.paging.cursors.after, "QVFJ");
    EXPECT_EQ(page.paging.next, "https://graph/next");
    EXPECT_EQ(page.paging.previous, "");

    // Takes a page that has already been read and logs one line per friend, so it can be called
    // directly without another query.
    host::MyFacebookSDK::LoadFriends(page);
    EXPECT_THAT(world.LinesFrom("friend id = 11 name = Ada"),
                ElementsAre("friend id = 11 name = Ada", "friend id = 12 name = Brook"));
}

TEST(FacebookBridge, AFailedFriendsQueryDoesNothing) {
    sdk::ServicesScenario scenario;
    scenario.facebook.graphError = "(#200) Permissions error";
    ServicesWorld world(scenario);
    bool called = false;
    host::FBController::SDK().loadFriends([&](const auto&) { called = true; });
    // A failed query produces nothing to wait for, so the test runs a few frames and then checks
    // that neither the callback nor the log was touched.
    world.Frames(5);
    EXPECT_FALSE(called);
    EXPECT_FALSE(world.log->ContainsSubstring("FriendsCallback"));
}

} // namespace
