/*
 * Hands scripts four of the host's managers. Each getter asks the facade singleton for the object
 * registered under one manager name, typed as that manager, and BindLuaHelper publishes the
 * getters to scripts as static methods. No pointer is kept here, so each call looks its manager up
 * afresh.
 */
#include "host/lua_helper.h"

#include "host/core/facade.h"
#include "host/core/manager_name.h"
#include "host/net/network_manager.h"
#include "host/resources/resource_manager.h"
#include "host/services/sound_manager.h"
#include "host/ui/panel_manager.h"
#include "script/binding.h"

namespace host {

PanelManager* LuaHelper::GetPanelManager() {
    return AppFacade::Instance().GetManager<PanelManager>(ManagerName::Panel);
}

ResourceManager* LuaHelper::GetResManager() {
    return AppFacade::Instance().GetManager<ResourceManager>(ManagerName::Resource);
}

NetworkManager* LuaHelper::GetNetManager() {
    return AppFacade::Instance().GetManager<NetworkManager>(ManagerName::Network);
}

SoundManager* LuaHelper::GetSoundManager() {
    return AppFacade::Instance().GetManager<SoundManager>(ManagerName::Sound);
}

void BindLuaHelper(script::Bindings& bindings) {
    // The lookups run when a script calls a method, not while binding.
    bindings.StaticClass("LuaHelper")
        .StaticMethod("GetPanelManager", [] { return LuaHelper::GetPanelManager(); })
        .StaticMethod("GetResManager", [] { return LuaHelper::GetResManager(); })
        .StaticMethod("GetNetManager", [] { return LuaHelper::GetNetManager(); })
        .StaticMethod("GetSoundManager", [] { return LuaHelper::GetSoundManager(); });
}

} // namespace host
