/*
 * Gives scripts typed access to four managers held by the facade. Each lookup asks the facade
 * afresh and caches nothing, so a script gets null after a manager is unregistered, destroyed or
 * registered as another type. Calling one creates the facade if it does not exist yet.
 */
#include "host/core/lua_helper.h"

#include "host/core/facade.h"
#include "host/core/manager_name.h"
#include "host/core/network_manager.h"
#include "host/core/panel_manager.h"
#include "host/core/sound_manager.h"
#include "host/resources/resource_manager.h"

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

} // namespace host
