#pragma once
// The component that drives the scripts' per-frame loop: each frame it ticks the script-driven
// routines and calls the scripts' Update, LateUpdate and FixedUpdate (see lua_manager.h). A script
// error is logged at error level with its traceback (or handed to onError) and the loop goes on.

#include <functional>

#include "engine/core/component.h"
#include "script/lua_manager.h"

namespace script {

class LuaLooper : public engine::Behaviour {
    VANTROK_OBJECT(LuaLooper, engine::Behaviour)
    // The manager must outlive the looper or be cleared first.
    LuaManager* manager = nullptr;
    std::function<void(const LuaException&)> onError;

    void Update() override;
    void LateUpdate() override;
    void FixedUpdate() override;

private:
    void Report(const LuaException& error);
};

} // namespace script
