/*
 * Opens, fills, runs and closes one Lua state. The constructor sets up the allocator, libraries
 * and traceback handler before the value types, runtime and bindings, and leaves the handler in
 * slot 1 of the main thread for later top-level calls. Source text is compiled by LoadRewritten,
 * then either run at once or returned as a pinned function. Global lookups walk a dotted path
 * inside a protected C function. After closing, lookups give empty results, while running or
 * compiling text throws.
 */
#include "script/lua_state.h"

#include "engine/log.h"
#include "script/c_stack_guard.h"
#include "script/nil_compare.h"
#include "script/runtime_chunk.h"
#include "script/value_types.h"

namespace script {

namespace {

int PrintToLog(lua_State* L) {
    CheckCStack(L); // tostring may print again
    std::optional<std::string> text = PrintedText(L);
    if (!text) {
        return luaL_error(L, "'tostring' must return a string to 'print'");
    }
    engine::Log::Info(*text);
    return 0;
}

} // namespace

LuaState::LuaState(Bindings& bindings) : m_core(std::make_shared<StateCore>()) {
    lua_State* L = luaL_newstate();
    if (L == nullptr) {
        throw LuaException("Failed to open the script state: out of memory.", "");
    }
    m_core->main = L;
    // A weak link, through which code that has only the lua_State can obtain shared ownership. It
    // must be set before the first handle is made, or that handle would be invalid.
    m_core->self = m_core;
    AllocRelay& relay = m_core->relay;
    relay.core = m_core.get();
    // The original allocator and its data are saved before the relay replaces them.
    relay.alloc = lua_getallocf(L, &relay.ud);
    lua_setallocf(L, RelayAlloc, &relay);
    luaL_openlibs(L);
    InstallCStackGuard(L);

    lua_pushcfunction(L, detail::TracebackHandler);
    // Stored before anything below runs scripts, since calls fetch the handler through this
    // reference.
    m_core->tracebackRef = luaL_ref(L, LUA_REGISTRYINDEX);
    // Must follow luaL_openlibs, which would otherwise put the standard print back.
    lua_pushcfunction(L, PrintToLog);
    lua_setglobal(L, "print");

    try {
        InstallValueTypes(L, *m_core);
        InstallRuntime(L, *m_core);
        // A failing binding chunk must not leave the state among the open ones.
        InstallBindings(L, bindings);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the state is
        // closed here.
        Close();
        throw;
    }
    // The host's calls from the top level find the traceback handler here (see PushCall).
    lua_settop(L, 0);
    // Index 1 must keep this handler: CallPushed uses that index whenever no handler was pushed.
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_core->tracebackRef);
}

LuaState::~LuaState() {
    Close();
}

void LuaState::Close() {
    CloseState(m_core);
}

std::vector<LuaValue> LuaState::DoString(std::string_view code, std::string_view chunkName) {
    lua_State* L = m_core->main;
    if (L == nullptr) {
        throw LuaException("Failed to run a chunk: the script state is closed.", "");
    }
    // This state's owner may go during the call: only locals are used after it.
    StateCore* core = m_core.get();
    // The chunk is called without PushCall, so the depth limit is tested here.
    if (core->depth >= kMaxScriptDepth) {
        detail::ThrowTooDeep();
    }
    HostCallScope scope(core);
    int top = lua_gettop(L);
    std::string name(chunkName);
    if (LoadRewritten(L, code, name.c_str()) != 0) {
        std::string error = lua_tostring(L, -1);
        lua_settop(L, top);
        throw LuaException(std::move(error), "");
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, core->tracebackRef);
    // Slides the handler under the compiled chunk: with top at 1, the handler ends up at 2, the
    // chunk at 3, and the results start at 3.
    lua_insert(L, top + 1);
    detail::PendingCall call{core, top, true};
    detail::CallPushed(L, call, 0, LUA_MULTRET);
    return detail::PopResults(L, call);
}

LuaFunction LuaState::Load(std::string_view code, std::string_view chunkName) {
    lua_State* L = m_core->main;
    if (L == nullptr) {
        throw LuaException("Failed to load a chunk: the script state is closed.", "");
    }
    int top = lua_gettop(L);
    CheckStack(L, 1);
    std::string name(chunkName);
    if (LoadRewritten(L, code, name.c_str()) != 0) {
        std::string error = lua_tostring(L, -1);
        lua_settop(L, top);
        throw LuaException(std::move(error), "");
    }
    // Pinned before the stack is cut, so the collector cannot take the compiled chunk.
    LuaFunction chunk(L, -1);
    lua_settop(L, top);
    return chunk;
}

namespace {
// The name stays at index 1 throughout the walk, which keeps the string_view over its characters
// valid.
int ProtectedGlobalPath(lua_State* L) { // (dotted name) -> value
    size_t size = 0;
    const char* name = lua_tolstring(L, 1, &size);
    PushGlobalPath(L, std::string_view(name, size));
    return 1;
}
} // namespace

// Net effect is one pushed value. For "a.b" the first pass reads "a" from the globals, start
// becomes 2, and the second pass reads "b" from that result and returns. Metamethods can run and
// raise, so host code goes through ProtectedGlobalPath.
void PushGlobalPath(lua_State* L, std::string_view dottedName) {
    CheckStack(L, 3);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    size_t start = 0;
    while (true) {
        size_t dot = dottedName.find('.', start);
        std::string_view part = dottedName.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // A step that is nil, a number or another plain value gives nil rather than a Lua error.
        // Userdata is let through because it may define __index.
        if (!lua_istable(L, -1) && !lua_isuserdata(L, -1)) {
            lua_pop(L, 1);
            lua_pushnil(L);
            return;
        }
        lua_pushlstring(L, part.data(), part.size());
        lua_gettable(L, -2);
        // Drops the container just read, so only the newest value remains for the next step.
        lua_remove(L, -2);
        if (dot == std::string_view::npos) {
            return;
        }
        start = dot + 1;
    }
}

LuaValue LuaState::GetGlobal(std::string_view dottedName) const {
    if (!m_core->IsOpen()) {
        return {};
    }
    lua_State* L = m_core->Current();
    HostCallScope scope(m_core.get());
    int top = lua_gettop(L);
    CheckStack(L, 4);
    lua_pushcfunction(L, ProtectedGlobalPath);
    lua_pushlstring(L, dottedName.data(), dottedName.size());
    ProtectedCall(L, 1, 1);
    return detail::TakeResult(L, top);
}

LuaTable LuaState::Globals() const {
    if (!m_core->IsOpen()) {
        return {};
    }
    lua_State* L = m_core->Current();
    CheckStack(L, 1);
    // No field is read, so no metamethod can run and no protected call is needed. The handle pins
    // the table itself, so writes through it are seen by scripts.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    LuaTable globals(L, -1);
    lua_pop(L, 1);
    return globals;
}

LuaFunction LuaState::GetFunction(std::string_view dottedName) const {
    return GetGlobal(dottedName).AsFunction();
}

LuaTable LuaState::GetTable(std::string_view dottedName) const {
    return GetGlobal(dottedName).AsTable();
}

void LuaState::CollectGarbage() {
    if (m_core->main != nullptr) {
        // Runs a full cycle. Values held by handles survive it, because the registry keeps them
        // reachable.
        lua_gc(m_core->main, LUA_GCCOLLECT, 0);
    }
}

} // namespace script
