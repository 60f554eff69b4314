/*
 * Starts one script state and drives it frame by frame. The constructor runs a Lua chunk that adds
 * the routine calls to the coroutine table and returns two functions, kept as handles: the tick
 * and the routine count. InitStart then fills the loader with paths and bundles before it runs
 * "Main.lua" and Main. Each Update ticks the routines first and calls the scripts' own Update
 * second. Scripts can close the state during these calls, so the code holds the StateCore and
 * checks it before going on.
 */
#include "script/lua_manager.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/core/engine.h"
#include "engine/files/file_util.h"
#include "engine/log.h"

namespace script {

namespace {

// Takes the engine's clock (EngineClock); returns the per-frame tick and the routine count.
constexpr const char* kRoutinesChunk = R"lua(
local engineClock = ...
local create, resume, yield, running, status =
      coroutine.create, coroutine.resume, coroutine.yield, coroutine.running, coroutine.status
local traceback, tostring, error = debug.traceback, tostring, error
local pcall, unpack = pcall, unpack
local function pack(...) return {n = select("#", ...), ...} end
local routines, order = {}, {}
-- Routines stopped while running (themselves, or one that started the running one): their next
-- wait suspends them for good instead of failing.
local stopped = setmetatable({}, {__mode = "k"})
-- Without an engine the routines keep this clock, advanced by the ticks.
local own = {time = 0, real = 0, frame = 0}
-- The engine's routines take a time within this of their end as reached.
local epsilon = 1e-9

-- Scaled time, real time and frame, read from the engine at each use.
local function now()
    local time, real, frame = engineClock()
    if time then return time, real, frame end
    return own.time, own.real, own.frame
end

local function step(co, ...)
    local r = routines[co]
    local _, _, frame = now()
    r.kind, r.frame = "frames", frame + 1
    local ok, err = resume(co, ...)
    if not ok then
        routines[co] = nil
        return err
    end
    if status(co) == "dead" then routines[co] = nil end
end

local function current(name)
    local co = running()
    local r = co and routines[co]
    if not r then
        if co and stopped[co] then return {} end
        error(name .. " needs a routine started with coroutine.start", 3)
    end
    return r
end

-- The traceback is taken inside the routine, while its frames still have their lines; it ends
-- with the routine's own frames, not the ones of this chunk that run it.
local function withTraceback(e)
    local text = traceback(tostring(e), 2)
    local cut = text:find("\n\t%[C%]: in function 'xpcall'")
    return cut and text:sub(1, cut - 1) or text
end
local function body(f)
    return function(...)
        local ok, err = xpcall(f, withTraceback, ...)
        if not ok then error(err, 0) end
    end
end

function coroutine.start(f, ...)
    local co = create(body(f))
    routines[co] = {}
    order[#order + 1] = co
    local err = step(co, ...)
    if err then error(err, 0) end
    return co
end
-- Marks the routine as waiting, then suspends it. A yield that cannot happen (a wait inside a
-- host callback) fails, and the routine is left as it was.
local function suspend(r, kind, at, frame)
    local was, wasAt, wasFrame = r.kind, r.at, r.frame
    r.kind, r.at, r.frame = kind, at, frame
    local results = pack(pcall(yield))
    if not results[1] then
        r.kind, r.at, r.frame = was, wasAt, wasFrame
        error(results[2], 0)
    end
    return unpack(results, 2, results.n)
end

-- A timed wait ends in a later frame than it began in, as the engine's do.
function coroutine.wait(seconds)
    local r = current("coroutine.wait")
    local time, _, frame = now()
    return suspend(r, "time", time + seconds, frame)
end
function coroutine.waitrealtime(seconds)
    local r = current("coroutine.waitrealtime")
    local _, real, frame = now()
    return suspend(r, "real", real + seconds, frame)
end
function coroutine.step(frames)
    local r = current("coroutine.step")
    local _, _, frame = now()
    return suspend(r, "frames", nil, frame + (frames or 1))
end
function coroutine.stop(co)
    if routines[co] then stopped[co] = true end
    routines[co] = nil
end

local function tick(dt, unscaled)
    own.frame = own.frame + 1
    own.time = own.time + dt
    own.real = own.real + unscaled
    local time, real, frame = now()
    local due = order
    order = {}
    local first
    for i = 1, #due do
        local co = due[i]
        local r = routines[co]
        if r then
            local ready
            if r.kind == "frames" then
                ready = frame >= r.frame
            else
                ready = frame > r.frame and (r.kind == "time" and time or real) + epsilon >= r.at
            end
            if ready then
                local err = step(co)
                first = first or err
            end
            if routines[co] then table.insert(order, co) end
        end
    end
    if first then error(first, 0) end
end

local function count()
    local n = 0
    for _ in pairs(routines) do n = n + 1 end
    return n
end
return tick, count
)lua";

// Declarations with empty bodies, never run here. Their parameters have to follow the functions in
// kRoutinesChunk, such as the default of 1 frame in coroutine.step.
constexpr const char* kRoutineAnnotations = R"lua(
---Runs f as a routine at once, until it first waits.
---@param f async fun(...)
---@param ... any f's arguments
---@return thread
function coroutine.start(f, ...) end
---Inside a routine: resumes once that much scaled game time (Time.time) has passed.
---@async
---@param seconds number
function coroutine.wait(seconds) end
---Inside a routine: resumes once that much real time has passed (Time.timeScale aside).
---@async
---@param seconds number
function coroutine.waitrealtime(seconds) end
---Inside a routine: resumes after that many frames.
---@async
---@param frames? integer 1 when left out
function coroutine.step(frames) end
---Drops a routine: it never resumes.
---@param co thread
function coroutine.stop(co) end
)lua";

// The current engine's scaled time, real time and frame count; nothing without an engine.
int EngineClock(lua_State* L) {
    const engine::Engine* current = engine::Engine::Current();
    if (current == nullptr) {
        // No results make time nil in the chunk's now(), which then falls back to the clock that
        // the tick advances itself.
        return 0;
    }
    const engine::Clock& clock = current->clock();
    lua_pushnumber(L, clock.time);
    lua_pushnumber(L, clock.realtimeSinceStartup);
    lua_pushnumber(L, static_cast<lua_Number>(clock.frameCount));
    return 3;
}

} // namespace

