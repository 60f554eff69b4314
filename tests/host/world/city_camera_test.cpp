// The city's camera controllers and the animation scrub, driven by scripted touches through real
// frames on a 600 x 1000 screen (40 px of drag is one unit of camera height).

#include <cmath>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/animation/animator.h"
#include "engine/animation/animator_controller.h"
#include "engine/core/transform.h"
#include "host/world/city_camera.h"
#include "tests/host/world/touch_scene.h"

namespace vantrok::test {
namespace {

using host::DragEvent;

constexpr float kRatio = 1.7692f;

class CityCamera : public TouchScene {
protected:
    // "CityCamera" at `position` and "City" with the controller `type` moving it.
    host::CityCameraDrag* City(const std::string& type, glm::vec3 position) {
        LoadSceneFile("city" + std::to_string(m_scenes++),
                      fmt::format(R"({{"objects": [
            {{"name": "CityCamera", "components": [
                {{"type": "Transform", "fields": {{"localPosition": [{}, {}, {}]}}}},
                {{"type": "Camera", "id": 1}}]}},
            {{"name": "City", "components": [
                {{"type": "{}", "fields": {{"mainCamera": {{"ref": 1}}}}}}]}}]}})",
                                  position.x, position.y, position.z, type));
        camera = Find("CityCamera")->transform();
        return engine::Cast<host::CityCameraDrag>(
            Find("City")->GetComponent(*engine::TypeRegistry::Instance().Find(type)));
    }
    glm::vec3 At() const { return camera->localPosition(); }
    // Schedules a scripted drag for the next frame.
    void StartDrag(glm::vec2 from, glm::vec2 to, int moves) {
        ui.scriptedInput().Drag(from, to, engine::InputTime::Frame(engine.clock().frameCount + 1),
                                moves);
    }

    engine::Transform* camera = nullptr;
    int m_scenes = 0;
};

void ExpectNear(glm::vec3 actual, glm::vec3 expected, float within = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, within);
    EXPECT_NEAR(actual.y, expected.y, within);
    EXPECT_NEAR(actual.z, expected.z, within);
}

TEST_F(CityCamera, AnEightPercentDragFromTenHeadsToTwelveOneEventBehindTheFinger) {
    AddTouchDetect();
    host::CityCameraDrag* city = City("MainCityCameraController", {0, 10, 10 / kRatio});
    // Down at 600, moves at 520 (the anchor), 440 and 360, up one frame later.
    StartDrag({300, 600}, {300, 360}, 3);
    Frames(2); // down, then the first move
    EXPECT_EQ(city->dragStart(), 520);
    EXPECT_FALSE(DragEvent::getIsDraged()) << "the first move only anchors";
    Frames(); // 80 px down from the anchor: a step with the offset of before (none)
    EXPECT_TRUE(DragEvent::getIsDraged());
    EXPECT_FLOAT_EQ(city->heightOffset(), 2);
    EXPECT_FLOAT_EQ(At().y, 10);
    Frames(); // the step with those 8 %
    EXPECT_TRUE(DragEvent::getIsDraged());
    Frames(); // the lift
    EXPECT_FALSE(DragEvent::getIsDraged());
    EXPECT_EQ(city->dragStart(), -1);
    EXPECT_GT(At().y, 10);
    EXPECT_LT(At().y, 12) << "the step runs over 0.2 s";
    Wait(0.3);
    ExpectNear(At(), {0, 12, 12 / kRatio});
    Wait(0.5);
    ExpectNear(At(), {0, 12, 12 / kRatio}); // no glide after the lift
}

TEST_F(CityCamera, AMouseDragInTheWindowMovesTheCameraAsAFingerDoes) {
    AddTouchDetect();
    City("MainCityCameraController", {0, 10, 10 / kRatio});
    auto mouse = [&](engine::PointerEvent::Kind kind, float y) {
        engine::PointerEvent e;
        e.kind = kind;
        e.mouse = true;
        e.position = {300, y};
        ui.input().Push(e);
        Frames();
    };
    mouse(engine::PointerEvent::Kind::Down, 600);
    for (float y : {520.0f, 440.0f, 360.0f}) {
        mouse(engine::PointerEvent::Kind::Move, y);
    }
    mouse(engine::PointerEvent::Kind::Up, 360);
    EXPECT_FALSE(DragEvent::getIsDraged());
    Wait(0.3);
    ExpectNear(At(), {0, 12, 12 / kRatio});
}

