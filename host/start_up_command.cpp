#include "host/start_up_command.h"

#include "engine/core/game_object.h"
#include "host/core/controller.h"
#include "host/core/facade.h"
#include "host/core/manager_name.h"
#include "host/core/noti_const.h"
#include "host/host_bindings.h"
#include "host/launch/app_view.h"
#include "host/launch/game_manager.h"
#include "host/net/network_manager.h"
#include "host/net/socket_command.h"
#include "host/resources/object_pool_manager.h"
#include "host/resources/resource_manager.h"
#include "host/scripthost/lua_manager.h"
#include "host/scripthost/timer_manager.h"
#include "host/scripthost/util.h"
#include "host/services/sound_manager.h"
#include "host/ui/panel_manager.h"

namespace host {

void StartUpApplication() {
    AppFacade::Instance().StartUp(CommandOf<StartUpCommand>());
}

void StartUpCommand::Execute(const IMessage&) {
    if (!Util::CheckEnvironment()) {
        return;
    }
    if (engine::GameObject* generator = engine::GameObject::Find("GlobalGenerator")) {
        generator->AddComponent<AppView>();
    }
    AppFacade& facade = AppFacade::Instance();
    facade.RegisterCommand(NotiConst::DISPATCH_MESSAGE, CommandOf<SocketCommand>());

    // Every script-facing class is bound before the first state opens.
    BindScriptClasses();
    // The script runtime first, so that it exists before the game manager starts the launch;
    // every manager the launch uses before the game manager.
    facade.AddManager<LuaManager>(ManagerName::Lua);
    facade.AddManager<PanelManager>(ManagerName::Panel);
    facade.AddManager<SoundManager>(ManagerName::Sound);
    facade.AddManager<TimerManager>(ManagerName::Timer);
    facade.AddManager<NetworkManager>(ManagerName::Network);
    facade.AddManager<ResourceManager>(ManagerName::Resource);
    facade.AddManager<ObjectPoolManager>(ManagerName::ObjectPool);
    if (createGameManager) {
        facade.AddManager<GameManager>(ManagerName::Game);
    }
}

} // namespace host
