#pragma once
// The tweening library's root object: one per engine, made by the manager the first time it
// creates a tween there, kept across scene loads (and named in the reload's survival list). Its
// component runs the manager in the engine's frame: Fixed tweens in each physics step, Normal
// then Late tweens in the tween phase (after the after-frame updates). Destroying it kills every
// tween of its manager: the engine they belong to is going.

#include <string_view>

#include "engine/core/component.h"
#include "engine/core/engine.h"

namespace tween {

class TweenManager;

class TweenRoot : public engine::Behaviour {
    VANTROK_OBJECT(TweenRoot, engine::Behaviour)
    static constexpr std::string_view kObjectName = "[Tweens]";

    // A new root object in the current engine's kept scene, running `manager`; nullptr without
    // an engine.
    static TweenRoot* Create(TweenManager& manager);
    TweenManager& Manager() const;

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    TweenManager* m_manager = nullptr; // null: the default one
    engine::Engine* m_engine = nullptr;
    engine::Engine::SystemId m_fixedSystem = 0;
    engine::Engine::SystemId m_frameSystem = 0;
};

} // namespace tween