TEST_F(CityCamera, MovesOfAtMostTheThresholdStepNothingAndIsPassedTellsADrag) {
    AddTouchDetect();
    auto* touch2 = engine::Cast<host::MainCityTouch2>(City("MainCityTouch2", {0, 4, -5}));
    const struct {
        const char* what;
        float travel; // pixels from the anchor at the last move
        bool passed;
    } cases[] = {
        {"a tap", 0, false},
        {"0.15 px", 0.15f, false},
        {"0.3 px", 0.3f, true},
        {"40 px down", -40, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.travel == 0) {
            ui.scriptedInput().Tap(glm::vec2(300, 500),
                                   engine::InputTime::Frame(engine.clock().frameCount + 1));
        } else {
            StartDrag({300, 500}, {300, 500 + 2 * c.travel}, 2); // anchor halfway, then the rest
        }
        bool everPassed = false, everDragged = false;
        for (int i = 0; i < 5; ++i) {
            Frames();
            everPassed = everPassed || touch2->isPassed;
            everDragged = everDragged || DragEvent::getIsDraged();
        }
        EXPECT_EQ(everPassed, c.passed);
        EXPECT_EQ(everDragged, c.passed);
        EXPECT_FALSE(touch2->isPassed) << "false again after the lift";
        Wait(0.3);
        EXPECT_FLOAT_EQ(At().y, 4) << "the one step taken used no offset yet";
    }
}

// A canvas on the lower half of the screen with a button in its middle (screen 300, 250).
constexpr const char* kButtonScene = R"({"objects": [{"name": "Canvas", "components": [
    {"type": "RectTransform"}, {"type": "Canvas"}], "children": [
    {"name": "Button", "components": [
        {"type": "RectTransform", "fields": {"anchoredPosition": [0, -250],
            "sizeDelta": [200, 100]}},
        {"type": "Image"}, {"type": "Button"}]}]}]})";

TEST_F(CityCamera, ADragThatBeginsOnAButtonMovesNoCameraEvenOffTheButton) {
    AddTouchDetect();
    LoadSceneFile("ui", kButtonScene);
    Frames(); // the canvas lays out
    for (const char* type : {"MainCityCameraController", "MainCityTouch2"}) {
        SCOPED_TRACE(type);
        City(type, {0, 5, 5 / kRatio});
        engine::GameObject* city = Find("City");
        // From the button up and off it, far enough for several steps.
        StartDrag({300, 250}, {300, 650}, 4);
        bool dragged = false;
        for (int i = 0; i < 7; ++i) {
            Frames();
            dragged = dragged || DragEvent::getIsDraged();
        }
        EXPECT_TRUE(host::UITouchDetect::isTouchOnUI());
        Wait(0.3);
        EXPECT_FALSE(dragged);
        ExpectNear(At(), {0, 5, 5 / kRatio});
        // The same drag beside the button moves it.
        StartDrag({100, 250}, {100, 650}, 4);
        Frames(7);
        EXPECT_FALSE(host::UITouchDetect::isTouchOnUI());
        Wait(0.3);
        EXPECT_LT(At().y, 5);
        engine::Object::DestroyImmediate(city);
        engine::Object::DestroyImmediate(camera->gameObject());
    }
}

