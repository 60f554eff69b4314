/*
 * Runs the enabling, disabling and destruction of components attached to a game object. For
 * behaviours, m_enabled is the wish, m_live says whether the behaviour counts as running, and
 * m_awoken gates the hooks. Hooks are user code that may destroy the component they run on, so
 * flags change before a hook and a Ref is checked after it. Routines are handed to the engine,
 * with the behaviour as their owner.
 */
#include "engine/core/component.h"

#include <algorithm>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/log.h"

namespace engine {

VANTROK_REGISTER_TYPE(Component) {
    type.NoFactory();
}

// Needs a component that is already attached to an object.
Transform* Component::transform() const {
    return m_gameObject->transform();
}

// Ends in the order OnDisable, routines, OnDestroy, removal from the object. The object's list
// owns the component, so erasing the entry is what frees it.
void Component::OnDestroyRequested() {
    if (m_gameObject == nullptr) {
        return;
    }
    if (m_gameObject->transform() == this) {
        Log::Error("Failed to destroy the Transform of '{}': destroy the GameObject instead.",
                   m_gameObject->Path());
        return;
    }
    if (auto* behaviour = Cast<Behaviour>(this)) {
        // The hooks may destroy this component or its object at once.
        Ref<Component> alive(this);
        if (behaviour->m_live) {
            // Cleared before the hook so that an OnDisable which disables or destroys this
            // component again does not run a second time.
            behaviour->m_live = false;
            if (Engine* engine = Engine::Current()) {
                engine->OnBehaviourDead(behaviour);
            }
            behaviour->RunHook(&Behaviour::OnDisable, "OnDisable");
            if (!alive) {
                return;
            }
        }
        // Runs for disabled behaviours too, since they may still have routines or be owed an
        // OnDestroy.
        behaviour->EndForDestroy();
        if (!alive) {
            return;
        }
    }
    auto& components = m_gameObject->m_components;
    // Searched only now because the hooks may have added or removed components, which would
    // invalidate an earlier iterator.
    auto it = std::find_if(components.begin(), components.end(),
                           [this](const auto& component) { return component.get() == this; });
    if (it != components.end()) {
        components.erase(it); // frees this
    }
}

VANTROK_REGISTER_TYPE(Behaviour) {
    type.NoFactory().Property("enabled", &Behaviour::IsEnabled, &Behaviour::SetEnabled);
}

bool Behaviour::IsActiveAndEnabled() const {
    return m_enabled && gameObject() != nullptr && gameObject()->activeInHierarchy();
}

// On an inactive object, or before the behaviour has awoken, only the wish is stored and no hook
// runs. The engine is told after OnEnable when enabling, but before OnDisable when disabling.
void Behaviour::SetEnabled(bool enabled) {
    if (m_enabled == enabled) {
        return;
    }
    m_enabled = enabled;
    GameObject* object = gameObject();
    if (object == nullptr || !object->activeInHierarchy() || !m_awoken) {
        return;
    }
    Engine* engine = Engine::Current();
    if (enabled && !m_live) {
        m_live = true;
        Ref<Behaviour> alive(this); // OnEnable may destroy this at once
        RunHook(&Behaviour::OnEnable, "OnEnable");
        // alive is tested before m_live, which would be read from freed memory if OnEnable had
        // destroyed this. m_live is false if OnEnable disabled the behaviour again, and then the
        // engine must not list it.
        if (engine != nullptr && alive && m_live) {
            engine->OnBehaviourLive(this);
        }
    } else if (!enabled && m_live) {
        m_live = false;
        if (engine != nullptr) {
            engine->OnBehaviourDead(this);
        }
        RunHook(&Behaviour::OnDisable, "OnDisable");
    }
}

// Requires an active object but not an enabled behaviour. On failure the routine is discarded and
// a default id returned.
RoutineId Behaviour::StartCoroutine(Routine routine) {
    Engine* engine = Engine::Current();
    if (engine == nullptr || gameObject() == nullptr || !gameObject()->activeInHierarchy()) {
        Log::Error("Failed to start a routine on '{}': the object is not active.",
                   gameObject() != nullptr ? gameObject()->Path() : GetName());
        return {};
    }
    return engine->Routines().Start(this, std::move(routine));
}

void Behaviour::StopCoroutine(RoutineId id) {
    if (Engine* engine = Engine::Current()) {
        engine->Routines().Stop(id);
    }
}

void Behaviour::StopAllCoroutines() {
    if (Engine* engine = Engine::Current()) {
        engine->Routines().StopAll(this);
    }
}

// Clearing m_awoken before the hook keeps OnDestroy to one run, even if the hook asks for
// destruction again. A behaviour that never awoke gets no OnDestroy.
void Behaviour::EndForDestroy() {
    StopAllCoroutines();
    if (m_awoken) {
        m_awoken = false;
        RunHook(&Behaviour::OnDestroy, "OnDestroy");
    }
}

// A std::exception from a hook is logged and swallowed so that the caller's remaining steps, such
// as removal, still happen. Exceptions of other types pass through.
void Behaviour::RunHook(void (Behaviour::*hook)(), const char* hookName) {
    try {
        (this->*hook)();
    } catch (const std::exception& error) {
        Log::Error("{}.{} failed on '{}': {}", GetType().name, hookName, gameObject()->Path(),
                   error.what());
    }
}

} // namespace engine
