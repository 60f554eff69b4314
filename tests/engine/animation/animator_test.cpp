// Animators on the stepped engine clock, over controllers read from their JSON form: states and
// normalized time, curves, transitions by flags, triggers, numbers and exit times, the update
// modes and playback mode.

#include <gtest/gtest.h>

#include "engine/animation/animator.h"
#include "engine/core/time.h"
#include "engine/log.h"
#include "engine/render/light.h"
#include "tests/common/engine_fixture.h"

namespace vantrok::test {
namespace {

using engine::Animator;
using engine::AnimatorController;
using engine::GameObject;

// A door that goes round Closed, Opening, Open and back, plus a Slammed state reachable from any
// state. Key times are in seconds, not normalized: halfway through the 2 s Opening state is 1 s,
// where Panel's x is 2. The light curve's last key is at 1 s, so it has nothing to interpolate for
// the second half. An empty path means the animator's own object, which is why the light sits on
// the door itself.
const char* kDoor = R"({
  "parameters": [{"name": "open", "type": "bool"}, {"name": "slam", "type": "trigger"},
                 {"name": "wind", "type": "float", "default": 0.5}],
  "layers": [{
    "name": "Base Layer", "defaultState": "Closed",
    "states": [
      {"name": "Closed", "length": 1},
      {"name": "Opening", "length": 2, "loop": false, "curves": [
        {"path": "Panel", "property": "localPosition.x", "keys": [[0, 0], [2, 4]]},
        {"path": "", "component": "Light", "property": "intensity", "keys": [[0, 1], [1, 3]]}]},
      {"name": "Open", "length": 1},
      {"name": "Slammed", "length": 0.5, "loop": false}
    ],
    "transitions": [
      {"from": "Closed", "to": "Opening", "conditions": [{"parameter": "open", "mode": "if"}]},
      {"from": "Opening", "to": "Open", "exitTime": 1},
      {"from": "any", "to": "Slammed", "conditions": [{"parameter": "slam"}]},
      {"from": "Open", "to": "Closed", "conditions": [
        {"parameter": "wind", "mode": "greater", "threshold": 0.9},
        {"parameter": "open", "mode": "ifNot"}]}
    ]
  }]})";

// Steps of 0.25 s divide the state lengths evenly, so the tests can work out normalized times by
// hand: one frame is 0.25 of Closed and 0.125 of Opening. The child must be called "Panel" because
// the curve finds it by that path.
struct DoorFixture : SteppedEngine {
    DoorFixture() : SteppedEngine(0.25) {
        auto read = AnimatorController::FromJson(kDoor, "door");
        // EXPECT rather than ASSERT, because googletest's fatal assertions return from the
        // function and cannot be used in a constructor.
        EXPECT_TRUE(read) << read.error();
        controller = *std::move(read);
        door = GameObject::Create("Door");
        light = door->AddComponent<engine::Light>();
        panel = GameObject::Create("Panel");
        panel->SetParent(door, false);
        animator = door->AddComponent<Animator>();
        animator->controller = controller.get();
    }
    std::string State() const { return animator->GetCurrentStateInfo(0).name; }
    float Normalized() const { return animator->GetCurrentStateInfo(0).normalizedTime; }

    // Owns the controller; the animator is handed the raw pointer, so this must stay set while the
    // animator is being stepped.
    std::unique_ptr<AnimatorController> controller;
    GameObject* door;
    GameObject* panel;
    engine::Light* light;
    Animator* animator;
};

