/*
 * Forwards the engine's frame callbacks to the script manager with the matching clock deltas, and
 * hands a LuaException from any of them to Report. Without a manager each callback does nothing.
 */
#include "script/lua_looper.h"

#include "engine/core/time.h"
#include "engine/log.h"

namespace script {

VANTROK_REGISTER_TYPE(LuaLooper) {}

void LuaLooper::Report(const LuaException& error) {
    if (onError) {
        onError(error);
    } else {
        engine::Log::Error(error.what());
    }
}

void LuaLooper::Update() {
    if (manager == nullptr) {
        return;
    }
    // Other exception types are not caught here and pass on to the caller.
    try {
        manager->Update(engine::Time::deltaTime(), engine::Time::unscaledDeltaTime());
    } catch (const LuaException& error) {
        Report(error);
    }
}

void LuaLooper::LateUpdate() {
    if (manager == nullptr) {
        return;
    }
    try {
        manager->LateUpdate();
    } catch (const LuaException& error) {
        Report(error);
    }
}

void LuaLooper::FixedUpdate() {
    if (manager == nullptr) {
        return;
    }
    try {
        manager->FixedUpdate(engine::Time::fixedDeltaTime());
    } catch (const LuaException& error) {
        Report(error);
    }
}

} // namespace script
