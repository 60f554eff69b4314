#pragma once
// One Lua file run against the host, as script authors and our Lua tests use it: a scene with
// the "GameManager" object, start-up with every named manager but the game manager (so no
// launch), then the file in the script runtime. Frames run until the file's routines are done.

#include <string>

#include "engine/core/engine.h"

namespace host {

struct RunLuaResult {
    bool ok = false;
    // The script error with its traceback, or why the run stopped.
    std::string error;
};

// `limits` bounds the run; its `until` is replaced by "no routine left".
RunLuaResult RunLuaFile(engine::Engine& engine, const std::string& path, engine::RunLimits limits);

} // namespace host