const char* RoutineAnnotations() {
    return kRoutineAnnotations;
}

// The names and parameter lists mirror the calls made by InitStart, Update, LateUpdate and
// FixedUpdate below, so a changed argument there has to be changed here too.
void DeclareRuntimeCalls(Bindings& bindings) {
    bindings.HostCalls("Main", {}, "Called once the runtime has run \"Main.lua\".");
    bindings.HostCalls("Update", {{"deltaTime", "number"}, {"unscaledDeltaTime", "number"}},
                       "Called every frame, after the routines, when the scripts define it.");
    bindings.HostCalls("LateUpdate", {}, "Called every frame after Update.");
    bindings.HostCalls("FixedUpdate", {{"fixedDeltaTime", "number"}}, "Called every physics step.");
}

LuaManager::LuaManager(Bindings& bindings) : m_state(std::make_unique<LuaState>(bindings)) {
    lua_State* L = m_state->L();
    m_loader.Install(L);
    // Success leaves the compiled chunk on the stack, failure an error message, which is copied
    // before the pop. The "=" makes Lua show the name as plain "routines" in messages.
    if (luaL_loadbuffer(L, kRoutinesChunk, std::strlen(kRoutinesChunk), "=routines") != 0) {
        std::string error = lua_tostring(L, -1);
        lua_pop(L, 1);
        throw LuaException("Failed to start the routines: " + error, "");
    }
    lua_pushcfunction(L, EngineClock);
    // EngineClock is the chunk's single argument, its "...". The two results arrive in return
    // order, tick at -2 and count at -1, and the handles are taken before both are popped.
    ProtectedCall(L, 1, 2);
    m_tick = LuaFunction(L, -2);
    m_routineCount = LuaFunction(L, -1);
    lua_pop(L, 2);
}

LuaManager::~LuaManager() {
    Close();
}

// The last entry adds no separator because dataPath already ends with "/": "/d/" gives "/d/lua64"
// on a 64-bit build.
std::vector<std::string> LuaManager::SearchPathsFor(const ScriptPaths& paths) {
    return {
        paths.persistentDataPath,
        paths.applicationDataPath + "/LuaScripts",
        paths.applicationDataPath + "/LuaScripts/game/orignal",
        paths.dataPath + (paths.is64Bit ? "lua64" : "lua"),
    };
}

void LuaManager::InitStart(const ScriptPaths& paths) {
    for (const std::string& dir : SearchPathsFor(paths)) {
        m_loader.AddSearchPath(dir);
    }
    if (paths.scriptBundles) {
        std::string folder = paths.is64Bit ? "lua64/" : "lua/";
        auto files = engine::ListFilesRecursive(paths.dataPath + folder);
        // A folder that cannot be listed is passed over without a log entry; start-up goes on with
        // the search paths alone.
        if (files) {
            std::vector<std::string> names;
            for (const std::string& file : *files) {
                bool direct = file.find('/') == std::string::npos;
                // ".vantrok" has 8 characters, and the size test keeps size() - 8 from wrapping
                // below zero for short names. "lua_ui.vantrok" passes; "ui.vantrok" lacks the
                // prefix, and "sub/lua_ui.vantrok" fails both the prefix and the direct test.
                bool matches = file.rfind("lua", 0) == 0 && file.size() > 8 &&
                               file.compare(file.size() - 8, 8, ".vantrok") == 0;
                if (direct && matches) {
                    names.push_back(file);
                }
            }
            // Sorting gives the bundles the same order whatever order the listing returned.
            std::sort(names.begin(), names.end());
            for (const std::string& file : names) {
                engine::Status status =
                    m_loader.AddBundle(paths.dataPath + folder + file, folder + file);
                if (!status) {
                    engine::Log::Error(status.error());
                }
            }
        }
    }
    // Main.lua may destroy this runtime (with the GameManager): then there is no Main to call.
    std::shared_ptr<StateCore> core = m_state->Core();
    DoFile("Main.lua");
    // The local shared_ptr keeps the core readable even if "Main.lua" destroyed this manager, so
    // no member is touched before the test.
    if (core->IsOpen()) {
        CallFunction("Main");
    }
}

