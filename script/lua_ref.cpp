/*
 * Carries values and calls between C++ and Lua. A handle pins its value in a registry slot of its
 * own, while LuaValue copies booleans, numbers and strings out of Lua and pins the rest. A call
 * goes through PushCall, the argument pushes and CallPushed, which turns a Lua error into
 * LuaException after restoring the stack. Table reads and writes run inside small protected C
 * functions; Find first tries a cheaper raw walk and falls back to them. Handles share ownership
 * of the StateCore and test that it is open before they use the registry.
 */
#include "script/lua_ref.h"

#include <algorithm>
#include <cstring>

namespace script {

namespace detail {

// Message handler: the error text plus the stack traceback of the failing thread.
int TracebackHandler(lua_State* L) {
    const char* message = lua_tostring(L, 1);
    if (message == nullptr) {
        // A string from __tostring stays on the stack, so message remains valid until the
        // traceback is built.
        if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) {
            message = lua_tostring(L, -1);
        } else {
            message = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
        }
    }
    // An error that already carries a traceback (a coroutine's, re-raised) keeps it.
    if (std::strstr(message, "stack traceback:") != nullptr) {
        lua_pushstring(L, message);
        return 1;
    }
    // Level 1 skips this handler itself, so the trace starts at the function that raised the
    // error.
    luaL_traceback(L, L, message, 1);
    return 1;
}

void CallPushed(lua_State* L, const PendingCall& call, int nargs, int nresults) {
    // A pushed handler lies just below the function: with two arguments the order is handler,
    // function, a, b, which puts it at -4. Otherwise it is the absolute index 1 of the main
    // thread.
    int handler = call.pushedHandler ? -(nargs + 2) : 1;
    int status = 0;
    {
        ScriptDepthScope depth(call.core);
        status = lua_pcall(L, nargs, nresults, handler);
    }
    if (status != 0) {
        // The text is copied before the stack is cut, because the Lua string owning the characters
        // is popped below.
        std::string text = lua_isstring(L, -1) ? lua_tostring(L, -1) : "script error";
        if (call.base >= 0) {
            lua_settop(L, call.base);
        } else {
            // lua_pcall has already removed the function and its arguments, leaving the error
            // value and, when pushed, the handler under it.
            lua_pop(L, call.pushedHandler ? 2 : 1);
        }
        ++call.core->scriptErrors;
        throw LuaException::FromHandlerText(std::move(text));
    }
}

// Needs a call whose base was recorded, not -1. With base 3 and a pushed handler at 4, results
// start at 5; without one they start at 4, where the function was. A call with no results leaves
// top at first - 1, which gives an empty vector.
std::vector<LuaValue> PopResults(lua_State* L, const PendingCall& call) {
    std::vector<LuaValue> results;
    int top = lua_gettop(L);
    int first = call.base + (call.pushedHandler ? 2 : 1);
    results.reserve(static_cast<size_t>(std::max(0, top - first + 1)));
    for (int i = first; i <= top; ++i) {
        results.push_back(LuaValue::FromStack(L, i));
    }
    lua_settop(L, call.base);
    return results;
}

LuaValue TakeResult(lua_State* L, int top) {
    LuaValue v;
    try {
        v = LuaValue::FromStack(L, -1);
    } catch (...) {
        lua_settop(L, top);
        throw;
    }
    lua_settop(L, top);
    return v;
}

} // namespace detail

LuaRef::LuaRef(lua_State* L, int idx) {
    StateCore* core = GetCore(L);
    m_core = core != nullptr ? core->self.lock() : nullptr;
    if (m_core == nullptr) {
        return;
    }
    // luaL_ref pops what it stores, so a copy is pushed and the caller's stack stays as it was.
    // Pinning nil yields LUA_REFNIL, not LUA_NOREF, so such a handle still counts as valid.
    lua_pushvalue(L, idx);
    m_ref = luaL_ref(L, LUA_REGISTRYINDEX);
}

// The copy takes a second slot for the same value, so either handle can be released without
// affecting the other.
LuaRef::LuaRef(const LuaRef& other) : m_core(other.m_core) {
    if (other.IsValid()) {
        lua_State* L = m_core->Current();
        lua_rawgeti(L, LUA_REGISTRYINDEX, other.m_ref);
        m_ref = luaL_ref(L, LUA_REGISTRYINDEX);
    }
}

