// Attribution events: the start-up's settings, the log lines of every script entry, and the
// revenue's one text form.

#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/services/appsflyer_controller.h"
#include "tests/host/services/services_world.h"

namespace {

using host::AppsflyerController;
using testing::ElementsAre;
using testing::ElementsAreArray;
using vantrok::test::ServicesWorld;

// Checks what the client receives and in what order: key, application id, then the start itself.
TEST(AttributionEvents, StartUpGivesTheClientItsSettings) {
    ServicesWorld world;
    host::MyAppsflyerSDK::init();
    EXPECT_THAT(world.LinesFrom(), ElementsAre("appsflyer init!"));
    auto entries = world.services.Events().Entries(sdk::service::kAttribution);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0]["call"], "SetDevKey");
    // Only the key's length and its characters are checked here. The copy is kept so that the Init
    // entry can be compared with it, since both calls must carry the same key.
    const std::string devKey = entries[0]["args"]["devKey"];
    EXPECT_EQ(devKey.size(), 22u);
    EXPECT_TRUE(std::all_of(devKey.begin(), devKey.end(), [](char c) { return std::isalnum(c); }));
    EXPECT_EQ(entries[1]["args"].dump(), R"({"appId":"com.quorvane.ormbay"})");
    EXPECT_EQ(entries[2]["call"], "Init");
    EXPECT_EQ(entries[2]["args"]["devKey"], devKey);
    EXPECT_EQ(entries[2]["args"]["callbackObject"], "AppsFlyerTrackerCallbacks");
}

TEST(AttributionEvents, EveryEntryLogsItsNameAndPairs) {
    struct Case {
        const char* script;
        std::vector<std::string> lines;
    };
    // Custom content is cut at the commas and read in pairs, empty pieces included: "a,,b,c" gives
    // a, nothing, b and c, so a has an empty value and b has c. In the uneven call, x pairs with 1
    // and is logged, then y has no value and the call fails.
    const Case cases[] = {
        {R"(AF.addPurchaseEvent("gems_100", 4.99, 2, "USD"))",
         {"appsflyer addPurchaseEvent!", "appsflyer addEvent!", "eventName = af_purchase",
          "key = af_content_id, value = gems_100", "key = af_currency, value = USD",
          "key = af_revenue, value = 4.99", "key = af_quantity, value = 2"}},
        {R"(AF.roleLevelAchieved(12))",
         {"appsflyer addEvent!", "eventName = af_level_achieved", "key = af_level, value = 12"}},
        {R"(AF.tutorialCompletion())",
         {"appsflyer addEvent!", "eventName = af_tutorial_completion",
          "key = af_success, value = 1"}},
        {R"(AF.addCustomEvent("shop", "a,,b,c"))",
         {"appsflyer addCustomEvent!", "eventName = shop", "content = a,,b,c",
          "key = a, value = ", "key = b, value = c"}},
        // A bad call logs up to the pair that fails.
        {R"(pcall(AF.addEvent, "e", {"x", "y"}, {"1"}))",
         {"appsflyer addEvent!", "eventName = e", "key = x, value = 1"}},
        {R"(pcall(AF.addCustomEvent, "e", ""))",
         {"appsflyer addCustomEvent!", "eventName = e", "content = "}},
    };
    for (const Case& c : cases) {
        // A new world per case starts with an empty log, so the whole of it can be compared with
        // the expected lines.
        ServicesWorld world;
        world.lua.DoString(std::string("local AF = Cstolua.AppsflyerController\n") + c.script);
        EXPECT_THAT(world.LinesFrom(), ElementsAreArray(c.lines)) << c.script;
    }
}

TEST(AttributionEvents, RevenueHasOneFixedDecimalForm) {
    // The text is the short decimal form of the float, not its exact value: 4.99f is really
    // slightly below 4.99. Very small and very large amounts stay free of exponents, so 1e10f
    // gives 10000000000, and whole amounts have no decimal point.
    const std::pair<float, const char*> cases[] = {
        {4.99f, "4.99"},         {10.0f, "10"},   {0.1f, "0.1"},          {0.00001f, "0.00001"},
        {1234567.0f, "1234567"}, {-2.5f, "-2.5"}, {1e10f, "10000000000"}, {0.0f, "0"},
    };
    for (const auto& [revenue, text] : cases) {
        EXPECT_EQ(AppsflyerController::RevenueText(revenue), text) << revenue;
    }
}

} // namespace
