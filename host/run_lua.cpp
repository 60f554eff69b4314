/*
 * Builds a scene with one object, starts the host on it, prepares the script globals and runs a
 * single Lua file, then steps frames while its routines last. The order is fixed: the scene must
 * be loaded before start-up, and the runner installed before the file executes. The error count in
 * the script core ties the parts together, as the exit function, the stop condition and the final
 * result all read it.
 */
#include "host/run_lua.h"

#include <cstdio>
#include <cstdlib>

#include "engine/core/game_object.h"
#include "engine/core/handle.h"
#include "engine/log.h"
#include "host/core/facade.h"
#include "host/core/manager_name.h"
#include "host/scripthost/lua_manager.h"
#include "host/start_up_command.h"
#include "script/lua_api.h"

namespace host {
namespace {

constexpr const char* kSceneName = "run-lua";

// print, to standard output as the stand-alone interpreter has it.
int PrintToStdout(lua_State* L) {
    std::optional<std::string> text = script::PrintedText(L);
    if (!text) {
        // luaL_error does not return, so the lines below run only with a text present.
        return luaL_error(L, "'tostring' must return a string to 'print'");
    }
    *text += '\n';
    // The length is passed explicitly, so a zero byte inside the text does not cut the output
    // short.
    std::fwrite(text->data(), 1, text->size(), stdout);
    return 0;
}

// os.exit([code]): true or none is 0, false is 1; a 0 after a script error is 1.
int ExitAtOnce(lua_State* L) {
    int code = 0;
    if (lua_isboolean(L, 1)) {
        code = lua_toboolean(L, 1) ? 0 : 1;
    } else if (!lua_isnoneornil(L, 1)) {
        // Raises a Lua error for a value that is no number, in which case the process does not
        // exit.
        code = static_cast<int>(luaL_checkinteger(L, 1));
    }
    script::StateCore* core = script::GetCore(L);
    // After one script error, os.exit(true) ends with 1, while os.exit(3) keeps its 3.
    if (code == 0 && core != nullptr && core->scriptErrors > 0) {
        code = 1;
    }
    // std::_Exit runs no destructors or exit handlers and need not write out buffered output, so
    // both streams are flushed first.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

// "a/b.lua" gives "a" and "b.lua" gives "."; "/b.lua" needs its own case, since cutting at
// position 0 would leave an empty string.
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

void InstallRunner(script::LuaManager& runtime, const RunLuaOptions& options) {
    runtime.Loader().AddSearchPath(FolderOf(options.path));
    for (const std::string& dir : options.luaPaths) {
        runtime.Loader().AddSearchPath(dir);
    }
    runtime.Loader().AcceptFilePaths(true);
    lua_State* L = runtime.State().L();
    lua_pushcfunction(L, PrintToStdout);
    lua_setglobal(L, "print");
    lua_getglobal(L, "os");
    lua_pushcfunction(L, ExitAtOnce);
    lua_setfield(L, -2, "exit");
    lua_pop(L, 1);
    // One extra slot is reserved outside the array part for index 0, which holds the path. With
    // arguments {"x", "y"}, arg[1] is "x" and arg[2] is "y".
    lua_createtable(L, static_cast<int>(options.args.size()), 1);
    lua_pushlstring(L, options.path.data(), options.path.size());
    lua_rawseti(L, -2, 0);
    for (size_t i = 0; i < options.args.size(); ++i) {
        lua_pushlstring(L, options.args[i].data(), options.args[i].size());
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    lua_setglobal(L, "arg");
}

} // namespace

RunLuaResult RunLuaFile(engine::Engine& engine, const RunLuaOptions& options,
                        engine::RunLimits limits) {
    engine.Scenes().RegisterBuiltIn(kSceneName, [](auto& roots) {
        roots.push_back(engine::GameObject::CreateDetached("GameManager"));
        return engine::Status::Success();
    });
    if (engine::Status status = engine.Scenes().LoadScene(kSceneName); !status) {
        return {false, 0, status.error()};
    }
    // The flag is static, so it is switched back right after this start-up to keep later ones
    // unaffected.
    StartUpCommand::createGameManager = false;
    StartUpApplication();
    StartUpCommand::createGameManager = true;

    // The file may destroy the GameManager and with it this manager: then the run is over.
    engine::Ref<LuaManager> lua(AppFacade::Instance().GetManager<LuaManager>(ManagerName::Lua));
    if (!lua) {
        return {false, 0, "the start-up created no LuaManager"};
    }
    // Script errors stay countable when the file closes the state: the core outlives it.
    std::shared_ptr<script::StateCore> core = lua->Runtime().State().Core();
    InstallRunner(lua->Runtime(), options);
    try {
        lua->RunFile(options.path, options.args);
    } catch (const script::LuaException& error) {
        // The file's own error: nothing else met it, so it is printed here.
        engine::Log::Error("{}", error.what());
        // Only an error that the script did not raise itself is added to the count here.
        if (!error.RaisedByScript()) {
            ++core->scriptErrors;
        }
        return {false, core->scriptErrors, {}};
    }
    // The handle is tested first because the other checks reach through it; the core is held
    // separately and stays readable once the manager is gone.
    limits.until = [lua, core] {
        return !lua || core->scriptErrors > 0 || lua->Runtime().RoutineCount() == 0;
    };
    engine::RunResult result = engine.Run(limits);
    // Script errors are checked before the limit, so a run that meets both reports the errors.
    if (core->scriptErrors > 0) {
        return {false, core->scriptErrors, {}};
    }
    // A destroyed manager counts as a finished run, whatever ended the frames.
    if (lua && result != engine::RunResult::Until) {
        return {false, 0,
                "the file's routines were still running when the run's limit was reached"};
    }
    return {true, 0, {}};
}

} // namespace host
