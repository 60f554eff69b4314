// Buttons driven by the UI's own event delivery from scripted presses, taps and drags, on
// fixed 0.02 s frames: the held ButtonEx, the press scale and its click rescue, the press and
// leave events, the elastic press effect and the switch.

#include <gtest/gtest.h>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "host/ui/buttons.h"
#include "tests/host/script_scene_fixture.h"
#include "tween/tween_manager.h"

namespace {

using engine::GameObject;
using engine::InputTime;

// Overlay canvas on 1080 x 1920: "Hold" is centred at (540, 1260), "Scale" at (540, 960) and
// spans x 440 ... 640, "Events" at (540, 660), "Bare" (a ButtonScale without a button) at
// (540, 360).
constexpr const char* kButtons = R"({"objects": [{"name": "Canvas", "components": [
    {"type": "RectTransform"}, {"type": "Canvas"}], "children": [
    {"name": "Hold", "components": [
        {"type": "RectTransform", "fields": {"anchoredPosition": [0, 300], "sizeDelta": [200, 100]}},
        {"type": "Image"}, {"type": "ButtonEx"}]},
    {"name": "Scale", "components": [
        {"type": "RectTransform", "fields": {"sizeDelta": [200, 100]}},
        {"type": "Image"}, {"type": "Button"}, {"type": "ButtonScale"}]},
    {"name": "Events", "components": [
        {"type": "RectTransform", "fields": {"anchoredPosition": [0, -300], "sizeDelta": [200, 100]}},
        {"type": "Image"}, {"type": "ButtonEvent"}]},
    {"name": "Bare", "components": [
        {"type": "RectTransform", "fields": {"anchoredPosition": [0, -600], "sizeDelta": [200, 100]}},
        {"type": "Image"}, {"type": "ButtonScale"}]}]}]})";

class Buttons : public vantrok::test::ScriptScene {
protected:
    Buttons() {
        LoadSceneFile("ui", kButtons);
        Frames(); // the canvas lays out its first frame
        Lua(R"(
            counts = {}
            function counter(name) return function() counts[name] = (counts[name] or 0) + 1 end end
            function count(name) return counts[name] or 0 end
            hold = GameObject.Find("Canvas/Hold"):GetComponent("ButtonEx")
            hold.onPress:AddListener(counter("press"))
            hold.onPressUp:AddListener(counter("pressUp"))
            hold.onClick:AddListener(counter("click"))
            hold.onDisableClick:AddListener(counter("disabledClick"))
        )");
    }
    int Count(const std::string& name) {
        auto result = Lua("return count('" + name + "')");
        return result.empty() ? -1 : int(result[0].AsNumber());
    }
    // Runs frames until the scripted input is done, and one more.
    void Play(int bound = 200) {
        for (int i = 0; i < bound && !ui.scriptedInput().Finished(); ++i) {
            Frames();
        }
        Frames();
        EXPECT_TRUE(ui.scriptedInput().Finished());
    }
    InputTime NextFrame() { return InputTime::Frame(engine.clock().frameCount + 1); }
    float ScaleOf(const std::string& path) { return Find(path)->transform()->localScale().x; }
};

TEST_F(Buttons, AHeldButtonExRepeatsItsPressAboutTenTimesASecondAndReleasesOnce) {
    ui.scriptedInput().Press("ui/Canvas/Hold", NextFrame(), 1.0);
    Play();
    EXPECT_NEAR(Count("press"), 10, 1);
    EXPECT_EQ(Count("pressUp"), 1);
    EXPECT_EQ(Count("click"), 1); // released where it was pressed
    EXPECT_EQ(Count("disabledClick"), 0);
    auto* hold = Find("Canvas/Hold")->GetComponent<host::ButtonEx>();
    EXPECT_FALSE(hold->isPress);
    EXPECT_EQ(hold->pressTime, 0);
}

