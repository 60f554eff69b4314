// The services' scenario file and event logs, and results that arrive on a later frame.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/files/file_util.h"
#include "sdk/attribution/attribution_client.h"
#include "sdk/crash/crash_reporter.h"
#include "sdk/facebook/facebook_client.h"
#include "sdk/services/local_services.h"
#include "tests/common/temp_dir.h"

namespace {

using testing::HasSubstr;
using vantrok::test::TempDir;

// Exercises the JSON scenario for the services and the local services that run from it. Parse and
// Load return a result that holds either the scenario or an error text, and the tests check that
// the text names the field, what was found there and what was expected. The remaining tests
// install LocalServices on an engine for the length of a scope and drive it through static client
// methods. Log files are read after that scope has ended, and the completion of Init is awaited by
// stepping the engine.
TEST(ServicesScenario, ReadsEveryPart) {
    auto scenario = sdk::ServicesScenario::Parse(R"({
        "facebook": {"initFrames": 4, "resultFrames": 2,
                     "logins": {"result": "error", "error": "No"},
                     "graphResult": {"data": [{"id": "1"}]}},
        "push": {"dependencies": "UnavailableMissing", "token": "",
                 "events": [{"at": 1, "token": "t"},
                            {"at": 2, "message": {"from": "f", "data": {"b": "2", "a": "1"}}}]},
        "playGames": {"signIns": [{"result": "failure", "error": "E"}, {"userName": "P"}],
                      "achievements": "failure", "scores": ["success", "failure"]},
        "device": {"model": "M", "imei": "I"}
    })");
    ASSERT_TRUE(scenario) << scenario.error();
    EXPECT_EQ(scenario->facebook.initFrames, 4);
    // A single object stands in for a list of one, so logins needs no brackets in the file.
    ASSERT_EQ(scenario->facebook.logins.size(), 1u);
    EXPECT_EQ(scenario->facebook.logins[0].result, sdk::FacebookLogin::Result::Error);
    EXPECT_EQ(scenario->facebook.graphResult.dump(), R"({"data":[{"id":"1"}]})");
    EXPECT_EQ(scenario->push.dependencies, sdk::DependencyStatus::UnavailableMissing);
    EXPECT_EQ(scenario->push.token, "");
    ASSERT_EQ(scenario->push.events.size(), 2u);
    EXPECT_EQ(scenario->push.events[0].token, "t");
    // The text lists b before a, yet the pairs come out sorted by key. Code that reads the message
    // data can't rely on the order in the file.
    EXPECT_EQ(scenario->push.events[1].message->data,
              (std::vector<std::pair<std::string, std::string>>{{"a", "1"}, {"b", "2"}}))
        << "data in key order";
    EXPECT_FALSE(scenario->playGames.signIns[0].success);
    EXPECT_EQ(scenario->playGames.signIns[1].userName, "P");
    EXPECT_TRUE(scenario->playGames.signIns[1].success) << "entries default to success";
    // One bare outcome name is taken as a list with a single entry, here false for "failure".
    EXPECT_EQ(scenario->playGames.achievements, std::vector<bool>{false});
    EXPECT_EQ(scenario->device.model, "M");
    // Keys left out of the device part keep the defaults of DeviceFacts.
    EXPECT_EQ(scenario->device.osVersion, sdk::DeviceFacts{}.osVersion);

    // Used up, the last outcome keeps answering.
    EXPECT_EQ(sdk::OutcomeAt(scenario->playGames.scores, 0), true);
    // There are two scores, so index 5 falls back to the last, "failure".
    EXPECT_EQ(sdk::OutcomeAt(scenario->playGames.scores, 5), false);
}

// Each text holds one mistake, and the expected message opens with the path to it. A wrong type
// and a value out of range are reported differently: initFrames as "2" is called a string, while 0
// is answered with the permitted range, 1 to 1000000.
TEST(ServicesScenario, RefusesMistakesSayingWhere) {
    const std::pair<const char*, const char*> cases[] = {
        {"[]", "it is an array, expected an object"},
        {"{", "not valid JSON ("},
        {R"({"facebok": {}})", "field 'facebok' is not a key of the services scenario"},
        {R"({"facebook": {"initFrames": 0}})",
         "field 'facebook.initFrames' is 0, expected an integer from 1 to 1000000"},
        {R"({"facebook": {"initFrames": "2"}})",
         "field 'facebook.initFrames' is a string, expected an integer"},
        {R"({"facebook": {"logins": []}})",
         "field 'facebook.logins' is an empty array, expected at least one entry"},
        {R"({"facebook": {"logins": [{}, {"result": "maybe"}]}})",
         "field 'facebook.logins[1].result' is 'maybe', expected 'success', 'cancelled', "
         "'error' or 'raw'"},
        {R"({"facebook": {"logins": [{"userid": "1"}]}})",
         "field 'facebook.logins[0].userid' is not a key of the services scenario"},
        {R"({"push": {"dependencies": "Soon"}})",
         "field 'push.dependencies' is not a dependency status (docs/formats.md)"},
        {R"({"push": {"events": [{"at": 1}]}})",
         R"(field 'push.events[0]' has to hold either "token" or "message")"},
        {R"({"push": {"events": [{"at": 2, "token": "a"}, {"at": 1, "token": "b"}]}})",
         "field 'push.events[1].at' is earlier than the event before, expected the events in "
         "time order"},
        {R"({"push": {"events": [{"message": {"data": {"k": 1}}}]}})",
         "field 'push.events[0].message.data.k' is a number, expected a string"},
        {R"({"playGames": {"scores": "maybe"}})",
         "field 'playGames.scores' is 'maybe', expected 'success' or 'failure'"},
        {R"({"device": {"model": 5}})", "field 'device.model' is a number, expected a string"},
    };
    for (const auto& [text, expected] : cases) {
        auto scenario = sdk::ServicesScenario::Parse(text);
        // An assertion that stops the test is needed here, since the next line reads the error,
        // which a successful result does not hold.
        ASSERT_FALSE(scenario) << text;
        // Only the start is compared, because the message for broken JSON goes on with the
        // parser's own detail after the opening bracket.
        EXPECT_THAT(scenario.error(), testing::StartsWith(expected)) << text;
    }
    // A file that can't be opened is reported through the same result as a parse error, with the
    // path in the message.
    auto missing = sdk::ServicesScenario::Load("/nonexistent/services.json");
    ASSERT_FALSE(missing);
    EXPECT_THAT(missing.error(),
                HasSubstr("Failed to read the services scenario '/nonexistent/services.json'"));
    TempDir dir("services-scenario");
    // Here the file is readable but its content is wrong. Load puts the path in front of the
    // message from Parse and ends the sentence with a full stop, and the whole text is compared.
    auto named = sdk::ServicesScenario::Load(dir.Write("s.json", R"({"push": {"token": 5}})"));
    ASSERT_FALSE(named);
    EXPECT_EQ(named.error(), "Failed to read '" + (dir / "s.json") +
                                 "': field 'push.token' is a number, expected a string.");
}