std::vector<LuaValue> LuaManager::DoFile(std::string_view name) {
    lua_State* L = m_state->L();
    if (L == nullptr) {
        throw LuaException("Failed to run '" + std::string(name) + "': the script state is closed.",
                           "");
    }
    // Load leaves either the chunk or an error message on the stack. Going back to top clears both
    // cases, after the message is copied or the chunk has its handle.
    int top = lua_gettop(L);
    if (!m_loader.Load(L, name)) {
        std::string error = lua_tostring(L, -1);
        lua_settop(L, top);
        // Built by the public constructor, so RaisedByScript() stays false: the file could not be
        // loaded, and no script code failed while running.
        throw LuaException(std::move(error), "");
    }
    LuaFunction chunk(L, -1);
    lua_settop(L, top);
    return chunk.CallResults();
}

LuaFunction LuaManager::FunctionOrThrow(std::string_view name) const {
    LuaFunction fn = GetFunction(name);
    // Only an open state gets this message. With a closed one the invalid handle is returned, and
    // the caller's call on it decides the outcome.
    if (!fn && IsOpen()) {
        throw LuaException("attempt to call global '" + std::string(name) + "' (a nil value)", "");
    }
    return fn;
}

std::vector<LuaValue> LuaManager::CallFunctionWith(std::string_view name,
                                                   const std::vector<LuaValue>& args) {
    return FunctionOrThrow(name).CallWith(args);
}

LuaFunction LuaManager::GetFunction(std::string_view dottedName) const {
    return IsOpen() ? m_state->GetFunction(dottedName) : LuaFunction();
}

LuaTable LuaManager::GetTable(std::string_view dottedName) const {
    return IsOpen() ? m_state->GetTable(dottedName) : LuaTable();
}

void LuaManager::Update(double deltaTime, double unscaledDeltaTime) {
    if (!IsOpen()) {
        return;
    }
    // A failed routine must not cost the scripts their frame: Update still runs, and the
    // routine's error is thrown after it.
    std::optional<LuaException> routineError;
    // A routine may close the state or destroy this runtime; the core tells, this object may not.
    std::shared_ptr<StateCore> core = m_state->Core();
    try {
        // The tick swaps in an empty order list before resuming anything, so a routine started
        // meanwhile first comes up in the next tick. One that calls wait(0.5) at time 2.0 in frame
        // 10 gets at = 2.5 and resumes in the first later frame whose time reaches that; step(2)
        // would resume in frame 12. A failed routine is dropped, the others still run, and the
        // first error is raised at the end.
        m_tick.Call(deltaTime, unscaledDeltaTime);
    } catch (const LuaException& e) {
        routineError = e;
    }
    // After a close the scripts' Update is skipped, but the routine's error still reaches the
    // host. Only locals are used on this path.
    if (!core->IsOpen()) {
        if (routineError) {
            throw *routineError;
        }
        return;
    }
    // Looked up again each frame, so scripts may define, replace or remove Update at any time.
    if (LuaFunction update = GetFunction("Update")) {
        try {
            update.Call(deltaTime, unscaledDeltaTime);
        } catch (const LuaException&) {
            // One call can throw only one exception. When both fail, the routine's error is logged
            // and the one from the scripts' Update is thrown; when only the routine failed, its
            // error is thrown below.
            if (routineError) {
                engine::Log::Error("Lua routine: {}\n{}", routineError->Message(),
                                   routineError->Traceback());
            }
            throw;
        }
    }
    if (routineError) {
        throw *routineError;
    }
}

void LuaManager::LateUpdate() {
    // GetFunction gives an invalid handle both for a closed state and for an undefined function,
    // so this one test covers the two.
    if (LuaFunction late = GetFunction("LateUpdate")) {
        late.Call();
    }
}

void LuaManager::FixedUpdate(double fixedDeltaTime) {
    if (LuaFunction fixed = GetFunction("FixedUpdate")) {
        fixed.Call(fixedDeltaTime);
    }
}

int LuaManager::RoutineCount() const {
    // The Lua side walks its table of routines on each call, so the cost grows with their number.
    // 0 stands in when the call yields no value.
    return m_routineCount.Invoke<int>().value_or(0);
}

void LuaManager::CollectGarbage() {
    if (IsOpen()) {
        m_state->CollectGarbage();
    }
}

void LuaManager::Close() {
    // The handles are released before the state they belong to is closed. m_state itself is not
    // reset, so State() and IsOpen() can still be called afterwards.
    m_tick.Dispose();
    m_routineCount.Dispose();
    if (m_state != nullptr) {
        m_state->Close();
    }
}

} // namespace script