LuaRef& LuaRef::operator=(const LuaRef& other) {
    if (this != &other) {
        LuaRef copy(other);
        *this = std::move(copy);
    }
    return *this;
}

LuaRef::LuaRef(LuaRef&& other) noexcept : m_core(std::move(other.m_core)), m_ref(other.m_ref) {
    // Without this the source's destructor would free the slot that now belongs to this handle.
    other.m_ref = LUA_NOREF;
}

LuaRef& LuaRef::operator=(LuaRef&& other) noexcept {
    if (this != &other) {
        Release();
        m_core = std::move(other.m_core);
        m_ref = other.m_ref;
        other.m_ref = LUA_NOREF;
    }
    return *this;
}

void LuaRef::Release() {
    // Once the state is closed its registry is gone too, so there is no slot to give back.
    if (m_core != nullptr && m_core->IsOpen() && m_ref != LUA_NOREF) {
        luaL_unref(m_core->Current(), LUA_REGISTRYINDEX, m_ref);
    }
    m_ref = LUA_NOREF;
    m_core.reset();
}

bool LuaRef::RefersToSame(const LuaRef& other) const {
    if (!IsValid() || !other.IsValid() || m_core != other.m_core) {
        return false;
    }
    lua_State* L = m_core->Current();
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_ref);
    lua_rawgeti(L, LUA_REGISTRYINDEX, other.m_ref);
    // Slot numbers differ even between copies of one handle, so the values themselves are
    // compared.
    bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return same;
}

LuaValue LuaValue::FromStack(lua_State* L, int idx) {
    LuaValue v;
    StateCore* core = GetCore(L);
    v.m_core = core != nullptr ? core->self.lock() : nullptr;
    switch (lua_type(L, idx)) {
    case LUA_TNONE:
    case LUA_TNIL:
        break;
    case LUA_TBOOLEAN:
        v.m_kind = Kind::Boolean;
        v.m_boolean = lua_toboolean(L, idx) != 0;
        break;
    case LUA_TNUMBER:
        v.m_kind = Kind::Number;
        v.m_number = lua_tonumber(L, idx);
        break;
    case LUA_TSTRING: {
        v.m_kind = Kind::String;
        size_t size = 0;
        // The explicit size keeps zero bytes inside the string. Only real strings get here, so
        // lua_tolstring never converts a number in place on the caller's stack.
        const char* s = lua_tolstring(L, idx, &size);
        v.m_string.assign(s, size);
        break;
    }
    case LUA_TTABLE:
        v.m_kind = Kind::Table;
        v.m_ref = LuaRef(L, idx);
        break;
    case LUA_TFUNCTION:
        v.m_kind = Kind::Function;
        v.m_ref = LuaRef(L, idx);
        break;
    default:
        v.m_kind = Kind::Other;
        v.m_ref = LuaRef(L, idx);
        break;
    }
    return v;
}

// Each kind pushes exactly one value, which CallWith relies on when it passes args.size() as the
// argument count.
void LuaValue::Push(lua_State* L) const {
    switch (m_kind) {
    case Kind::Nil:
        lua_pushnil(L);
        break;
    case Kind::Boolean:
        lua_pushboolean(L, m_boolean ? 1 : 0);
        break;
    case Kind::Number:
        lua_pushnumber(L, m_number);
        break;
    case Kind::String:
        lua_pushlstring(L, m_string.data(), m_string.size());
        break;
    default:
        m_ref.Push(L);
        break;
    }
}

LuaTable LuaValue::AsTable() const {
    if (m_kind != Kind::Table) {
        return LuaTable();
    }
    LuaTable t;
    // Assigning through the base class gives the result its own registry slot, so it outlives this
    // LuaValue.
    static_cast<LuaRef&>(t) = m_ref;
    return t;
}

LuaFunction LuaValue::AsFunction() const {
    if (m_kind != Kind::Function) {
        return LuaFunction();
    }
    LuaFunction f;
    static_cast<LuaRef&>(f) = m_ref;
    return f;
}

std::vector<LuaValue> LuaFunction::CallWith(const std::vector<LuaValue>& args) const {
    lua_State* L = State();
    if (L == nullptr) {
        return {};
    }
    HostCallScope scope(Core());
    detail::PendingCall call =
        detail::PushCall(L, *this, static_cast<int>(args.size()), lua_gettop(L));
    // PushCall has already reserved stack room for all the arguments.
    for (const LuaValue& arg : args) {
        arg.Push(L);
    }
    detail::CallPushed(L, call, static_cast<int>(args.size()), LUA_MULTRET);
    return detail::PopResults(L, call);
}

