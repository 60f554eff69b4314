/*
 * Links a dot on screen to the script functions that decide whether it shows. The runtime observer
 * keeps track of the current script manager, and enabling, checking and disabling all reach the
 * scripts through CallScripts, which does nothing while no state is open.
 */
#include "host/ui/red_dot_control.h"

#include "engine/core/game_object.h"

namespace host {

namespace {

engine::Ref<LuaManager>& MainLua() {
    static engine::Ref<LuaManager> main;
    return main;
}

void OnStateChange(LuaManager& manager, bool open) {
    if (open) {
        // The manager opened last wins.
        MainLua() = &manager;
    } else if (MainLua().Get() == &manager) {
        MainLua().Reset();
    }
}

} // namespace

VANTROK_REGISTER_TYPE(RedDotControl) {
    LuaManager::ObserveRuntime(&OnStateChange);
    type.Field("dotKey", &RedDotControl::dotKey);
}

// Scripts can set a manager whose state is not open, so IsOpen is checked at each use.
LuaManager* RedDotControl::mainLua() {
    LuaManager* manager = MainLua().Get();
    return manager != nullptr && manager->IsOpen() ? manager : nullptr;
}

void RedDotControl::SetMainLua(LuaManager* manager) {
    MainLua() = manager;
}

void RedDotControl::Awake() {
    canvas = gameObject()->GetComponent<engine::CanvasGroup>();
    if (engine::CanvasGroup* group = canvas.Get()) {
        group->alpha = 0;
    }
}

void RedDotControl::OnEnable() {
    if (mainLua() != nullptr) {
        Regist();
    }
}

void RedDotControl::Regist() {
    CallScripts("RedDotManager.regist", true);
}

void RedDotControl::Check() {
    CallScripts("RedDotManager.call", false);
}

void RedDotControl::OnDisable() {
    // On quitting only the script call is left out; the alpha is cleared either way.
    if (!breakDestroy) {
        CallScripts("RedDotManager.remove", true);
    }
    if (engine::CanvasGroup* group = canvas.Get()) {
        group->alpha = 0;
    }
}

void RedDotControl::CallScripts(const char* name, bool withGroup) {
    LuaManager* manager = mainLua();
    if (manager == nullptr) {
        return;
    }
    script::LuaFunction fn = manager->Runtime().GetFunction(name);
    if (!fn) {
        return;
    }
    // Regist and remove identify a dot by key and group together, whereas a check concerns the key
    // alone.
    if (withGroup) {
        fn.Call(dotKey, canvas.Get());
    } else {
        fn.Call(dotKey);
    }
}

} // namespace host