TEST_F(CityCamera, TheLimitsClampOnlyInTheStepsDirection) {
    AddTouchDetect();
    const struct {
        const char* what;
        const char* type;
        float startHeight;
        float fingerTravel; // pixels, per move event; negative: downwards
        float endHeight;
    } cases[] = {
        // Four moves of the travel each: the anchor, then steps with offsets of 0, 2 and 4
        // units, the last one past the bound.
        {"forward into the top", "MainCityCameraController", 24, -80, 27},
        {"backward into the bottom", "MainCityCameraController", 4, 80, 1.315863f},
        {"backward into 0", "MainCityTouch2", 3, 80, 0},
        {"forward into 9", "MainCityTouch2", 6, -80, 9},
        // Above the top a backward step is not held at the top, below the bottom a forward one
        // not at the bottom.
        {"backward above the top", "MainCityCameraController", 40, 80, 36},
        {"forward below 0", "MainCityTouch2", -10, -80, -6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool depthFollows = std::string(c.type) == "MainCityCameraController";
        const float startDepth = depthFollows ? c.startHeight / kRatio : -7;
        City(c.type, {1, c.startHeight, startDepth});
        engine::GameObject* city = Find("City");
        StartDrag({300, 500}, {300, 500 + 4 * c.fingerTravel}, 4);
        Frames(7);
        Wait(0.3);
        ExpectNear(At(), {1, c.endHeight, depthFollows ? c.endHeight / kRatio : startDepth});
        engine::Object::DestroyImmediate(city);
        engine::Object::DestroyImmediate(camera->gameObject());
    }
}

// The host's --drag on a slow host: a one-second drag whose time passes within a frame or two
// still steps the camera, as it does at 60 frames a second.
TEST_F(CityCamera, ATimedDragMovesTheCameraWhateverTheFrameRate) {
    AddTouchDetect();
    // 240 px down: on four moves (the anchor at 540, then 480, 420, 360) the last step takes the
    // offset of 420, three units; finer moves get closer to the six of the whole drag.
    for (double frame : {1.0 / 60, 0.4, 1.0, 3.0}) {
        SCOPED_TRACE(fmt::format("frames of {} s", frame));
        City("MainCityCameraController", {0, 10, 10 / kRatio});
        engine::GameObject* city = Find("City");
        ui.scriptedInput().TimedDrag({300, 600}, {300, 360},
                                     engine::InputTime::Frame(engine.clock().frameCount + 1), 1);
        bool dragged = false;
        for (int i = 0; i < 100 && !ui.scriptedInput().Finished(); ++i) {
            engine.Step(frame);
            dragged = dragged || DragEvent::getIsDraged();
        }
        EXPECT_TRUE(ui.scriptedInput().Finished());
        EXPECT_TRUE(dragged);
        EXPECT_FALSE(DragEvent::getIsDraged()) << "lowered by the lift";
        Wait(0.3);
        EXPECT_GE(At().y, 13 - 1e-4f);
        EXPECT_LT(At().y, 16);
        EXPECT_NEAR(At().z, At().y / kRatio, 1e-4f);
        engine::Object::DestroyImmediate(city);
        engine::Object::DestroyImmediate(camera->gameObject());
    }
}

TEST_F(CityCamera, AtTheBoundTheDragReanchorsSoThatTurningBackMovesAtOnce) {
    AddTouchDetect();
    City("MainCityTouch2", {0, 1, -5});
    // Frames of 0.25 s, so that every step's tween has ended by the next event.
    Down({300, 500}, 0.25);
    float y = 500;
    for (int i = 0; i < 8; ++i) { // up 320 px, 8 units' worth
        y += 40;
        MoveTo({300, y}, 0.25);
        EXPECT_GE(At().y, 0) << "never below the bound";
    }
    EXPECT_FLOAT_EQ(At().y, 0);
    // Down again: the first turning move steps with the offset of before (none past the
    // anchor), the second raises the camera by one unit, not after winding back 7 units.
    y -= 40;
    MoveTo({300, y}, 0.25);
    Wait(0.3);
    EXPECT_FLOAT_EQ(At().y, 0);
    y -= 40;
    MoveTo({300, y}, 0.25);
    Wait(0.3);
    EXPECT_FLOAT_EQ(At().y, 1);
    Up({300, y}, 0.25);
    EXPECT_FALSE(DragEvent::getIsDraged());
}

TEST_F(CityCamera, ADragEndsAsALiftWouldWhenCancelledUnfocusedDisabledOrDestroyed) {
    AddTouchDetect();
    enum class End { Cancel, CancelAll, Focus, Disable, Destroy };
    const struct {
        const char* what;
        End end;
    } cases[] = {
        {"a cancelled touch", End::Cancel},
        {"every touch cancelled (focus lost in a window)", End::CancelAll},
        {"the focus lost", End::Focus},
        {"the controller disabled", End::Disable},
        {"the controller destroyed", End::Destroy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host::CityCameraDrag* city = City("MainCityCameraController", {0, 10, 10 / kRatio});
        engine::GameObject* cityObject = city->gameObject();
        engine::Ref<host::CityCameraDrag> ref(city);
        Down({300, 500});
        MoveTo({300, 480});
        MoveTo({300, 440});
        ASSERT_TRUE(DragEvent::getIsDraged());
        ASSERT_EQ(city->dragStart(), 480);
        switch (c.end) {
        case End::Cancel:
            Cancel({300, 440});
            break;
        case End::CancelAll:
            ui.input().CancelAll();
            Frames();
            break;
        case End::Focus:
            engine.SetFocused(false);
            engine.SetFocused(true);
            break;
        case End::Disable:
            city->SetEnabled(false);
            break;
        case End::Destroy:
            engine::Object::Destroy(cityObject);
            Frames();
            break;
        }
        EXPECT_FALSE(DragEvent::getIsDraged());
        if (ref) {
            EXPECT_EQ(city->dragStart(), -1);
            EXPECT_FLOAT_EQ(city->heightOffset(), 0);
        }
        if (c.end != End::Cancel && c.end != End::CancelAll) {
            Up({300, 440});
        }
        Frames();
        if (ref) {
            engine::Object::DestroyImmediate(cityObject);
        }
        engine::Object::DestroyImmediate(camera->gameObject());
    }
}

TEST_F(CityCamera, AControllerGoingAwayLeavesAnotherOnesDragRaised) {
    AddTouchDetect();
    host::CityCameraDrag* city = City("MainCityCameraController", {0, 10, 10 / kRatio});
    Down({300, 500});
    MoveTo({300, 480});           // anchored, no step yet: this controller raised nothing
    DragEvent::setIsDraged(true); // another controller's drag
    city->SetEnabled(false);
    EXPECT_TRUE(DragEvent::getIsDraged());
    EXPECT_EQ(city->dragStart(), -1);
    Up({300, 480});
}

TEST_F(CityCamera, WithoutACameraTheControllersDoNothingAndLogOneError) {
    AddTouchDetect();
    LoadSceneFile("nocamera", R"({"objects": [{"name": "City", "components": [
        {"type": "MainCityCameraController"}, {"type": "MainCityTouch2"}]}]})");
    Down({300, 500});
    for (float y : {480.0f, 440.0f, 400.0f, 360.0f}) {
        MoveTo({300, y});
    }
    Up({300, 360});
    EXPECT_FALSE(DragEvent::getIsDraged());
    EXPECT_EQ(Logged("Failed to move the city camera from 'City': mainCamera is not set."), 2u)
        << "one error a controller";
}