namespace {
// The host's reads and writes of script tables run protected: a metamethod (a read-only table,
// a host object's unknown member) may raise, and its error must reach the host as LuaException.
int ProtectedGetField(lua_State* L) { // (table, key) -> value
    lua_gettable(L, 1);
    return 1;
}
int ProtectedSetField(lua_State* L) { // (table, key, value)
    lua_settable(L, 1);
    return 0;
}
} // namespace

LuaValue LuaTable::Get(std::string_view key) const {
    lua_State* L = State();
    if (L == nullptr) {
        return {};
    }
    HostCallScope scope(Core());
    int top = lua_gettop(L);
    CheckStack(L, 5);
    // The function goes below its arguments, so ProtectedGetField sees the table at index 1 and
    // the key at 2.
    lua_pushcfunction(L, ProtectedGetField);
    Push(L);
    lua_pushlstring(L, key.data(), key.size());
    ProtectedCall(L, 2, 1);
    return detail::TakeResult(L, top);
}

LuaFunction LuaTable::GetFunction(std::string_view key) const {
    return Get(key).AsFunction();
}
namespace {
const LuaKey kIndexKey("__index"); // read from every metatable on the way
} // namespace

// Keeps the table being read at top + 1 and moves along the chain by replacing it. The first value
// that is not nil ends the search, even when it is no function, since indexing would stop there as
// well. pushKey must push one value equal to key, because the fallback looks key up again from the
// start.
template <class PushKey>
LuaFunction LuaTable::Find(PushKey pushKey, std::string_view key) const {
    // Every frame, for every bound table: the validity test once, and no protected call.
    if (m_core == nullptr || m_ref == LUA_NOREF || !m_core->IsOpen()) {
        return {};
    }
    lua_State* L = m_core->Current();
    if (lua_checkstack(L, 3) == 0) {
        detail::ThrowStackOverflow();
    }
    // Lua gives up on __index chains longer than this ("loop in gettable"); so does the slow path.
    constexpr int kMaxIndexHops = 100;
    int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_ref); // top + 1: the table being read
    for (int hop = 0; hop < kMaxIndexHops; ++hop) {
        pushKey(L);
        lua_rawget(L, top + 1);
        if (lua_type(L, -1) != LUA_TNIL) {
            // The function is pinned before the stack is cut.
            LuaFunction found = lua_isfunction(L, -1) ? LuaFunction(L, -1) : LuaFunction();
            lua_settop(L, top);
            return found;
        }
        if (lua_getmetatable(L, top + 1) == 0) {
            lua_settop(L, top);
            return {};
        }
        kIndexKey.Push(L, m_core.get());
        lua_rawget(L, -2);
        if (lua_type(L, -1) == LUA_TNIL) {
            lua_settop(L, top);
            return {};
        }
        // An __index function or other value may run script code or raise, so it is left to the
        // protected read.
        if (!lua_istable(L, -1)) {
            break;
        }
        // The stack holds table, nil, metatable, next table. The next table takes the first slot
        // and the two between are dropped.
        lua_replace(L, top + 1);
        lua_settop(L, top + 1);
    }
    lua_settop(L, top);
    // A chain still unresolved after 100 tables arrives here too, and the protected read decides
    // the outcome.
    return GetFunction(key);
}

LuaFunction LuaTable::FindFunction(std::string_view key) const {
    return Find([key](lua_State* L) { lua_pushlstring(L, key.data(), key.size()); }, key);
}

LuaFunction LuaTable::FindFunction(const LuaKey& key) const {
    StateCore* core = m_core.get();
    // core may be null here, but Find returns before it calls the lambda in that case.
    return Find([&key, core](lua_State* L) { key.Push(L, core); }, key.Text());
}

LuaTable LuaTable::GetTable(std::string_view key) const {
    return Get(key).AsTable();
}

void LuaTable::SetField(lua_State* L, int top) const {
    // Stack: table, key, value.
    CheckStack(L, 3);
    lua_pushcfunction(L, ProtectedSetField);
    // Moves the function from the top to below the three operands: table, key, value, function
    // becomes function, table, key, value.
    lua_insert(L, -4);
    ProtectedCall(L, 3, 0);
    lua_settop(L, top);
}

} // namespace script
