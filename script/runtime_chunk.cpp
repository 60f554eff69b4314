/*
 * Compiles and runs an embedded Lua chunk and connects it with the host in both directions. The
 * host passes in two C functions, two marker tables and a function address, which the chunk keeps
 * as upvalues of the functions it installs. The chunk returns two metatables and two helpers,
 * which end up as registry references in the StateCore. Later, Lua calls back into this code when
 * a script compiles text, a finalizer fails or a watched object is tested for nil.
 */
#include "script/runtime_chunk.h"

#include <cstring>

#include "engine/log.h"
#include "script/converters.h"
#include "script/nil_compare.h"

namespace script {

namespace {

// Takes the host's loadRewritten, reportFinalizerError, the dead metatable, the watched mark and
// watchedDead; returns the event metatables and the 64-bit helpers.
constexpr const char* kRuntimeChunk = R"lua(
local loadRewritten, reportFinalizerError, deadMetatable, watchedMark, watchedDeadAddress = ...
local ffi = require("ffi")
local setmetatable, getmetatable, rawget, rawset, type, error, setfenv =
      setmetatable, getmetatable, rawget, rawset, type, error, setfenv

-- Event syntax: `obj.ev` reads as a proxy; `proxy + f` and `proxy - f` make a change that the
-- assignment back to `obj.ev` applies.
local proxyMt, deltaMt = {}, {}
local function delta(add)
    return function(p, f)
        if getmetatable(p) ~= proxyMt then p, f = f, p end
        if type(f) ~= "function" then
            error("an event takes a function, not a " .. type(f), 2)
        end
        return setmetatable({event = rawget(p, "event"), add = add, fn = f}, deltaMt)
    end
end
proxyMt.__add = delta(true)
proxyMt.__sub = delta(false)
proxyMt.__tostring = function() return "event" end

local i64, u64 = ffi.typeof("int64_t"), ffi.typeof("uint64_t")
local istype = ffi.istype
local function makeInt64(hi, lo, unsigned)
    if unsigned then return u64(hi) * 4294967296ULL + lo end
    return i64(hi) * 4294967296LL + lo
end
local function int64Kind(v)
    if istype(i64, v) then return 1 elseif istype(u64, v) then return 2 end
    return 0
end

-- `obj == nil` for destroyed host objects: rewritten chunks call this through the string
-- metatable (nil_compare.h). It looks only at metatables, so that the compiler keeps it inside
-- the caller's trace at the cost of a load or two: a destroyed engine object's box has the dead
-- metatable, and only a watched object, whose owner may have let it go, asks the host.
local rawgetmetatable = debug.getmetatable
local watchedDead = ffi.cast("bool (*)(const void *)", watchedDeadAddress)
rawset(string, "__vantrok_isnil", function(v)
    if v == nil then return true end
    if type(v) ~= "userdata" then return false end
    local mt = rawgetmetatable(v)
    if mt == deadMetatable then return true end
    if rawgetmetatable(mt) == watchedMark then return watchedDead(v) end
    return false
end)
-- Chunks that scripts compile themselves get the same rewrite, and keep the name their own text
-- would give them.
local rawloadstring, rawload = loadstring, load
function loadstring(code, name)
    if type(code) == "string" then return loadRewritten(code, name or code) end
    return rawloadstring(code, name)
end
function load(chunk, name, mode, env)
    if type(chunk) == "function" then
        local parts = {}
        while true do
            local part = chunk()
            if part == nil or part == "" then break end
            parts[#parts + 1] = part
        end
        chunk = table.concat(parts)
        name = name or "=(load)"
    end
    -- Bytecode, or a mode that refuses text: as LuaJIT's own load has it.
    if type(chunk) ~= "string" or chunk:byte(1) == 27 or (mode ~= nil and not mode:find("t")) then
        return rawload(chunk, name, mode, env)
    end
    local f, err = loadRewritten(chunk, name or chunk)
    if f and env ~= nil then setfenv(f, env) end
    return f, err
end

-- A finalizer runs whenever the collector gets to it: inside compiled code, where LuaJIT cannot
-- unwind an error, or inside host code with no protected call. Scripts' finalizers report their
-- errors to the log instead of raising them.
local xpcall, traceback, rawgc, rawmetatype = xpcall, debug.traceback, ffi.gc, ffi.metatype
local function protected(finalizer)
    return function(...)
        local ok, err = xpcall(finalizer, traceback, ...)
        if not ok then reportFinalizerError(err) end
    end
end
function ffi.gc(cdata, finalizer)
    if type(finalizer) == "function" then finalizer = protected(finalizer) end
    return rawgc(cdata, finalizer)
end
function ffi.metatype(ct, mt)
    if type(mt) == "table" and type(rawget(mt, "__gc")) == "function" then
        rawset(mt, "__gc", protected(rawget(mt, "__gc")))
    end
    return rawmetatype(ct, mt)
end
local rawnewproxy = newproxy
local proxyMetatable = {__newindex = function(mt, k, v)
    if k == "__gc" and type(v) == "function" then v = protected(v) end
    rawset(mt, k, v)
end}
function newproxy(arg)
    local p = rawnewproxy(arg)
    if arg == true then setmetatable(getmetatable(p), proxyMetatable) end
    return p
end

return proxyMt, deltaMt, makeInt64, int64Kind
)lua";

// (code, chunk name) -> the rewritten chunk, or nil and the message.
int LoadRewrittenChunk(lua_State* L) {
    // The length travels with the pointer, so source with embedded zero bytes reaches the compiler
    // whole.
    size_t size = 0;
    const char* code = luaL_checklstring(L, 1, &size);
    const char* name = luaL_checkstring(L, 2);
    if (LoadRewritten(L, std::string_view(code, size), name) == 0) {
        return 1;
    }
    // LoadRewritten leaves the error message on top of the stack; moving nil beneath it yields the
    // pair nil, message that callers such as assert(loadstring(...)) expect.
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

// __vantrok_isnil calls this through the FFI with the userdata's payload address, once it has
// found the watched mark on the value's metatable. The cast relies on that: a userdata marked so
// must begin with an ObjectBox. Compiled Lua code may make the call directly, so it must not call
// back into Lua or raise an error.
bool WatchedDead(const void* payload) {
    return !static_cast<const ObjectBox*>(payload)->IsAlive();
}

// The argument is what the traceback handler returned: text for a string error, but an error
// object such as a table comes through unchanged. lua_tolstring then gives null and the type name
// is logged instead, so error({}) is reported as "table".
int ReportFinalizerError(lua_State* L) {
    size_t size = 0;
    const char* text = lua_tolstring(L, 1, &size);
    if (StateCore* core = GetCore(L)) {
        ++core->scriptErrors;
    }
    engine::Log::Error("Failed to run a finalizer: {}",
                       text != nullptr ? std::string_view(text, size)
                                       : std::string_view(luaL_typename(L, 1)));
    return 0;
}

} // namespace

void InstallRuntime(lua_State* L, StateCore& core) {
    // Loaded directly, not through LoadRewritten: a rewritten `v == nil` inside __vantrok_isnil
    // would call that same function without end.
    if (luaL_loadbuffer(L, kRuntimeChunk, std::strlen(kRuntimeChunk), "=runtime") != 0) {
        std::string error = lua_tostring(L, -1);
        lua_pop(L, 1);
        throw LuaException("Failed to open the script state: " + error, "");
    }
    lua_pushcfunction(L, LoadRewrittenChunk);
    lua_pushcfunction(L, ReportFinalizerError);
    lua_newtable(L);
    // luaL_ref pops the value it stores, hence the copy: one goes to the registry for the core,
    // the other stays as an argument. Both are the same table, which matters because
    // __vantrok_isnil compares metatables by identity.
    lua_pushvalue(L, -1);
    core.deadMetatableRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    core.watchedMarkRef = luaL_ref(L, LUA_REGISTRYINDEX);
    // The typed pointer makes the compiler check WatchedDead against the signature that the Lua
    // chunk casts the address to. The two must change together, as the address carries no type.
    bool (*watchedDead)(const void*) = WatchedDead;
    lua_pushlightuserdata(L, reinterpret_cast<void*>(watchedDead));
    ProtectedCall(L, 5, 4);
    // Results are popped from the top, so they are stored in the reverse of the chunk's return
    // order: int64Kind first, proxyMt last.
    core.int64KindRef = luaL_ref(L, LUA_REGISTRYINDEX);
    core.int64MakeRef = luaL_ref(L, LUA_REGISTRYINDEX);
    core.eventDeltaRef = luaL_ref(L, LUA_REGISTRYINDEX);
    core.eventProxyRef = luaL_ref(L, LUA_REGISTRYINDEX);
}

} // namespace script
