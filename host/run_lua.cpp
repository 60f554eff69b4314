#include "host/run_lua.h"

#include "engine/core/game_object.h"
#include "engine/core/handle.h"
#include "host/core/facade.h"
#include "host/core/manager_name.h"
#include "host/scripthost/lua_manager.h"
#include "host/start_up_command.h"

namespace host {
namespace {

constexpr const char* kSceneName = "run-lua";

} // namespace

RunLuaResult RunLuaFile(engine::Engine& engine, const std::string& path, engine::RunLimits limits) {
    engine.Scenes().RegisterBuiltIn(kSceneName, [](auto& roots) {
        roots.push_back(engine::GameObject::CreateDetached("GameManager"));
        return engine::Status::Success();
    });
    if (engine::Status status = engine.Scenes().LoadScene(kSceneName); !status) {
        return {false, status.error()};
    }
    StartUpCommand::createGameManager = false;
    StartUpApplication();
    StartUpCommand::createGameManager = true;

    // The file may destroy the GameManager and with it this manager: then the run is over.
    engine::Ref<LuaManager> lua(AppFacade::Instance().GetManager<LuaManager>(ManagerName::Lua));
    if (!lua) {
        return {false, "the start-up created no LuaManager"};
    }
    try {
        lua->RunFile(path);
    } catch (const script::LuaException& error) {
        return {false, error.Message() + "\n" + error.Traceback()};
    }
    limits.until = [lua] {
        return !lua || !lua->FirstError().empty() || lua->Runtime().RoutineCount() == 0;
    };
    engine::RunResult result = engine.Run(limits);
    if (!lua) {
        return {true, {}};
    }
    if (!lua->FirstError().empty()) {
        return {false, lua->FirstError()};
    }
    if (result != engine::RunResult::Until) {
        return {false, "the file's routines were still running when the run's limit was reached"};
    }
    return {true, {}};
}

} // namespace host