TEST(LocalServices, EveryServiceLogsJsonLinesOfItsOwnStartingAfresh) {
    TempDir dir("service-events");
    // The leftover line is not JSON, so if it survived the new installation, parsing the first
    // line below would throw.
    dir.Write("events/crash.jsonl", "from an earlier run\n");
    engine::Engine engine(engine::EngineDef{.fixedFrameTime = 0.02});
    {
        // Designating only eventLogDir leaves the scenario at its default, which is enough for
        // calls that are merely logged.
        sdk::LocalServices services(engine, {.eventLogDir = dir / "events"});
        sdk::CrashReporter::SetDebugMode(false);
        sdk::CrashReporter::Init("6b2f41c9d0");
        sdk::CrashReporter::EnableExceptionHandler();
        sdk::CrashReporter::SetUserId("u1");
        sdk::CrashReporter::SetScene(3);
        sdk::CrashReporter::PutUserData("server", "s1");
        sdk::CrashReporter::DisableExceptionHandler();
        // The keys go in as z before a, and the check at the end expects the log to keep that
        // order.
        sdk::AttributionClient::TrackRichEvent("e", {{"z", "1"}, {"a", "2"}});
    }
    auto lines = engine::ReadFileText(dir / "events/crash.jsonl").value();
    std::vector<std::string> calls;
    // Walks the text line by line, with start set just past each newline in the body. The final
    // line must end in a newline as well, since find would otherwise give npos, and npos + 1 is 0.
    for (size_t start = 0; start < lines.size();) {
        size_t end = lines.find('\n', start);
        auto entry = nlohmann::ordered_json::parse(lines.substr(start, end - start));
        EXPECT_TRUE(entry["time"].is_number());
        // Puts name and arguments into one string, so that a single vector comparison covers which
        // calls were logged, with what, and in which order.
        calls.push_back(entry["call"].get<std::string>() + entry["args"].dump());
        start = end + 1;
    }
    EXPECT_EQ(calls, (std::vector<std::string>{
                         R"(SetDebugMode{"debugMode":false})", R"(Init{"appId":"6b2f41c9d0"})",
                         "EnableExceptionHandler{}", R"(SetUserId{"userId":"u1"})",
                         R"(SetScene{"sceneId":3})", R"(PutUserData{"key":"server","value":"s1"})",
                         "DisableExceptionHandler{}"}));
    EXPECT_THAT(engine::ReadFileText(dir / "events/attribution.jsonl").value(),
                HasSubstr(R"("args":{"eventName":"e","eventValues":{"z":"1","a":"2"}})"));
}

TEST(LocalServices, ResultsArriveOnALaterFrameAndGoWithTheInstallation) {
    engine::Engine engine(engine::EngineDef{.fixedFrameTime = 0.02});
    sdk::ServicesScenario scenario;
    // Steps one and two must not complete the request, and step three must.
    scenario.facebook.initFrames = 3;
    int completed = 0;
    {
        sdk::LocalServices services(engine, {.scenario = scenario});
        sdk::FacebookClient::Init([&] { ++completed; }, {});
        engine.Step();
        engine.Step();
        EXPECT_EQ(completed, 0);
        engine.Step();
        EXPECT_EQ(completed, 1);
        EXPECT_TRUE(sdk::FacebookClient::IsInitialized());
        // Left unanswered on purpose: the scope ends before the engine is stepped again.
        sdk::FacebookClient::Init([&] { ++completed; }, {});
    }
    // Uninstalled before it came: dropped, and a new installation starts uninitialized.
    sdk::LocalServices again(engine);
    // Runs past the three frames the abandoned request needed, so that a late callback would have
    // had time to raise the count to 2.
    for (int i = 0; i < 5; ++i) {
        engine.Step();
    }
    EXPECT_EQ(completed, 1);
    EXPECT_FALSE(sdk::FacebookClient::IsInitialized());
}

} // namespace
