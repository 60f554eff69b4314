#pragma once
// The script runtime as the host's start-up uses it: one state with its loader and bindings, the
// start (search paths, script bundles, "Main.lua" and Main), the per-frame driver, global calls by
// name, and Close.
//
// Script-driven routines (for scripts; the state's own scheduler, ticked by Update):
//   coroutine.start(f, ...)          runs f as a routine at once until it first waits; returns it
//   coroutine.wait(seconds)          resumes once that much scaled game time has passed
//   coroutine.waitrealtime(seconds)  the same in unscaled time
//   coroutine.step([frames])         resumes after that many frames (1 by default)
//   coroutine.stop(co)               drops a routine; it never resumes
// A routine that yields without one of these resumes next frame. An error inside a routine ends
// it and reaches the host from Update with the routine's traceback.
// The routines run on the current engine's clock (engine/core/time.h: scaled time, real time and
// frame count, read at every wait and tick), so a wait ends on the frame an engine routine's
// WaitGameSeconds or WaitRealSeconds of the same length, begun in the same frame, ends on.
// Without an engine they keep a clock of their own that Update advances by its steps.
//
// Each frame the driver ticks the routines, then calls the global functions Update(deltaTime,
// unscaledDeltaTime), LateUpdate() and FixedUpdate(fixedDeltaTime) when the scripts define them.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/lua_state.h"
#include "script/script_loader.h"

namespace script {

struct ScriptPaths {
    std::string persistentDataPath;
    std::string applicationDataPath;
    std::string dataPath; // ends with "/"
    bool is64Bit = sizeof(void*) == 8;
    bool scriptBundles = true;
};

// The routines (coroutine.start and the rest) as Lua annotations, for the API dump.
const char* RoutineAnnotations();
// Declares in bindings the globals the runtime calls: Main, Update, LateUpdate, FixedUpdate.
void DeclareRuntimeCalls(Bindings& bindings);

class LuaManager {
public:
    // Creates the state, its loader, the libraries, the bindings and the routines.
    explicit LuaManager(Bindings& bindings = Bindings::Global());
    ~LuaManager();
    LuaManager(const LuaManager&) = delete;
    LuaManager& operator=(const LuaManager&) = delete;

    // The search paths in start-up order, for paths.
    static std::vector<std::string> SearchPathsFor(const ScriptPaths& paths);

    // Adds the search paths and script bundles, runs "Main.lua" and calls Main(). Script errors
    // throw LuaException; an unreadable bundle is logged and skipped.
    void InitStart(const ScriptPaths& paths);

    // Runs a module file found through the loader ("Main.lua", "init"); returns its results.
    std::vector<LuaValue> DoFile(std::string_view name);

    // Calls the global function by dotted name and returns all its results. A missing function
    // is a LuaException ("attempt to call a nil value").
    template <class... A>
    std::vector<LuaValue> CallFunction(std::string_view name, const A&... args) {
        LuaFunction fn = FunctionOrThrow(name);
        return fn.CallResults(args...);
    }
    std::vector<LuaValue> CallFunctionWith(std::string_view name,
                                           const std::vector<LuaValue>& args);

    // Global lookup by dotted name; invalid when missing or closed.
    LuaFunction GetFunction(std::string_view dottedName) const;
    LuaTable GetTable(std::string_view dottedName) const;

    // The per-frame driver. Script errors throw LuaException after every routine had its turn
    // (and, in Update, after the scripts' Update ran).
    void Update(double deltaTime, double unscaledDeltaTime);
    void LateUpdate();
    void FixedUpdate(double fixedDeltaTime);
    // Routines still waiting.
    int RoutineCount() const;

    void CollectGarbage();
    // Closes the state; every handle becomes invalid. Safe to call twice.
    void Close();
    bool IsOpen() const { return m_state != nullptr && m_state->IsOpen(); }

    LuaState& State() { return *m_state; }
    ScriptLoader& Loader() { return m_loader; }

private:
    LuaFunction FunctionOrThrow(std::string_view name) const;

    ScriptLoader m_loader;
    std::unique_ptr<LuaState> m_state;
    LuaFunction m_tick;
    LuaFunction m_routineCount;
};

} // namespace script
