#pragma once
// The main scene's managers as the socket benches need them: the dispatch command registered and
// a script module "net.NetWork" given by the bench.

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "host/core/facade.h"
#include "host/core/manager_name.h"
#include "host/core/noti_const.h"
#include "host/host_bindings.h"
#include "host/net/socket_command.h"
#include "host/scripthost/lua_manager.h"

namespace vantrok::bench {

struct SocketScriptSide {
    // script: a chunk that sets package.loaded["net.NetWork"].
    explicit SocketScriptSide(const char* script) : engine(engine::EngineDef{}) {
        engine.Scenes().RegisterBuiltIn("main", [](auto&) { return engine::Status::Success(); });
        (void)engine.Scenes().LoadScene("main");
        engine::GameObject::Create("GameManager");
        auto& facade = host::AppFacade::Instance();
        facade.RegisterCommand(host::NotiConst::DISPATCH_MESSAGE,
                               host::CommandOf<host::SocketCommand>());
        host::BindScriptClasses();
        lua = facade.AddManager<host::LuaManager>(host::ManagerName::Lua);
        lua->Runtime().State().DoString(script);
    }
    engine::Engine engine;
    host::LuaManager* lua = nullptr;
};

} // namespace vantrok::bench