// ----- MainCityTouch -----

constexpr const char* kScrub = R"({
  "parameters": [{"name": "Reverse", "type": "bool"}],
  "layers": [{"name": "Base Layer", "defaultState": "Pan",
    "states": [{"name": "Pan", "length": 1, "loop": false}]}]})";

class CityScrub : public TouchScene {
protected:
    CityScrub() {
        auto read = engine::AnimatorController::FromJson(kScrub, "scrub");
        EXPECT_TRUE(read) << read.error();
        controller = *std::move(read);
        engine::GameObject* go = engine::GameObject::Create("CityAnimation");
        animator = go->AddComponent<engine::Animator>();
        animator->controller = controller.get();
        scrub = go->AddComponent<host::MainCityTouch>();
    }
    float Time() const { return animator->GetCurrentStateInfo(0).normalizedTime; }

    std::unique_ptr<engine::AnimatorController> controller;
    engine::Animator* animator = nullptr;
    host::MainCityTouch* scrub = nullptr;
};

TEST_F(CityScrub, DraggingScrubsTheAnimationToTheTargetEitherWay) {
    EXPECT_TRUE(animator->isInPlayback());
    // Down by 200 px (half of 40 % of the screen): forwards towards 0.5.
    Down({300, 700});
    MoveTo({300, 600});
    EXPECT_EQ(scrub->previousY(), 600);
    EXPECT_FLOAT_EQ(scrub->target(), 0) << "the first move only remembers where it is";
    MoveTo({300, 500});
    EXPECT_FLOAT_EQ(scrub->target(), 0.25f);
    EXPECT_EQ(animator->speed, 1);
    EXPECT_FALSE(animator->GetBool("Reverse"));
    EXPECT_TRUE(DragEvent::getIsDraged());
    MoveTo({300, 400});
    EXPECT_FLOAT_EQ(scrub->target(), 0.5f);
    Wait(1);
    EXPECT_EQ(animator->speed, 0) << "stopped once past the target";
    EXPECT_NEAR(Time(), 0.5f, 0.03f);
    // Up by 100 px: backwards towards 0.25.
    MoveTo({300, 500});
    EXPECT_FLOAT_EQ(scrub->target(), 0.25f);
    EXPECT_EQ(animator->speed, -1);
    EXPECT_TRUE(animator->GetBool("Reverse"));
    Wait(1);
    EXPECT_EQ(animator->speed, 0);
    EXPECT_NEAR(Time(), 0.25f, 0.03f);
    Up({300, 500});
    EXPECT_FALSE(DragEvent::getIsDraged());
    EXPECT_FLOAT_EQ(scrub->target(), Time()) << "the lift keeps where the animation is";
}

