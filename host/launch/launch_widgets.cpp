/*
 * Finds scene objects by slash-separated paths and sets the few widgets the launch screen uses.
 * FindObject matches the first path part against the scene roots and leaves the rest to FindChild,
 * which goes down one level per part. The object found is passed to the setters, which accept
 * null, so a failed lookup needs no check in between.
 */
#include "host/launch/launch_widgets.h"

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/ui/graphic.h"
#include "engine/ui/selectable.h"
#include "engine/ui/slider.h"

namespace host::launch_widgets {

namespace {

// Returns the first match in child order, so a later sibling of the same name is not reached. The
// pointer is borrowed; the parent keeps ownership.
engine::GameObject* ChildNamed(const std::vector<std::unique_ptr<engine::GameObject>>& children,
                               std::string_view name) {
    for (const auto& child : children) {
        if (child->GetName() == name) {
            return child.get();
        }
    }
    return nullptr;
}

} // namespace

// An empty path gives parent itself, and a part without a match gives null. For "Buttons/Button1"
// the first round moves to "Buttons" and leaves "Button1" for the second.
engine::GameObject* FindChild(engine::GameObject* parent, std::string_view path) {
    engine::GameObject* current = parent;
    while (current != nullptr && !path.empty()) {
        size_t slash = path.find('/');
        current = ChildNamed(current->children(), path.substr(0, slash));
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    return current;
}

engine::GameObject* FindObject(std::string_view path) {
    engine::Engine* engine = engine::Engine::Current();
    if (engine == nullptr) {
        return nullptr;
    }
    size_t slash = path.find('/');
    std::string_view rootName = path.substr(0, slash);
    std::string_view rest =
        slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    for (engine::Scene* scene : engine->Scenes().LoadedScenes()) {
        for (engine::GameObject* root : scene->GetRootGameObjects()) {
            if (root->GetName() != rootName) {
                continue;
            }
            // A root with the right name but without the rest of the path does not end the search;
            // another root or scene may hold it.
            if (engine::GameObject* found = FindChild(root, rest)) {
                return found;
            }
        }
    }
    return nullptr;
}

void SetLabel(engine::GameObject* object, const std::string& text) {
    if (object == nullptr) {
        return;
    }
    if (auto* label = object->GetComponent<engine::Text>()) {
        label->text = text;
    }
}

void SetSliderValue(engine::GameObject* object, float value) {
    if (object == nullptr) {
        return;
    }
    if (auto* slider = object->GetComponent<engine::Slider>()) {
        // Sets the value without running the slider's change listeners, so showing progress does
        // not count as input.
        slider->SetValueWithoutNotify(value);
    }
}

void OnClick(engine::GameObject* object, std::function<void()> action) {
    if (object == nullptr) {
        return;
    }
    if (auto* button = object->GetComponent<engine::Button>()) {
        // Adds to the listeners already there, so calling this twice for one button runs both
        // actions on a click.
        button->onClick.AddListener(std::move(action));
    }
}

} // namespace host::launch_widgets
