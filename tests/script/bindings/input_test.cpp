/*
 * Checks what a script reads from Input while a scripted tap plays out, and what it gets when
 * nothing touches the screen. The engine advances one frame at a time and the same Lua snippet
 * samples the state after every step.
 */
#include "tests/script/bindings/engine_scene_fixture.h"

namespace script_test {
namespace {

using InputBindings = EngineSceneTest;

TEST_F(InputBindings, ATapIsOneTouchThatBeginsAndEnds) {
    ui.scriptedInput().Tap(glm::vec2(100, 200), engine::InputTime::Frame(2));
    const char* read = R"lua(
        if Input.touchCount == 0 then return "none" end
        local touch = Input.GetTouch(0)
        local p = Input.mousePosition
        return string.format("%d %s (%g, %g) mouse %s (%g, %g)", Input.touchCount,
            touch.phase == TouchPhase.Began and "Began" or
            touch.phase == TouchPhase.Ended and "Ended" or tostring(touch.phase),
            touch.position.x, touch.position.y,
            tostring(Input.GetMouseButtonDown(0) or Input.GetMouseButtonUp(0)), p.x, p.y)
    )lua";
    // Four samples cover the frame before the tap, its two frames and the frame after it. Frame(2)
    // is the second step, so the touch begins in the second sample and ends in the third.
    std::vector<std::string> frames;
    for (int i = 0; i < 4; ++i) {
        Frames();
        frames.push_back(Run(read).at(0).AsString());
    }
    EXPECT_EQ(frames,
              (std::vector<std::string>{"none", "1 Began (100, 200) mouse true (100, 200)",
                                        "1 Ended (100, 200) mouse true (100, 200)", "none"}));
    // The tap is over by now, so index 0 is already out of range.
    EXPECT_EQ(ErrorOf("Input.GetTouch(0)"),
              "test.lua:1: Failed to get touch 0: there are 0 touches.");
    auto r = Run("Input.multiTouchEnabled = false return Input.multiTouchEnabled, #Input.touches, "
                 "Input.mousePresent, Input.GetMouseButton(7)");
    EXPECT_FALSE(r.at(0).AsBoolean());
    EXPECT_EQ(r.at(1).AsNumber(), 0);
    EXPECT_FALSE(r.at(2).AsBoolean());
    EXPECT_FALSE(r.at(3).AsBoolean());
}

} // namespace
} // namespace script_test