TEST_F(CityScrub, TheTargetStaysWithinTheAnimationAndYZeroIsNoPreviousPosition) {
    Down({300, 900});
    MoveTo({300, 899});
    MoveTo({300, 100}); // 2 animations' worth down
    EXPECT_FLOAT_EQ(scrub->target(), 1);
    MoveTo({300, 999}); // and further up than that
    EXPECT_FLOAT_EQ(scrub->target(), 0);
    Wait(2);
    EXPECT_GE(Time(), 0);
    EXPECT_LE(Time(), 1);
    // A finger at y = 0 counts as none: the next move measures nothing.
    MoveTo({300, 0});
    EXPECT_EQ(scrub->previousY(), 0);
    float target = scrub->target();
    MoveTo({300, 300});
    EXPECT_FLOAT_EQ(scrub->target(), target);
    EXPECT_EQ(scrub->previousY(), 300);
    Cancel({300, 300});
    EXPECT_FALSE(DragEvent::getIsDraged());
    EXPECT_EQ(scrub->previousY(), 0);
}

// ----- the script surface and the touch detector -----

TEST_F(CityCamera, ScriptsReachTheControllersFieldsAndTheFlags) {
    City("MainCityTouch2", {0, 1, 2});
    Lua(R"(
        local touch = GameObject.Find("City"):GetComponent("MainCityTouch2")
        assert(touch.forward == true and touch.isPassed == false)
        assert(touch.mainCamera.gameObject.name == "CityCamera")
        touch.forward = false
        touch.isPassed = true
        local city = GameObject.Find("City"):AddComponent("MainCityCameraController")
        assert(city.mainCamera == nil)
        city.mainCamera = touch.mainCamera
        assert(city.mainCamera.gameObject.name == "CityCamera")
        assert(Cstolua.DragEvent.getIsDraged() == false)
        Cstolua.DragEvent.setIsDraged(true)
        assert(Cstolua.UITouchDetect.isTouchOnUI() == false)
    )");
    EXPECT_TRUE(DragEvent::isDraged);
    auto* touch2 = Find("City")->GetComponent<host::MainCityTouch2>();
    EXPECT_FALSE(touch2->forward);
    EXPECT_TRUE(touch2->isPassed);
}

TEST_F(CityCamera, TheTouchDetectorTakesEachPressOnceFromTheFingerOrTheMouse) {
    LoadSceneFile("ui", kButtonScene);
    EXPECT_TRUE(ui.input().MultiTouchEnabled());
    AddTouchDetect();
    EXPECT_FALSE(ui.input().MultiTouchEnabled()) << "switched off when created";
    Frames();
    // A finger down on the button, then moved off it: still a touch on the UI.
    Down({300, 250});
    EXPECT_TRUE(host::UITouchDetect::isTouchOnUI());
    MoveTo({300, 600});
    EXPECT_TRUE(host::UITouchDetect::isTouchOnUI()) << "kept while the finger moves";
    Up({300, 600});
    Down({300, 600});
    EXPECT_FALSE(host::UITouchDetect::isTouchOnUI());
    Up({300, 600});

    // A mouse that is no finger: its own pointer is read.
    ui.input().SetSimulateTouchesWithMouse(false);
    auto mouse = [&](engine::PointerEvent::Kind kind, glm::vec2 at) {
        engine::PointerEvent e;
        e.kind = kind;
        e.mouse = true;
        e.position = at;
        ui.input().Push(e);
        Frames();
    };
    for (glm::vec2 at : {glm::vec2(300, 250), glm::vec2(300, 700), glm::vec2(300, 250)}) {
        mouse(engine::PointerEvent::Kind::Move, at);
        mouse(engine::PointerEvent::Kind::Down, at);
        EXPECT_EQ(ui.input().TouchCount(), 0);
        EXPECT_EQ(host::UITouchDetect::isTouchOnUI(), at.y == 250) << at.y;
        mouse(engine::PointerEvent::Kind::Up, at);
    }
}

} // namespace
} // namespace vantrok::test
