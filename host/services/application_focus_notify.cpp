/*
 * Tells the script network module when the application returns to the foreground, looking up its
 * handler on first need and caching it.
 */
#include "host/services/application_focus_notify.h"

#include "engine/log.h"
#include "host/core/facade.h"
#include "host/core/manager_name.h"
#include "host/scripthost/lua_manager.h"
#include "host/services/script_callback.h"

namespace host {

VANTROK_REGISTER_TYPE(ApplicationFocusNotify) {}

void ApplicationFocusNotify::OnApplicationPause(bool paused) {
    if (paused) {
        engine::Log::Info("进入后台");
        return;
    }
    engine::Log::Info("进入前台");
    if (!inited) {
        return;
    }
    // A cached function from a closed runtime is invalid too, so this lookup also serves the first
    // return after a script reload.
    if (!dispatch_.IsValid()) {
        auto* lua = AppFacade::Instance().GetManager<LuaManager>(ManagerName::Lua);
        if (lua == nullptr || !lua->IsOpen()) {
            return;
        }
        try {
            std::vector<script::LuaValue> module =
                lua->CallFunction("require", std::string("net.NetWork"));
            if (!module.empty() && module[0].GetKind() == script::LuaValue::Kind::Table) {
                dispatch_ = module[0].AsTable().GetFunction("focusNotify");
            }
        } catch (const script::LuaException& error) {
            engine::Log::Error("Failed to require net.NetWork: {}\n{}", error.Message(),
                               error.Traceback());
            // The cache stays unset, so the next return to the foreground tries the module again.
            return;
        }
    }
    CallScript(dispatch_, "net.NetWork.focusNotify");
}

} // namespace host
