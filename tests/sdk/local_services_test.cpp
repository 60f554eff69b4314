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

// Exercises the JSON scenario for the services and the local services that run from it. Parse
// turns text into a scenario or fills an error string that gives the path of the mistake. The
// later tests install LocalServices on an engine for the length of a scope and then call static
// client methods, which take no installation as an argument. The completion of Init needs the
// engine to be stepped, while the event logs are read back from disk after the scope has closed.
TEST(ServicesScenario, ReadsEveryPart) {
    std::string error;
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
    })",
                                                 &error);
    ASSERT_TRUE(scenario) << error;
    EXPECT_EQ(scenario->facebook.initFrames, 4);
    // The text gives logins as a single object rather than an array, and it is read as a list of
    // one.
    ASSERT_EQ(scenario->facebook.logins.size(), 1u);
    EXPECT_EQ(scenario->facebook.logins[0].result, sdk::FacebookLogin::Result::Error);
    EXPECT_EQ(scenario->facebook.graphResult.dump(), R"({"data":[{"id":"1"}]})");
    EXPECT_EQ(scenario->push.dependencies, sdk::DependencyStatus::UnavailableMissing);
    EXPECT_EQ(scenario->push.token, "");
    ASSERT_EQ(scenario->push.events.size(), 2u);
    EXPECT_EQ(scenario->push.events[0].token, "t");
    EXPECT_EQ(scenario->push.events[1].message->data,
              (std::vector<std::pair<std::string, std::string>>{{"b", "2"}, {"a", "1"}}))
        << "data keeps the file's order";
    EXPECT_FALSE(scenario->playGames.signIns[0].success);
    EXPECT_EQ(scenario->playGames.signIns[1].userName, "P");
    EXPECT_TRUE(scenario->playGames.signIns[1].success) << "entries default to success";
    // A lone "failure" is shorthand for a list with one outcome, and the names become booleans:
    // failure is false, success is true.
    EXPECT_EQ(scenario->playGames.achievements, std::vector<bool>{false});
    EXPECT_EQ(scenario->device.model, "M");
    // The device part names only model and imei, so osVersion has to keep the value of a
    // default-constructed DeviceFacts.
    EXPECT_EQ(scenario->device.osVersion, sdk::DeviceFacts{}.osVersion);

    // Used up, the last outcome keeps answering.
    EXPECT_EQ(sdk::OutcomeAt(scenario->playGames.scores, 0), true);
    // Index 5 lies past the two scores, so the answer is that of the last one, "failure", hence
    // false.
    EXPECT_EQ(sdk::OutcomeAt(scenario->playGames.scores, 5), false);
}

// Each case pairs a text holding one mistake with the complete message expected for it. Paths join
// keys with dots and put list positions in brackets from zero, so the second login's result is
// facebook.logins[1].result.
TEST(ServicesScenario, RefusesMistakesSayingWhere) {
    const std::pair<const char*, const char*> cases[] = {
        {"[]", "expected an object"},
        {"{", "not JSON"},
        {R"({"facebok": {}})", "facebok: unknown key"},
        {R"({"facebook": {"initFrames": 0}})", "facebook.initFrames: expected an integer from 1"},
        {R"({"facebook": {"logins": []}})", "facebook.logins: expected at least one entry"},
        {R"({"facebook": {"logins": [{}, {"result": "maybe"}]}})",
         "facebook.logins[1].result: expected one of success, cancelled, error, raw"},
        {R"({"push": {"dependencies": "Soon"}})",
         "push.dependencies: expected a dependency status name"},
        {R"({"push": {"events": [{"at": 1}]}})",
         R"(push.events[0]: expected either "token" or "message")"},
        {R"({"push": {"events": [{"at": 2, "token": "a"}, {"at": 1, "token": "b"}]}})",
         "push.events[1].at: expected the events in time order"},
        {R"({"push": {"events": [{"message": {"data": {"k": 1}}}]}})",
         "push.events[0].message.data.k: expected a string"},
        {R"({"playGames": {"scores": "maybe"}})",
         "playGames.scores: expected one of success, failure"},
        {R"({"device": {"model": 5}})", "device.model: expected a string"},
    };
    for (const auto& [text, expected] : cases) {
        std::string error;
        EXPECT_FALSE(sdk::ServicesScenario::Parse(text, &error)) << text;
        // The whole message is compared, so rewording an error in the parser means changing this
        // table too.
        EXPECT_EQ(error, expected) << text;
    }
    std::string error;
    EXPECT_FALSE(sdk::ServicesScenario::Load("/nonexistent/services.json", &error));
    EXPECT_THAT(error,
                HasSubstr("Failed to read the services scenario '/nonexistent/services.json'"));
}

TEST(LocalServices, EveryServiceLogsJsonLinesOfItsOwnStartingAfresh) {
    TempDir dir("service-events");
    // This text is not JSON. If the new installation appended to the old file instead of replacing
    // it, the parse in the loop below would throw on the first line.
    dir.Write("events/crash.jsonl", "from an earlier run\n");
    engine::Engine engine(engine::EngineDef{.fixedFrameTime = 0.02});
    {
        // The inner scope ends the installation before the files are read.
        sdk::LocalServices services(engine, {.eventLogDir = dir / "events"});
        sdk::CrashReporter::SetDebugMode(false);
        sdk::CrashReporter::Init("6b2f41c9d0");
        sdk::CrashReporter::EnableExceptionHandler();
        sdk::CrashReporter::SetUserId("u1");
        sdk::CrashReporter::SetScene(3);
        sdk::CrashReporter::PutUserData("server", "s1");
        sdk::CrashReporter::DisableExceptionHandler();
        // The keys are passed as z, then a, so that a log that sorted them would be noticed below.
        sdk::AttributionClient::TrackRichEvent("e", {{"z", "1"}, {"a", "2"}});
    }
    auto lines = engine::ReadFileText(dir / "events/crash.jsonl").value();
    std::vector<std::string> calls;
    // The loop has no step of its own: start moves past each newline at the end of the body. It
    // relies on the last line ending in a newline too, because npos + 1 would wrap round to 0.
    for (size_t start = 0; start < lines.size();) {
        size_t end = lines.find('\n', start);
        auto entry = nlohmann::ordered_json::parse(lines.substr(start, end - start));
        // The time varies with the run, so only its type is checked and it is left out of the
        // compared text.
        EXPECT_TRUE(entry["time"].is_number());
        // Joins the name and the arguments into one string, so SetScene(3) becomes
        // SetScene{"sceneId":3}. The ordered JSON type keeps the keys as the file has them.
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
    // With three frames to wait, the first two steps must leave the counter at 0 and the third
    // must bring it to 1.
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
        // This second request is still waiting when the scope closes, as no step follows it here.
        sdk::FacebookClient::Init([&] { ++completed; }, {});
    }
    // Uninstalled before it came: dropped, and a new installation starts uninitialized.
    sdk::LocalServices again(engine);
    // Five steps are more than the three frames the dropped request was waiting for, so a callback
    // that outlived its installation would show up as a count of 2.
    for (int i = 0; i < 5; ++i) {
        engine.Step();
    }
    EXPECT_EQ(completed, 1);
    EXPECT_FALSE(sdk::FacebookClient::IsInitialized());
}

} // namespace
