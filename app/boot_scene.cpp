#include "app/boot_scene.h"

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/log.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

namespace app {
namespace {

class BootMarker : public engine::Behaviour {
    VANTROK_OBJECT(BootMarker, engine::Behaviour)
    float degreesPerSecond = 90.0f;

    void Start() override {
        engine::Log::Info("Vantrok is running the built-in scene '{}' on the {} profile.",
                          kBootSceneName, engine::ToString(engine::Application::platform()));
        StartCoroutine(Heartbeat());
    }
    void Update() override {
        glm::vec3 euler = transform()->localEulerAngles();
        euler.z += degreesPerSecond * static_cast<float>(engine::Time::deltaTime());
        transform()->SetLocalEulerAngles(euler);
    }

private:
    engine::Routine Heartbeat() {
        while (true) {
            co_await engine::WaitGameSeconds{1.0};
            engine::Log::Info("Built-in scene: {:.0f} s of game time, frame {}.",
                              engine::Time::time(), engine::Time::frameCount());
        }
    }
};

VANTROK_REGISTER_TYPE(BootMarker) {
    type.Field("degreesPerSecond", &BootMarker::degreesPerSecond);
}

} // namespace

engine::Status BuildBootScene(std::vector<std::unique_ptr<engine::GameObject>>& roots) {
    auto marker = engine::GameObject::CreateDetached("Marker");
    marker->AddComponent<BootMarker>();
    roots.push_back(std::move(marker));

    // A canvas with a title, so that a window or a screenshot shows the host is drawing.
    auto canvas = engine::GameObject::CreateDetached("Canvas");
    canvas->AddComponent<engine::RectTransform>();
    canvas->AddComponent<engine::Canvas>();
    auto background = engine::GameObject::CreateDetached("Background");
    background->AddComponent<engine::RectTransform>()->SetLayout(
        {{0, 0}, {1, 1}, {0, 0}, {0, 0}, {0.5f, 0.5f}});
    background->AddComponent<engine::Image>()->color = {0.11f, 0.16f, 0.25f, 1};
    auto title = engine::GameObject::CreateDetached("Title");
    title->AddComponent<engine::RectTransform>()->SetLayout(
        {{0, 0.4f}, {1, 0.6f}, {0, 0}, {0, 0}, {0.5f, 0.5f}});
    auto* text = title->AddComponent<engine::Text>();
    text->text = "Vantrok";
    text->fontSize = 96;
    text->alignment = engine::TextAnchor::MiddleCenter;
    engine::GameObject::Attach(std::move(title), *background);
    engine::GameObject::Attach(std::move(background), *canvas);
    roots.push_back(std::move(canvas));
    return engine::Status::Success();
}

} // namespace app