// One trip round the whole graph. Each part starts from the state and the parameters that the part
// before it left, so the order of the blocks matters.
TEST(Animator, StatesMoveOnByFlagsExitTimesAndTriggers) {
    DoorFixture f;
    EXPECT_EQ(f.State(), "Closed");
    // 6 frames of 0.25 s are 1.5 s in a state 1 s long, and the time is not wrapped back to 0.5.
    f.Frames(6);
    EXPECT_EQ(f.State(), "Closed");
    EXPECT_FLOAT_EQ(f.Normalized(), 1.5f) << "a looping state counts its loops";

    f.animator->SetBool("open", true);
    // The frame that takes a transition enters the new state at time 0; its 0.25 s is not spent in
    // Opening.
    f.Frames(1);
    EXPECT_EQ(f.State(), "Opening");
    EXPECT_FLOAT_EQ(f.Normalized(), 0);
    // 4 frames make 1 s of the 2 s state, so x is halfway from 0 to 4 and the intensity has
    // reached its key of 3.
    f.Frames(4);
    EXPECT_FLOAT_EQ(f.Normalized(), 0.5f);
    EXPECT_FLOAT_EQ(f.panel->transform()->localPosition().x, 2) << "curves follow the state";
    EXPECT_FLOAT_EQ(f.light->intensity, 3) << "past its last key a curve holds";
    // 1.75 s of 2 s is 0.875, just short of the exit time of 1. The next frame brings it to 1 and
    // takes the transition in that same frame.
    f.Frames(3);
    EXPECT_EQ(f.State(), "Opening");
    f.Frames(1);
    EXPECT_EQ(f.State(), "Open") << "taken once the exit time is reached";

    // Both conditions must hold.
    f.animator->SetFloat("wind", 1);
    // Wind at 1 passes the 0.9 threshold, but "open" is still true and its "ifNot" condition holds
    // the door in Open.
    f.Frames(2);
    EXPECT_EQ(f.State(), "Open");
    f.animator->SetBool("open", false);
    f.Frames(1);
    EXPECT_EQ(f.State(), "Closed");

    // A trigger is spent by the transition it fires.
    f.animator->SetTrigger("slam");
    // The door is in Closed here, which has no transition of its own to Slammed; the one from
    // "any" is taken.
    f.Frames(1);
    EXPECT_EQ(f.State(), "Slammed");
    // GetBool reads a trigger as well, and false here means that it was used up.
    EXPECT_FALSE(f.animator->GetBool("slam"));
    // 1 s is twice the length of Slammed, so a looping state would read 2 here.
    f.Frames(4);
    EXPECT_EQ(f.State(), "Slammed");
    EXPECT_FLOAT_EQ(f.Normalized(), 1) << "a state that does not loop holds at its end";
}

TEST(Animator, PlaySpeedAndTheUpdateModes) {
    DoorFixture f;
    // 0.25 of 2 s is 0.5 s, where x is 1. No frame has run yet, so Play itself must have written
    // the curve values.
    ASSERT_TRUE(f.animator->Play("Opening", 0, 0.25f));
    EXPECT_FLOAT_EQ(f.panel->transform()->localPosition().x, 1) << "applied at once";
    // At double speed a 0.25 s frame plays 0.5 s, a quarter of the state: 0.25 becomes 0.5.
    f.animator->speed = 2;
    f.Frames(1);
    EXPECT_FLOAT_EQ(f.Normalized(), 0.5f);
    // A state name the controller lacks is refused, and the time checked below is still that of
    // Opening.
    EXPECT_FALSE(f.animator->Play("Ajar"));

    // Scaled time stops with the time scale; unscaled time does not.
    engine::Time::SetTimeScale(0);
    f.Frames(1);
    EXPECT_FLOAT_EQ(f.Normalized(), 0.5f);
    // Speed still applies to unscaled time: 0.25 s at speed 2 adds 0.25 again, giving 0.75.
    f.animator->updateMode = engine::AnimatorUpdateMode::UnscaledTime;
    f.Frames(1);
    EXPECT_FLOAT_EQ(f.Normalized(), 0.75f);
    // The time scale is set through a static call, not on the animator, so it is put back before
    // the next part, which needs game time to run.
    engine::Time::SetTimeScale(1);

    // Physics steps: 0.02 s each, 12 or 13 of them a quarter second.
    f.animator->Play("Opening", 0, 0);
    f.animator->speed = 1;
    f.animator->updateMode = engine::AnimatorUpdateMode::AnimatePhysics;
    f.Frames(4);
    // One physics step is 0.02 s of 2 s, or 0.01 normalized. The tolerance lets the count be off
    // by one step from the 50 in a second.
    EXPECT_NEAR(f.Normalized(), 0.5f, 0.011f);
}

