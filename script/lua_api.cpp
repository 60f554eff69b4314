/*
 * Holds the low-level plumbing around one lua_State: finding its core, calling into scripts and
 * closing it. The allocator relay leads from a lua_State to its StateCore, whose depth counter
 * ProtectedCall raises while script code runs. CloseState reads that counter and either frees the
 * state at once through FinishClose or leaves the close pending. Failures of the call and stack
 * helpers reach the host as LuaException.
 */
#include "script/lua_api.h"

#include <algorithm>

namespace script {

namespace {
constexpr std::string_view kTracebackMarker = "\nstack traceback:";
} // namespace

// The base class is built first, so message and traceback are still whole when what() is joined;
// the members move them afterwards.
LuaException::LuaException(std::string message, std::string traceback)
    : std::runtime_error(traceback.empty() ? message : message + "\n" + traceback),
      m_message(std::move(message)), m_traceback(std::move(traceback)) {}

LuaException LuaException::FromHandlerText(std::string text) {
    // In "a.lua:3: boom\nstack traceback:..." the marker is found at 13, so the message is
    // "a.lua:3: boom"; at + 1 drops the newline, which the constructor puts back in what().
    size_t at = text.find(kTracebackMarker);
    LuaException e = at == std::string::npos
                         ? LuaException(std::move(text), "")
                         : LuaException(text.substr(0, at), text.substr(at + 1));
    e.m_raisedByScript = true;
    return e;
}

void* RelayAlloc(void* ud, void* ptr, size_t oldSize, size_t newSize) {
    auto* relay = static_cast<AllocRelay*>(ud);
    return relay->alloc(relay->ud, ptr, oldSize, newSize);
}

StateCore* GetCore(lua_State* L) {
    void* ud = nullptr;
    // With another allocator ud is not an AllocRelay, so this test must come before the cast.
    if (lua_getallocf(L, &ud) != RelayAlloc) {
        return nullptr;
    }
    return static_cast<AllocRelay*>(ud)->core;
}

std::vector<StateCore*>& OpenCores() {
    static std::vector<StateCore*> cores;
    return cores;
}

void CloseState(const std::shared_ptr<StateCore>& core) {
    lua_State* L = core->main;
    if (L == nullptr) {
        return;
    }
    // Handles and objects finalised during lua_close must not touch the closing state.
    core->main = nullptr;
    core->self.reset();
    core->closing = L;
    if (core->depth > 0) {
        // Script frames run below this call: freeing their state now would return them into
        // freed memory. The host's outermost call closes it (HostCallScope).
        core->closingHold = core;
        return;
    }
    FinishClose(core.get());
}

void FinishClose(StateCore* core) {
    // Keeps a deferred core alive to the end of this function, since lua_close still frees memory
    // through core->relay.
    std::shared_ptr<StateCore> hold = std::move(core->closingHold);
    lua_State* L = core->closing;
    core->closing = nullptr;
    core->active = nullptr;
    std::erase(OpenCores(), core);
    lua_close(L);
    // Everything that names values of the closed state.
    core->classMetatables.clear();
    core->watchedMetatables.clear();
    core->unfinalizedMetatables.clear();
    core->identity = {};
    core->freeSlots.clear();
    core->slotCount = 0;
    std::fill(std::begin(core->pushedTypes), std::end(core->pushedTypes), StateCore::PushedType{});
}

void ProtectedCall(lua_State* L, int nargs, int nresults) {
    StateCore* core = GetCore(L);
    // With 5 values and nargs 2 the function sits at 3. The handler is inserted there and moves it
    // to 4, so a failure cuts the stack back to 2 and a success removes only slot 3.
    int functionIndex = lua_gettop(L) - nargs;
    if (core->depth >= kMaxScriptDepth) {
        lua_settop(L, functionIndex - 1);
        detail::ThrowTooDeep();
    }
    CheckStack(L, 2);
    lua_rawgeti(L, LUA_REGISTRYINDEX, core->tracebackRef);
    lua_insert(L, functionIndex);
    int status = 0;
    {
        ScriptDepthScope depth(core);
        status = lua_pcall(L, nargs, nresults, functionIndex);
    }
    if (status != 0) {
        // Copied before settop, because the pointer belongs to the value on the stack.
        std::string text = lua_isstring(L, -1) ? lua_tostring(L, -1) : "script error";
        lua_settop(L, functionIndex - 1);
        ++core->scriptErrors;
        throw LuaException::FromHandlerText(std::move(text));
    }
    lua_remove(L, functionIndex);
}

namespace detail {

void ThrowStackOverflow() {
    throw LuaException("stack overflow", "");
}

void ThrowTooDeep() {
    throw LuaException("C stack overflow", "");
}

} // namespace detail

void CheckStack(lua_State* L, int extra) {
    if (extra < 0 || !lua_checkstack(L, extra)) {
        detail::ThrowStackOverflow();
    }
}

std::string_view TypeNameAt(lua_State* L, int idx) {
    return luaL_typename(L, idx);
}

bool IsLuaKeyword(std::string_view word) {
    static constexpr std::string_view kKeywords[] = {
        "and",      "break",  "do",   "else", "elseif", "end",  "false", "for",
        "function", "goto",   "if",   "in",   "local",  "nil",  "not",   "or",
        "repeat",   "return", "then", "true", "until",  "while"};
    return std::find(std::begin(kKeywords), std::end(kKeywords), word) != std::end(kKeywords);
}

std::optional<std::string> PrintedText(lua_State* L) {
    // Taken before tostring is pushed, so 1 to n are exactly the arguments. Both exits restore
    // this height.
    const int n = lua_gettop(L);
    std::string text;
    lua_getglobal(L, "tostring");
    for (int i = 1; i <= n; ++i) {
        lua_pushvalue(L, -1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        size_t size = 0;
        const char* s = lua_tolstring(L, -1, &size);
        if (s == nullptr) {
            lua_pop(L, 2);
            return std::nullopt;
        }
        if (i > 1) {
            text += '\t';
        }
        text.append(s, size);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return text;
}

} // namespace script
