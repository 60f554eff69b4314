#pragma once
// Components: what a GameObject is made of. A Behaviour is a component with the lifecycle hooks;
// the engine calls them in this order (engine.h lists the whole frame):
//
//   Awake       once, when the object is first active in a loaded scene (at once for
//               AddComponent on an active object)
//   OnEnable    after Awake and whenever the behaviour becomes enabled and active again
//   Start       once, at the start of the first frame step after the first OnEnable
//   FixedUpdate every 0.02 s of scaled time, as many steps as time accrued
//   Update      every frame
//   LateUpdate  every frame, after routines
//   OnDisable   when disabled, deactivated or about to be destroyed while enabled
//   OnDestroy   once, before the memory goes, for behaviours that had their Awake
//
// Per-frame hooks run only for behaviours that are enabled, active in the hierarchy and started.

#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/routine.h"

namespace engine {

class GameObject;
class Transform;

class Component : public Object {
    VANTROK_OBJECT(Component, Object)
    GameObject* gameObject() const { return m_gameObject; }
    Transform* transform() const;

    template <typename T>
    T* GetComponent() const;

protected:
    Component() = default;

private:
    friend class GameObject;
    void OnDestroyRequested() override;
    GameObject* m_gameObject = nullptr;
};

class Behaviour : public Component {
    VANTROK_OBJECT(Behaviour, Component)
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    // Enabled, on an object active in the hierarchy.
    bool IsActiveAndEnabled() const;

    RoutineId StartCoroutine(Routine routine);
    void StopCoroutine(RoutineId id);
    void StopAllCoroutines();

    // Which per-frame hooks type T overrides; the loop visits only those.
    template <typename T>
    static constexpr uint32_t DetectHooks() {
        uint32_t hooks = 0;
        if constexpr (!std::is_same_v<decltype(&T::FixedUpdate), void (Behaviour::*)()>) {
            hooks |= kHookFixedUpdate;
        }
        if constexpr (!std::is_same_v<decltype(&T::Update), void (Behaviour::*)()>) {
            hooks |= kHookUpdate;
        }
        if constexpr (!std::is_same_v<decltype(&T::LateUpdate), void (Behaviour::*)()>) {
            hooks |= kHookLateUpdate;
        }
        return hooks;
    }

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void FixedUpdate() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnApplicationFocus(bool /*focused*/) {}
    virtual void OnApplicationQuit() {}

protected:
    Behaviour() = default;

private:
    friend class Component;
    friend class GameObject;
    friend class Engine;
    // The end of a destroyed behaviour: its routines stop, and OnDestroy runs if Awake did. The
    // hook may destroy anything, this behaviour included.
    void EndForDestroy();
    // Runs one lifecycle hook; what it throws is logged with the hook and the object's path.
    void RunHook(void (Behaviour::*hook)(), const char* hookName);

    bool m_enabled = true;
    bool m_awoken = false;
    bool m_started = false;
    bool m_live = false; // OnEnable ran and OnDisable has not
    bool m_pendingStart = false;
    int32_t m_listIndex[3] = {-1, -1, -1}; // positions in the engine's per-hook lists
};

} // namespace engine
