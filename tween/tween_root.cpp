/*
 * Ties a TweenManager to the engine's frame. Create gives the component its manager before
 * attaching the object to the kept scene; enabling registers one system for the physics steps and
 * one for the tween phase, disabling removes both, and destruction kills the manager's tweens
 * without completing them.
 */
#include "tween/tween_root.h"

#include <string>

#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "tween/tween_manager.h"

namespace tween {

VANTROK_REGISTER_TYPE(TweenRoot) {}

TweenRoot* TweenRoot::Create(TweenManager& manager) {
    engine::Engine* engine = engine::Engine::Current();
    if (engine == nullptr) {
        return nullptr;
    }
    auto object = engine::GameObject::CreateDetached(std::string(kObjectName));
    // Added before the object joins a scene, so that its OnEnable sees the manager.
    auto* root = object->AddComponent<TweenRoot>();
    root->m_manager = &manager;
    engine::GameObject::Attach(std::move(object), engine->Scenes().KeptScene());
    return root;
}

TweenManager& TweenRoot::Manager() const {
    return m_manager != nullptr ? *m_manager : TweenManager::Default();
}

void TweenRoot::OnEnable() {
    m_engine = engine::Engine::Current();
    if (m_engine == nullptr) {
        return;
    }
    m_fixedSystem = m_engine->AddSystem(engine::FramePhase::Fixed, [this] {
        const engine::Clock& clock = m_engine->clock();
        double step = clock.fixedDeltaTime;
        // A physics step covers fixedDeltaTime of scaled time.
        double unscaled = clock.timeScale > 0 ? step / clock.timeScale : 0.0;
        Manager().Update(UpdateType::Fixed, step, unscaled);
    });
    m_frameSystem = m_engine->AddSystem(engine::FramePhase::Tween, [this] {
        const engine::Clock& clock = m_engine->clock();
        TweenManager& manager = Manager();
        manager.Update(UpdateType::Normal, clock.deltaTime, clock.unscaledDeltaTime);
        manager.Update(UpdateType::Late, clock.deltaTime, clock.unscaledDeltaTime);
    });
}

void TweenRoot::OnDisable() {
    // A null m_engine means that OnEnable registered nothing, so there are no system ids to
    // remove.
    if (m_engine != nullptr) {
        m_engine->RemoveSystem(m_fixedSystem);
        m_engine->RemoveSystem(m_frameSystem);
        m_engine = nullptr;
    }
}

void TweenRoot::OnDestroy() {
    Manager().KillAll(false);
}

} // namespace tween
