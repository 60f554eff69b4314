#pragma once
// `vantrok-host --run-lua FILE`: runs one Lua file in a running engine. The file's directory
// becomes the first search path, the file's chunk runs as a script-driven routine (so its top
// level may wait with coroutine.wait / coroutine.step), and a LuaLooper on a new "LuaRunner"
// object drives the frames. The run ends when every routine has finished; the first script error
// ends it as a failure carrying the message and traceback.

#include <string>

#include "engine/core/engine.h"
#include "engine/status.h"
#include "script/lua_manager.h"

namespace script {

// limits.until is replaced; frames and seconds bound the run (running out is a failure).
engine::Status RunLuaFile(engine::Engine& engine, LuaManager& lua, const std::string& path,
                          engine::RunLimits limits);

} // namespace script
