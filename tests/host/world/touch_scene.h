#pragma once
// A script scene on a 600 x 1000 screen for the one-finger controllers: the touch detector on
// "Touch", the shared flags reset, and two ways to move a finger through real frames: the
// engine's scripted drags, and a finger pushed event by event for paths that turn.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/core/application.h"
#include "engine/input/input.h"
#include "host/ui/drag_event.h"
#include "host/ui/ui_touch_detect.h"
#include "tests/host/script_scene_fixture.h"
#include "tween/tween_manager.h"

namespace vantrok::test {

class TouchScene : public ScriptScene {
protected:
    static constexpr int kWidth = 600;
    static constexpr int kHeight = 1000;

    TouchScene() {
        engine::Screen::SetResolution(kWidth, kHeight);
        host::DragEvent::isDraged = false;
        host::UITouchDetect::s_bIsTouchOnUI = false;
    }
    ~TouchScene() override { tween::TweenManager::Default().KillAll(); }

    // A camera at `position` named `name`, with a scene file of its own.
    void AddCamera(const std::string& name, glm::vec3 position) {
        LoadSceneFile(name, fmt::format(R"({{"objects": [{{"name": "{}", "components": [
            {{"type": "Transform", "fields": {{"localPosition": [{}, {}, {}]}}}},
            {{"type": "Camera"}}]}}]}})",
                                        name, position.x, position.y, position.z));
    }
    void AddTouchDetect() {
        LoadSceneFile("touch", R"({"objects": [{"name": "Touch", "components": [
            {"type": "Cstolua.UITouchDetect"}]}]})");
    }

    // A scripted drag starting next frame; frames run until it has lifted and one more.
    void Drag(glm::vec2 from, glm::vec2 to, int moves) {
        ui.scriptedInput().Drag(from, to, engine::InputTime::Frame(engine.clock().frameCount + 1),
                                moves);
        for (int i = 0; i < moves + 4 && !ui.scriptedInput().Finished(); ++i) {
            Frames();
        }
        Frames();
        EXPECT_TRUE(ui.scriptedInput().Finished());
    }

    // A finger moved one event a frame: Down, then MoveTo for each frame, then Up or Cancel.
    // Each call runs the frame that shows it; `seconds` is that frame's length.
    static constexpr int64_t kFinger = 42;
    void Down(glm::vec2 at, double seconds = 0.02) {
        Push(engine::PointerEvent::Kind::Down, at, seconds);
    }
    void MoveTo(glm::vec2 at, double seconds = 0.02) {
        Push(engine::PointerEvent::Kind::Move, at, seconds);
    }
    void Up(glm::vec2 at, double seconds = 0.02) {
        Push(engine::PointerEvent::Kind::Up, at, seconds);
    }
    void Cancel(glm::vec2 at, double seconds = 0.02) {
        Push(engine::PointerEvent::Kind::Cancel, at, seconds);
    }

    void Wait(double seconds) {
        for (int i = 0; i < 200 && seconds > 1e-9; ++i) {
            engine.Step(0.02);
            seconds -= 0.02;
        }
    }

private:
    void Push(engine::PointerEvent::Kind kind, glm::vec2 at, double seconds) {
        engine::PointerEvent e;
        e.kind = kind;
        e.pointerId = kFinger;
        e.position = at;
        ui.input().Push(e);
        engine.Step(seconds);
    }
};

} // namespace vantrok::test
