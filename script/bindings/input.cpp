// Touch and mouse input as the game reads it each frame (engine/input/input.h): the UI system's
// input, or none (no touches, no buttons) when the engine runs without a UI.

#include "engine/input/input.h"

#include <fmt/format.h>

#include "engine/ui/ui_system.h"
#include "script/bindings/engine_bindings.h"
#include "script/lua_api.h"

namespace script {
namespace {

// Looks the UI system up on each call instead of caching it, so the answer follows whichever
// system is current. The pointer refers to an object reached through that system, so use it within
// the call and don't store it.
engine::Input* CurrentInput() {
    engine::UiSystem* ui = engine::UiSystem::Current();
    return ui != nullptr ? &ui->input() : nullptr;
}

// Calls read on the current input, or returns none when there is no input. R is deduced from none
// alone, so the fallback also fixes the result type: a 0 makes it int, a false makes it bool. Pass
// a fallback of exactly the type the script should get.
template <class R, class F>
R Read(F read, R none) {
    engine::Input* input = CurrentInput();
    return input != nullptr ? read(*input) : none;
}

} // namespace

void BindEngineInput(Bindings& b) {
    using engine::Input;
    using engine::Touch;
    using engine::TouchPhase;
    // Registered before Touch, which has a field of this type.
    b.Enum<TouchPhase>("TouchPhase", {{"Began", TouchPhase::Began},
                                      {"Moved", TouchPhase::Moved},
                                      {"Stationary", TouchPhase::Stationary},
                                      {"Ended", TouchPhase::Ended},
                                      {"Canceled", TouchPhase::Canceled}});
    // Scripts get copies: a frame's touches change with the next frame.
    b.Class<Touch>("Touch")
        .ReadOnlyField("fingerId", &Touch::fingerId)
        .ReadOnlyField("position", &Touch::position)
        .ReadOnlyField("deltaPosition", &Touch::deltaPosition)
        .ReadOnlyField("deltaTime", &Touch::deltaTime)
        .ReadOnlyField("tapCount", &Touch::tapCount)
        .ReadOnlyField("phase", &Touch::phase);

    b.StaticClass("Input")
        .StaticProperty("touchCount",
                        [] { return Read([](Input& i) { return i.TouchCount(); }, 0); })
        .StaticProperty("touches",
                        [] {
                            // With no input the loop is skipped and the script gets an empty list,
                            // in agreement with a touchCount of 0.
                            std::vector<std::shared_ptr<Touch>> touches;
                            if (Input* input = CurrentInput()) {
                                for (const Touch& touch : input->Touches()) {
                                    // Each read allocates a new object per touch, so two reads in
                                    // one frame give separate objects with equal contents.
                                    touches.push_back(std::make_shared<Touch>(touch));
                                }
                            }
                            return touches;
                        })
        .StaticMethod("GetTouch",
                      [](int index) {
                          // Read is not used here because there is no sensible fallback touch; a
                          // bad index has to throw.
                          Input* input = CurrentInput();
                          // Without an input the count is 0, so the range check below rejects
                          // every index. That is also what keeps the input pointer from being null
                          // at the final GetTouch call.
                          int count = input != nullptr ? input->TouchCount() : 0;
                          // With two touches, 0 and 1 pass while -1 and 2 throw.
                          if (index < 0 || index >= count) {
                              throw ScriptError(fmt::format(
                                  "Failed to get touch {}: there are {} touches.", index, count));
                          }
                          return std::make_shared<Touch>(input->GetTouch(index));
                      },
                      {"index"})
        .StaticMethod("GetMouseButton",
                      [](int button) {
                          // Capturing button by reference works because Read runs the lambda
                          // before it returns.
                          return Read([&](Input& i) { return i.GetMouseButton(button); }, false);
                      },
                      {"button"})
        .StaticMethod("GetMouseButtonDown",
                      [](int button) {
                          return Read([&](Input& i) { return i.GetMouseButtonDown(button); },
                                      false);
                      },
                      {"button"})
        .StaticMethod("GetMouseButtonUp",
                      [](int button) {
                          return Read([&](Input& i) { return i.GetMouseButtonUp(button); }, false);
                      },
                      {"button"})
        .StaticProperty("mousePosition",
                        [] {
                            // The position is widened to three components with z at 0, so (320,
                            // 200) reaches the script as (320, 200, 0).
                            glm::vec2 p =
                                Read([](Input& i) { return i.MousePosition(); }, glm::vec2(0, 0));
                            return glm::vec3(p, 0);
                        })
        .StaticProperty(
            "mouseScrollDelta",
            [] { return Read([](Input& i) { return i.MouseScrollDelta(); }, glm::vec2(0, 0)); })
        .StaticProperty("mousePresent",
                        [] { return Read([](Input& i) { return i.MousePresent(); }, false); })
        .StaticProperty(
            "multiTouchEnabled",
            [] { return Read([](Input& i) { return i.MultiTouchEnabled(); }, true); },
            [](bool enabled) {
                // With no input the assignment is dropped, not remembered: the getter goes on
                // reporting its fallback of true even after a script sets false.
                if (Input* input = CurrentInput()) {
                    input->SetMultiTouchEnabled(enabled);
                }
            })
        .StaticProperty(
            "simulateTouchesWithMouse",
            [] { return Read([](Input& i) { return i.SimulateTouchesWithMouse(); }, true); },
            [](bool enabled) {
                // As with multiTouchEnabled, setting this without an input has no effect and the
                // getter still gives true.
                if (Input* input = CurrentInput()) {
                    input->SetSimulateTouchesWithMouse(enabled);
                }
            });
}

} // namespace script
