/*
 * Compiles one Lua file, starts it as a coroutine and runs engine frames until no routine is left,
 * an error arrives or a limit is hit. The order matters: the search path is added before the chunk
 * starts, so that its first require can use it, and the looper is attached only after the start
 * has succeeded. Errors up to that point are caught as exceptions; later ones reach the local
 * failure through the looper's callback.
 */
#include "script/run_lua.h"

#include <optional>

#include "engine/core/game_object.h"
#include "engine/files/file_util.h"
#include "script/lua_looper.h"

namespace script {

engine::Status RunLuaFile(engine::Engine& engine, LuaManager& lua, const std::string& path,
                          engine::RunLimits limits) {
    std::string error;
    auto text = engine::ReadFileText(path, &error);
    if (!text) {
        return engine::Status::Failure("Failed to run '" + path + "': " + error);
    }
    size_t slash = path.rfind('/');
    std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    lua.Loader().AddSearchPath(directory);

    std::optional<LuaException> failure;
    try {
        LuaFunction compile = lua.State()
                                  .DoString("return function(code, name) "
                                            "return assert(loadstring(code, name)) end",
                                            "=run-lua")
                                  .at(0)
                                  .AsFunction();
        // In Lua a leading "@" marks a chunk name as a file name, so for scripts/main.lua the
        // messages begin with main.lua and the line.
        LuaFunction chunk =
            compile.Invoke<LuaFunction>(*text, "@" + fileName).value_or(LuaFunction());
        lua.CallFunction("coroutine.start", chunk);
    } catch (const LuaException& e) {
        return engine::Status::Failure(e.what());
    }

    engine::GameObject* runner = engine::GameObject::Create("LuaRunner");
    if (runner == nullptr) {
        return engine::Status::Failure("Failed to run '" + path + "': no scene is loaded.");
    }
    auto* looper = runner->AddComponent<LuaLooper>();
    looper->manager = &lua;
    looper->onError = [&failure, &engine](const LuaException& e) {
        if (!failure) {
            failure = e;
        }
        engine.RequestQuit();
    };
    limits.until = [&] { return failure.has_value() || lua.RoutineCount() == 0; };
    engine::RunResult result =
        lua.RoutineCount() == 0 ? engine::RunResult::Until : engine.Run(limits);
    // The callback holds references to this call's locals, so it must be cleared before they go.
    // The Ref test skips a looper that was destroyed during the run.
    if (engine::Ref<LuaLooper>(looper)) {
        looper->manager = nullptr;
        looper->onError = nullptr;
    }
    if (failure) {
        return engine::Status::Failure(failure->what());
    }
    if (result == engine::RunResult::FrameLimit || result == engine::RunResult::TimeLimit) {
        return engine::Status::Failure("Failed to run '" + path +
                                       "': " + std::to_string(lua.RoutineCount()) +
                                       " routine(s) still waiting when the run limit was reached.");
    }
    return {};
}

} // namespace script