// "open" is set before playback starts, so a transition out of Closed is waiting throughout and
// would show if scrubbing let it through.
TEST(Animator, PlaybackScrubsBothWaysWithoutLoopingOrTransitions) {
    DoorFixture f;
    f.animator->SetBool("open", true);
    f.animator->StartPlayback();
    // Two frames backwards are -0.5 s of a 1 s state. The time goes below zero, neither held at 0
    // nor wrapped to 0.5.
    f.animator->speed = -1;
    f.Frames(2);
    EXPECT_EQ(f.State(), "Closed") << "no transitions while scrubbing";
    EXPECT_FLOAT_EQ(f.Normalized(), -0.5f);
    f.animator->SetNormalizedTime(0);
    f.animator->speed = 1;
    f.Frames(6);
    EXPECT_FLOAT_EQ(f.Normalized(), 1.5f);
    f.animator->StopPlayback();
    // The flag set at the start still stands, so the first frame after playback takes the
    // transition that was held back.
    f.Frames(1);
    EXPECT_EQ(f.State(), "Opening");
}

TEST(Animator, UnknownParametersAreWarnedAboutAndRead0) {
    DoorFixture f;
    auto sink = std::make_shared<engine::MemoryLogSink>();
    // Installed before the call under test, so that the warning lands in the sink.
    engine::ScopedLogSink scoped(sink);
    f.animator->SetBool("locked", true);
    EXPECT_FALSE(f.animator->GetBool("locked"));
    EXPECT_FLOAT_EQ(f.animator->GetFloat("wind"), 0.5f) << "parameters start at their defaults";
    EXPECT_TRUE(sink->Contains("Failed to set parameter 'locked' on animator 'Door': the "
                               "controller has no such parameter."))
        << testing::PrintToString(sink->Lines());
}

TEST(AnimatorController, FaultsAreNamedByTheirPlace) {
    struct Case {
        const char* text;
        const char* says;
    };
    // Each text breaks one rule, and the message gives the full path to the place with its array
    // indexes counted from 0. The last text is wrong at the root, where there is no field to name,
    // so its message says "it".
    const Case cases[] = {
        {R"({"layer": []})", "field 'layer' is unknown"},
        {R"({"parameters": [{"name": "a", "type": "colour"}]})",
         "field 'parameters[0].type' is 'colour', expected one of 'float', 'int', 'bool', "
         "'trigger'"},
        {R"({"parameters": [{"name": "a"}, {"name": "a"}]})",
         "field 'parameters[1].name' repeats the parameter 'a'"},
        {R"({"layers": [{"states": [{"name": "A"}], "defaultState": "B"}]})",
         "field 'layers[0].defaultState' names 'B', which the layer does not have"},
        {R"({"layers": [{"states": [{"name": "A"}], "transitions": [{"to": "C"}]}]})",
         "field 'layers[0].transitions[0].to' names 'C', which the layer does not have"},
        {R"({"layers": [{"states": [{"name": "A"}],
             "transitions": [{"to": "A", "conditions": [{"parameter": "x"}]}]}]})",
         "field 'layers[0].transitions[0].conditions[0].parameter' names 'x', which the "
         "controller does not have"},
        {R"({"layers": [{"states": [{"name": "A", "curves": [
             {"property": "localScale.x", "keys": [[1, 0], [0, 1]]}]}]}]})",
         "field 'layers[0].states[0].curves[0].keys[1]' comes before the key ahead of it"},
        {R"({"layers": [{"states": [{"name": "A", "length": "long"}]}]})",
         "field 'layers[0].states[0].length' is a string, expected a number"},
        {R"({"layers": [{"states": [{"length": 1}]}]})",
         "field 'layers[0].states[0].name' is missing, expected a string"},
        {R"({"layers": {}})", "field 'layers' is an object, expected an array"},
        {"[1]", "it is an array, expected an object"},
    };
    for (const Case& c : cases) {
        auto read = AnimatorController::FromJson(c.text, "bad");
        // Fatal, because the line below reads the error, which a successful read would not have.
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.error(), c.says) << c.text;
    }
}

} // namespace
} // namespace vantrok::test
