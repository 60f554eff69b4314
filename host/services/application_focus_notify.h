#pragma once
// Focus notices for the scripts' network module. When the application comes back to the
// foreground, and the scripts have said they are ready (setInited(true)), the component calls
// focusNotify of the script module "net.NetWork" without arguments. Going to the background
// only logs. A reload sets it back to not ready, and the function is looked up again in the new
// script runtime.

#include "engine/core/component.h"
#include "script/lua_ref.h"

namespace host {

class ApplicationFocusNotify : public engine::Behaviour {
    VANTROK_OBJECT(ApplicationFocusNotify, engine::Behaviour)
    // The scripts are ready for focus notices; false at start.
    static inline bool inited = false;
    // "net.NetWork".focusNotify, cached; it counts only while its runtime is open.
    static inline script::LuaFunction dispatch_;

    static void setInited(bool value) { inited = value; }

    void OnApplicationPause(bool paused) override;
};

} // namespace host