TEST_F(Buttons, HoldTimeAndInteractabilityDecideWhatAHoldFires) {
    const struct {
        const char* setup;
        int press, pressUp, click, disabledClick;
    } cases[] = {
        {"hold:SetHoldTime(0.25)", 2, 1, 1, 0},
        {"hold:SetHoldTime(0)", 0, 1, 1, 0},
        {"hold:SetHoldTime(-1)", 0, 1, 1, 0},
        // Not interactable: the hold still cycles, but nothing fires except the disabled click.
        {"hold.interactable = false", 0, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setup);
        Lua(std::string("counts = {} hold:SetHoldTime(0.1) hold.interactable = true ") + c.setup);
        ui.scriptedInput().Press("ui/Canvas/Hold", NextFrame(), 0.6);
        auto* hold = Find("Canvas/Hold")->GetComponent<host::ButtonEx>();
        float maxPressTime = 0;
        for (int i = 0; i < 100 && !ui.scriptedInput().Finished(); ++i) {
            Frames();
            maxPressTime = std::max(maxPressTime, hold->pressTime);
        }
        Frames();
        EXPECT_EQ(Count("press"), c.press);
        EXPECT_EQ(Count("pressUp"), c.pressUp);
        EXPECT_EQ(Count("click"), c.click);
        EXPECT_EQ(Count("disabledClick"), c.disabledClick);
        if (hold->m_holdTime > 0) {
            EXPECT_GT(maxPressTime, 0); // pressTime cycles whether or not it fires
        }
    }
    // SetPressUp ends a hold without the button's own release.
    Lua("counts = {} hold.interactable = true hold:SetHoldTime(0.1)");
    ui.scriptedInput().Press("ui/Canvas/Hold", NextFrame(), 0.5);
    Frames(8); // one repeat at 0.1 s
    Lua("hold:SetPressUp()");
    Play();
    EXPECT_EQ(Count("press"), 1);
    EXPECT_EQ(Count("pressUp"), 2); // SetPressUp, then the real release
}

TEST_F(Buttons, ButtonScaleShrinksWhilePressedAndRescuesATapTheShrinkLost) {
    Lua(R"(GameObject.Find("Canvas/Scale"):GetComponent("Button").onClick:AddListener(
        counter("scaleClick")))");
    ui.scriptedInput().Press("ui/Canvas/Scale", NextFrame(), 0.3);
    Frames(6);
    EXPECT_FLOAT_EQ(ScaleOf("Canvas/Scale"), 0.95f);
    Play();
    Frames(3); // the release tween's 0.05 s
    EXPECT_FLOAT_EQ(ScaleOf("Canvas/Scale"), 1.0f);
    EXPECT_EQ(Count("scaleClick"), 1);

    // x 637 is inside the whole button (440 ... 640), not inside the shrunken one (445 ... 635):
    // the UI sees no click on release, the rescue gives exactly one.
    ui.scriptedInput().Press(glm::vec2(637, 960), NextFrame(), 0.3);
    Play();
    auto* scale = Find("Canvas/Scale")->GetComponent<host::ButtonScale>();
    EXPECT_TRUE(scale->checkDown);
    EXPECT_FALSE(scale->checkUp);
    EXPECT_EQ(Count("scaleClick"), 2);

    // Refused: released outside at another point.
    ui.scriptedInput().TimedDrag(glm::vec2(637, 960), glm::vec2(700, 960), NextFrame(), 0.3);
    Play();
    Frames(3);
    EXPECT_EQ(Count("scaleClick"), 2);
    EXPECT_FLOAT_EQ(ScaleOf("Canvas/Scale"), 1.0f);

    // Refused: the button is not interactable (and nothing scales).
    Lua(R"(GameObject.Find("Canvas/Scale"):GetComponent("Button").interactable = false)");
    ui.scriptedInput().Press(glm::vec2(637, 960), NextFrame(), 0.3);
    Frames(6);
    EXPECT_FLOAT_EQ(ScaleOf("Canvas/Scale"), 1.0f);
    Play();
    EXPECT_EQ(Count("scaleClick"), 2);

    // Without a button: no scaling, the inside checks are still made.
    ui.scriptedInput().Press("ui/Canvas/Bare", NextFrame(), 0.3);
    Frames(6);
    EXPECT_FLOAT_EQ(ScaleOf("Canvas/Bare"), 1.0f);
    Play();
    auto* bare = Find("Canvas/Bare")->GetComponent<host::ButtonScale>();
    EXPECT_TRUE(bare->checkDown);
    EXPECT_TRUE(bare->checkUp);
}

