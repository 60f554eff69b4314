#include "app/boot_scene.h"

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/log.h"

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
            co_await engine::WaitForSeconds{1.0};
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
    return engine::Status::Success();
}

} // namespace app
