// Google Play Games sign-in through scripts: the log lines of initialization and of both
// sign-in outcomes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/host/services/services_world.h"

namespace {

using testing::ElementsAre;
using vantrok::test::ServicesWorld;

// Sign-in finishes on a later frame, so the test steps the world until the result line appears
// before it starts the second attempt. The scripted outcomes are used up in order, first the
// failure and then the success.
TEST(PlayGamesSignIn, InitAndBothOutcomesLogTheirLines) {
    sdk::ServicesScenario scenario;
    scenario.playGames.signIns = {
        {.success = false, .error = "Sign-in cancelled"},
        {.success = true, .userName = "Hero", .userId = "g1"},
    };
    ServicesWorld world(scenario);
    world.lua.DoString(R"(
        GooglePlaySDK.Init(function() Debug.Log("init ended") end)
        results = {}
        local function success(name, id) results[#results + 1] = name .. "/" .. id end
        local function failure(text) results[#results + 1] = text end
        GooglePlaySDK.Authenticate(success, failure)
        function again() GooglePlaySDK.Authenticate(success, failure) end
    )");
    ASSERT_TRUE(world.StepUntil([&] { return world.log->Contains("gp log success = False"); }));
    world.lua.DoString("again()");
    ASSERT_TRUE(world.StepUntil([&] { return world.log->Contains("gp log success = True"); }));
    EXPECT_THAT(world.LinesFrom(),
                ElementsAre("init ended", "初始化google 完成", "登录googleplay",
                            "gp log success = False", "gp log result = Sign-in cancelled",
                            "登录googleplay", "gp log success = True",
                            "gp log result = Authenticated", "登录成功 Hero (g1)"));
    auto results = world.lua.DoString("return results[1], results[2]");
    // The failure callback gets a fixed text; the scenario's "Sign-in cancelled" appears only in
    // the log.
    EXPECT_EQ(results[0].AsString(), "google login fail");
    EXPECT_EQ(results[1].AsString(), "Hero/g1");
}

} // namespace
