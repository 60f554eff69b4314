#pragma once
// The few widget operations the launch screen needs, on scene objects found by path: a label's
// text, a slider's value and a button's clicks. Objects without the widget are left alone, so that
// the launch runs the same on a screen without drawing.

#include <functional>
#include <string>
#include <string_view>

namespace engine {
class GameObject;
}

namespace host::launch_widgets {

// The launch screen object at path (active or not) under the loaded scenes' roots; null when
// there is none.
engine::GameObject* FindObject(std::string_view path);
// The child at a relative path below parent ("Buttons/Button1"), active or not.
engine::GameObject* FindChild(engine::GameObject* parent, std::string_view path);

void SetLabel(engine::GameObject* object, const std::string& text);
void SetSliderValue(engine::GameObject* object, float value);
// Runs action on every click of the object's button.
void OnClick(engine::GameObject* object, std::function<void()> action);

} // namespace host::launch_widgets
