#pragma once
// An engine with a 400 x 300 screen, one loaded scene and the UI installed, plus builders for
// canvases and UI elements.

#include <string>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"

namespace vantrok::test {

struct UiFixture {
    static engine::EngineDef Def() {
        engine::EngineDef def;
        def.fixedFrameTime = 0.1;
        def.app.screenWidth = 400;
        def.app.screenHeight = 300;
        return def;
    }
    UiFixture() {
        engine.Scenes().RegisterBuiltIn("Test", [](auto&) { return engine::Status::Success(); });
        (void)engine.Scenes().LoadScene("Test");
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i)
            engine.Step();
    }
    engine::GameObject* Canvas(const std::string& name, int sortingOrder = 0) {
        engine::GameObject* go = engine::GameObject::Create(name);
        auto* canvas = go->AddComponent<engine::Canvas>();
        canvas->sortingOrder = sortingOrder;
        canvas->FitToScreen(400, 300);
        return go;
    }
    // A UI element under parent with the given layout.
    engine::GameObject* Element(engine::GameObject* parent, const std::string& name,
                                const engine::RectLayout& layout) {
        engine::GameObject* go = engine::GameObject::Create(name);
        auto* rt = go->AddComponent<engine::RectTransform>();
        go->SetParent(parent, false);
        rt->SetLayout(layout);
        return go;
    }
    // An element placed at a screen rectangle, for canvases that fill the 400 x 300 screen.
    engine::GameObject* At(engine::GameObject* parent, const std::string& name,
                           engine::Rect screen) {
        engine::RectLayout layout{{0, 0}, {0, 0}, screen.min(), screen.size(), {0, 0}};
        // The parent's lower-left corner on the screen.
        auto* prt = engine::Cast<engine::RectTransform>(parent->transform());
        glm::vec2 origin = glm::vec2(prt->GetWorldCorners()[0]);
        layout.anchoredPosition -= origin;
        return Element(parent, name, layout);
    }
    static engine::RectTransform* Rt(engine::GameObject* go) {
        return engine::Cast<engine::RectTransform>(go->transform());
    }

    engine::Engine engine{Def()};
    engine::UiSystem ui{engine};
};

} // namespace vantrok::test