TEST_F(Buttons, DestroyingButtonScaleStopsThePressAndLandsTheRelease) {
    auto* scale = Find("Canvas/Scale")->GetComponent<host::ButtonScale>();
    ui.scriptedInput().Press("ui/Canvas/Scale", InputTime::Frame(engine.clock().frameCount + 2),
                             0.3);
    Frames(2); // the press went down in the second frame: its tween is running
    ASSERT_TRUE(scale->tweenDown);
    tween::TweenRef down = scale->tweenDown;
    Lua(R"(Object.Destroy(GameObject.Find("Canvas/Scale"):GetComponent("ButtonScale")))");
    Frames();
    EXPECT_FALSE(down); // killed
    const float stopped = ScaleOf("Canvas/Scale");
    EXPECT_GT(stopped, 0.95f);
    EXPECT_LT(stopped, 1.0f);
    Play();
    EXPECT_FLOAT_EQ(ScaleOf("Canvas/Scale"), stopped); // nobody scales it back any more

    // A release tween is completed: the object ends at its size.
    auto* again = Find("Canvas/Scale")->AddComponent<host::ButtonScale>();
    again->baseScale = glm::vec3(1);
    engine::PointerEventData data;
    data.position = {540, 960};
    again->OnPointerUp(data);
    ASSERT_TRUE(again->tweenUp);
    Lua(R"(Object.Destroy(GameObject.Find("Canvas/Scale"):GetComponent("ButtonScale")))");
    Frames();
    EXPECT_FLOAT_EQ(ScaleOf("Canvas/Scale"), 1.0f);
}

TEST_F(Buttons, ButtonEventPressesOnDownAndLeavesOnceOnTheFirstExit) {
    Lua(R"(
        events = GameObject.Find("Canvas/Events"):GetComponent("ButtonEvent")
        events.onPress:AddListener(counter("down"))
        events.onExit:AddListener(counter("exit"))
    )");
    // Down, a move out of the button (exit), and up outside.
    ui.scriptedInput().TimedDrag(glm::vec2(540, 660), glm::vec2(540, 900), NextFrame(), 0.2);
    Play();
    EXPECT_EQ(Count("down"), 1);
    EXPECT_EQ(Count("exit"), 1);
    auto* events = Find("Canvas/Events")->GetComponent<host::ButtonEvent>();
    EXPECT_FALSE(events->isPressed);
    // A second exit gives nothing.
    engine::PointerEventData data;
    events->OnPointerExit(data);
    EXPECT_EQ(Count("exit"), 1);
    // A tap: a finger that lifts leaves the object too, so the tap ends with its exit.
    ui.scriptedInput().Tap("ui/Canvas/Events", NextFrame());
    Play();
    EXPECT_EQ(Count("down"), 2);
    EXPECT_EQ(Count("exit"), 2);
}

TEST_F(Buttons, BtnClickEffectPressesAndPopsElasticallyToOne) {
    GameObject* go = Find("Canvas/Events");
    auto* effect = go->AddComponent<host::BtnClickEffect>();
    effect->scaleValue = 0.8f;
    effect->scaleTime = 0.1f;
    effect->popTime = 0.3f;
    go->transform()->SetLocalScale(glm::vec3(1.2f)); // the pop goes to 1, not back to this
    ui.scriptedInput().Press("ui/Canvas/Events", NextFrame(), 0.2);
    Frames(3);
    // One press tween on the transform (elastic out), not two competing ones.
    EXPECT_EQ(tween::TweenManager::Default().PlayingCount(), 1);
    Frames(5);
    EXPECT_NEAR(go->transform()->localScale().x, 0.8f, 1e-3);
    Play();
    Frames(20);
    EXPECT_NEAR(go->transform()->localScale().x, 1.0f, 1e-3);
}

TEST_F(Buttons, SwitchButtonShowsOnePairAndLogsItsStart) {
    LoadSceneFile("switch", R"({"objects": [{"name": "Switch", "components": [
        {"type": "SwitchButton", "fields": {"on": {"ref": 1}, "off": {"ref": 2},
            "text_on": {"ref": 3}, "text_off": {"ref": 4}}}], "children": [
        {"name": "On", "id": 1}, {"name": "Off", "id": 2},
        {"name": "TextOn", "id": 3}, {"name": "TextOff", "id": 4}]}]})");
    Frames();
    EXPECT_EQ(Logged("switch start"), 1u);
    auto* sw = Find("Switch")->GetComponent<host::SwitchButton>();
    for (bool on : {true, false, true}) {
        sw->onClickOver();
        EXPECT_EQ(sw->isOn(), on);
        EXPECT_EQ(sw->on.Get()->activeSelf(), on);
        EXPECT_EQ(sw->text_on.Get()->activeSelf(), on);
        EXPECT_EQ(sw->off.Get()->activeSelf(), !on);
        EXPECT_EQ(sw->text_off.Get()->activeSelf(), !on);
    }
}

} // namespace
