#pragma once
// One Lua file run against the host, as script authors and our Lua tests use it: a scene with
// the "GameManager" object, start-up with every named manager but the game manager (so no
// launch), then the file in the script runtime. Frames run until the file's routines are done or
// a script error reached the host.
//
// A script test runner: the file's folder and then `luaPaths` are the module search paths;
// loadfile and dofile also take file paths; `arg` holds the file (arg[0]) and its arguments,
// which are the chunk's `...` too; print writes to standard output; os.exit(code) ends the
// process at once with that status (1 for a 0 once a script error was raised). Every script
// error that reaches the host is printed once, where the host meets it (the file's own run here,
// the frame's hooks, timers, listeners and finalizers where they are caught), and any one of
// them fails the run.

#include <string>
#include <vector>

#include "engine/core/engine.h"

namespace host {

struct RunLuaOptions {
    std::string path;
    std::vector<std::string> luaPaths;
    std::vector<std::string> args;
};

struct RunLuaResult {
    bool ok = false;
    // Script errors raised during the run (each printed where it was met).
    int scriptErrors = 0;
    // Why the run failed when no script error says it: the start-up, or the run's limit.
    std::string error;
};

// `limits` bounds the run; its `until` is replaced by "no routine left, or a script error".
RunLuaResult RunLuaFile(engine::Engine& engine, const RunLuaOptions& options,
                        engine::RunLimits limits);

} // namespace host
