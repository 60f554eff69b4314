#include "script/lua_state.h"

#include <algorithm>
#include <cstring>

#include "engine/log.h"
#include "script/nil_compare.h"

namespace script {

namespace {

constexpr std::string_view kTracebackMarker = "\nstack traceback:";

} // namespace

// Message handler: the error text plus the stack traceback of the failing thread.
int detail::TracebackHandler(lua_State* L) {
    const char* message = lua_tostring(L, 1);
    if (message == nullptr) {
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
    luaL_traceback(L, L, message, 1);
    return 1;
}

namespace {

LuaException ExceptionFromMessage(std::string text) {
    size_t at = text.find(kTracebackMarker);
    if (at == std::string::npos) {
        return LuaException(std::move(text), "");
    }
    return LuaException(text.substr(0, at), text.substr(at + 1));
}

// Value types, event syntax and 64-bit helpers, defined once per state.
constexpr const char* kRuntimeChunk = R"lua(
local isDestroyed, rewriteNil, reportFinalizerError = ...
local ffi = require("ffi")
local setmetatable, getmetatable, rawget, rawset, type, error, tostring, select =
      setmetatable, getmetatable, rawget, rawset, type, error, tostring, select
local sqrt, sin, cos, acos, min, max, abs = math.sqrt, math.sin, math.cos, math.acos, math.min,
      math.max, math.abs

local function valueClass(name, fields, new)
    local mt = {}
    mt.__index = mt
    mt.__name = name
    mt.New = new
    mt.__tostring = function(v)
        local parts = {}
        for i = 1, #fields do parts[i] = string.format("%.2f", v[fields[i]]) end
        return "(" .. table.concat(parts, ", ") .. ")"
    end
    mt.__eq = function(a, b)
        for i = 1, #fields do
            if abs(a[fields[i]] - b[fields[i]]) > 1e-5 then return false end
        end
        return true
    end
    _G[name] = setmetatable({}, {
        __index = mt,
        __call = function(_, ...) return new(...) end,
    })
    return mt
end

local V2, V3, V4, Q, C
V2 = valueClass("Vector2", {"x", "y"}, function(x, y)
    return setmetatable({x = x or 0, y = y or 0}, V2) end)
V3 = valueClass("Vector3", {"x", "y", "z"}, function(x, y, z)
    return setmetatable({x = x or 0, y = y or 0, z = z or 0}, V3) end)
V4 = valueClass("Vector4", {"x", "y", "z", "w"}, function(x, y, z, w)
    return setmetatable({x = x or 0, y = y or 0, z = z or 0, w = w or 0}, V4) end)
Q = valueClass("Quaternion", {"x", "y", "z", "w"}, function(x, y, z, w)
    return setmetatable({x = x or 0, y = y or 0, z = z or 0, w = w or 1}, Q) end)
C = valueClass("Color", {"r", "g", "b", "a"}, function(r, g, b, a)
    return setmetatable({r = r or 0, g = g or 0, b = b or 0, a = a or 1}, C) end)

local function vectorOps(mt, fields)
    local n = #fields
    local new = mt.New
    local function map2(a, b, f)
        local out = {}
        for i = 1, n do local k = fields[i]; out[i] = f(a[k], b[k]) end
        return new(out[1], out[2], out[3], out[4])
    end
    mt.__add = function(a, b) return map2(a, b, function(x, y) return x + y end) end
    mt.__sub = function(a, b) return map2(a, b, function(x, y) return x - y end) end
    mt.__unm = function(a) return map2(a, a, function(x) return -x end) end
    mt.__mul = function(a, b)
        if type(a) == "number" then a, b = b, a end
        if type(b) == "number" then return map2(a, a, function(x) return x * b end) end
        return map2(a, b, function(x, y) return x * y end)
    end
    mt.__div = function(a, d) return map2(a, a, function(x) return x / d end) end
    mt.Dot = function(a, b)
        local s = 0
        for i = 1, n do local k = fields[i]; s = s + a[k] * b[k] end
        return s
    end
    mt.Magnitude = function(a) return sqrt(mt.Dot(a, a)) end
    mt.SqrMagnitude = function(a) return mt.Dot(a, a) end
    mt.Normalize = function(a)
        local m = mt.Magnitude(a)
        if m < 1e-5 then return new() end
        return a / m
    end
    mt.Distance = function(a, b) return mt.Magnitude(a - b) end
    mt.Lerp = function(a, b, t)
        t = max(0, min(1, t))
        return map2(a, b, function(x, y) return x + (y - x) * t end)
    end
    mt.Clone = function(a) return map2(a, a, function(x) return x end) end
end
vectorOps(V2, {"x", "y"})
vectorOps(V3, {"x", "y", "z"})
vectorOps(V4, {"x", "y", "z", "w"})
vectorOps(C, {"r", "g", "b", "a"})
V3.Cross = function(a, b)
    return V3.New(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x)
end
local constants = {
    [V2] = {zero = {0, 0}, one = {1, 1}, up = {0, 1}, down = {0, -1}, left = {-1, 0},
            right = {1, 0}},
    [V3] = {zero = {0, 0, 0}, one = {1, 1, 1}, up = {0, 1, 0}, down = {0, -1, 0},
            left = {-1, 0, 0}, right = {1, 0, 0}, forward = {0, 0, 1}, back = {0, 0, -1}},
    [V4] = {zero = {0, 0, 0, 0}, one = {1, 1, 1, 1}},
    [Q] = {identity = {0, 0, 0, 1}},
    [C] = {white = {1, 1, 1, 1}, black = {0, 0, 0, 1}, red = {1, 0, 0, 1}, green = {0, 1, 0, 1},
           blue = {0, 0, 1, 1}, clear = {0, 0, 0, 0}, yellow = {1, 0.92156863, 0.015686275, 1},
           gray = {0.5, 0.5, 0.5, 1}},
}
-- Constants are fresh values on every read, so a script changing one changes only its copy.
for mt, values in pairs(constants) do
    local name = mt.__name
    setmetatable(_G[name], {
        __index = function(_, k)
            local v = values[k]
            if v then return mt.New(v[1], v[2], v[3], v[4]) end
            return mt[k]
        end,
        __call = function(_, ...) return mt.New(...) end,
    })
end
Q.__mul = function(a, b)
    if getmetatable(b) == V3 then
        local x, y, z, w = a.x, a.y, a.z, a.w
        local tx = 2 * (y * b.z - z * b.y)
        local ty = 2 * (z * b.x - x * b.z)
        local tz = 2 * (x * b.y - y * b.x)
        return V3.New(b.x + w * tx + (y * tz - z * ty), b.y + w * ty + (z * tx - x * tz),
                      b.z + w * tz + (x * ty - y * tx))
    end
    return Q.New(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                 a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                 a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
                 a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z)
end
Q.Euler = function(x, y, z)
    if type(x) == "table" then x, y, z = x.x, x.y, x.z end
    local r = math.pi / 360
    local cx, sx = cos(x * r), sin(x * r)
    local cy, sy = cos(y * r), sin(y * r)
    local cz, sz = cos(z * r), sin(z * r)
    -- Z, then X, then Y, as engines with Y up apply Euler angles.
    return Q.New(cy * sx * cz + sy * cx * sz, sy * cx * cz - cy * sx * sz,
                 cy * cx * sz - sy * sx * cz, cy * cx * cz + sy * sx * sz)
end
Q.Dot = function(a, b) return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w end
Q.Angle = function(a, b)
    local d = min(abs(Q.Dot(a, b)), 1)
    return d > 1 - 1e-6 and 0 or acos(d) * 2 * 180 / math.pi
end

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

-- `obj == nil` for destroyed host objects: chunks are rewritten to call this (nil_compare.h).
function __vantrok_isnil(v)
    if v == nil then return true end
    if type(v) ~= "userdata" then return false end
    return isDestroyed(v)
end
-- Chunks that scripts compile themselves get the same rewrite, and keep the name their own text
-- would give them.
local rawloadstring, rawload = loadstring, load
-- A chunk that compiles only as written (the rewrite's local was one too many) loads as written;
-- one that compiles in neither form gets the error of its own text.
local function compile(raw, code, name, ...)
    local f = raw(rewriteNil(code), name, ...)
    if f then return f end
    return raw(code, name, ...)
end
function loadstring(code, name)
    if type(code) == "string" then return compile(rawloadstring, code, name or code) end
    return rawloadstring(code, name)
end
function load(chunk, name, ...)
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
    if type(chunk) == "string" then return compile(rawload, chunk, name or chunk, ...) end
    return rawload(chunk, name, ...)
end

-- A finalizer runs whenever the collector gets to it: inside compiled code, where LuaJIT cannot
-- unwind an error, or inside host code with no protected call. Scripts' finalizers report their
-- errors to the log instead of raising them.
local pcall, rawgc, rawmetatype = pcall, ffi.gc, ffi.metatype
local function protected(finalizer)
    return function(...)
        local ok, err = pcall(finalizer, ...)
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

return V2, V3, V4, Q, C, proxyMt, deltaMt, makeInt64, int64Kind
)lua";

int IsDestroyed(lua_State* L) {
    ObjectBox* box = ToBox(L, 1);
    lua_pushboolean(L, box != nullptr && !box->IsAlive() ? 1 : 0);
    return 1;
}

int RewriteNil(lua_State* L) {
    size_t size = 0;
    const char* code = luaL_checklstring(L, 1, &size);
    {
        std::string rewritten = RewriteNilComparisons(std::string_view(code, size));
        lua_pushlstring(L, rewritten.data(), rewritten.size());
    }
    return 1;
}

int PrintToLog(lua_State* L);

int ReportFinalizerError(lua_State* L) {
    size_t size = 0;
    const char* text = lua_tolstring(L, 1, &size);
    engine::Log::Error("Failed to run a finalizer: {}",
                       text != nullptr ? std::string_view(text, size)
                                       : std::string_view(luaL_typename(L, 1)));
    return 0;
}

} // namespace

LuaException::LuaException(std::string message, std::string traceback)
    : std::runtime_error(traceback.empty() ? message : message + "\n" + traceback),
      m_message(std::move(message)), m_traceback(std::move(traceback)) {}

namespace {
// The state's allocator, wrapped so that every thread of the state leads to its core in one
// call (lua_getallocf) instead of a registry lookup.
void* RelayAlloc(void* ud, void* ptr, size_t oldSize, size_t newSize) {
    auto* relay = static_cast<AllocRelay*>(ud);
    return relay->alloc(relay->ud, ptr, oldSize, newSize);
}
} // namespace

StateCore* GetCore(lua_State* L) {
    void* ud = nullptr;
    if (lua_getallocf(L, &ud) != RelayAlloc) {
        return nullptr;
    }
    return static_cast<AllocRelay*>(ud)->core;
}

void CheckStack(lua_State* L, int extra) {
    if (extra < 0 || !lua_checkstack(L, extra)) {
        throw LuaException("stack overflow", "");
    }
}

std::string_view TypeNameAt(lua_State* L, int idx) {
    return luaL_typename(L, idx);
}

void ProtectedCall(lua_State* L, int nargs, int nresults) {
    StateCore* core = GetCore(L);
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
        std::string text = lua_isstring(L, -1) ? lua_tostring(L, -1) : "script error";
        lua_settop(L, functionIndex - 1);
        throw ExceptionFromMessage(std::move(text));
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

void CallPushed(lua_State* L, const PendingCall& call, int nargs, int nresults) {
    int handler = call.pushedHandler ? -(nargs + 2) : 1;
    int status = 0;
    {
        ScriptDepthScope depth(call.core);
        status = lua_pcall(L, nargs, nresults, handler);
    }
    if (status != 0) {
        std::string text = lua_isstring(L, -1) ? lua_tostring(L, -1) : "script error";
        if (call.base >= 0) {
            lua_settop(L, call.base);
        } else {
            lua_pop(L, call.pushedHandler ? 2 : 1);
        }
        throw ExceptionFromMessage(std::move(text));
    }
}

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

} // namespace detail

// ----- handles --------------------------------------------------------------------------------

LuaRef::LuaRef(lua_State* L, int idx) {
    StateCore* core = GetCore(L);
    m_core = core != nullptr ? core->self.lock() : nullptr;
    if (m_core == nullptr) {
        return;
    }
    lua_pushvalue(L, idx);
    m_ref = luaL_ref(L, LUA_REGISTRYINDEX);
}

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
int ProtectedGlobalPath(lua_State* L) { // (dotted name) -> value
    size_t size = 0;
    const char* name = lua_tolstring(L, 1, &size);
    PushGlobalPath(L, std::string_view(name, size));
    return 1;
}

// The value on top of the stack, and the stack back at top, also when reading it fails.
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
} // namespace

LuaValue LuaTable::Get(std::string_view key) const {
    lua_State* L = State();
    if (L == nullptr) {
        return {};
    }
    HostCallScope scope(Core());
    int top = lua_gettop(L);
    CheckStack(L, 5);
    lua_pushcfunction(L, ProtectedGetField);
    Push(L);
    lua_pushlstring(L, key.data(), key.size());
    ProtectedCall(L, 2, 1);
    return TakeResult(L, top);
}

LuaFunction LuaTable::GetFunction(std::string_view key) const {
    return Get(key).AsFunction();
}
LuaTable LuaTable::GetTable(std::string_view key) const {
    return Get(key).AsTable();
}

void LuaTable::SetField(lua_State* L, int top) const {
    // Stack: table, key, value.
    CheckStack(L, 3);
    lua_pushcfunction(L, ProtectedSetField);
    lua_insert(L, -4);
    ProtectedCall(L, 3, 0);
    lua_settop(L, top);
}

// ----- value types and 64-bit integers --------------------------------------------------------

const char* ValueKindName(ValueKind kind) {
    switch (kind) {
    case ValueKind::Vector2:
        return "Vector2";
    case ValueKind::Vector3:
        return "Vector3";
    case ValueKind::Vector4:
        return "Vector4";
    case ValueKind::Quaternion:
        return "Quaternion";
    case ValueKind::Color:
        return "Color";
    }
    return "value";
}

namespace {
const char* const kVectorFields[] = {"x", "y", "z", "w"};
const char* const kColorFields[] = {"r", "g", "b", "a"};
const char* const* FieldsOf(ValueKind kind) {
    return kind == ValueKind::Color ? kColorFields : kVectorFields;
}
} // namespace

bool IsValueKind(lua_State* L, int idx, ValueKind kind) {
    if (lua_type(L, idx) != LUA_TTABLE || !lua_getmetatable(L, idx)) {
        return false;
    }
    StateCore* core = GetCore(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, core->valueMetatableRefs[static_cast<int>(kind)]);
    bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return same;
}

void PushValueTable(lua_State* L, ValueKind kind, const float* values, int count) {
    CheckStack(L, 3);
    StateCore* core = GetCore(L);
    lua_createtable(L, 0, count);
    const char* const* fields = FieldsOf(kind);
    for (int i = 0; i < count; ++i) {
        lua_pushnumber(L, values[i]);
        lua_setfield(L, -2, fields[i]);
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, core->valueMetatableRefs[static_cast<int>(kind)]);
    lua_setmetatable(L, -2);
}

void ReadValueTable(lua_State* L, int idx, ValueKind kind, float* values, int count) {
    CheckStack(L, 1);
    int abs = idx > 0 ? idx : lua_gettop(L) + idx + 1;
    const char* const* fields = FieldsOf(kind);
    for (int i = 0; i < count; ++i) {
        lua_getfield(L, abs, fields[i]);
        if (lua_type(L, -1) != LUA_TNUMBER) {
            lua_pop(L, 1);
            throw BadArgument{abs, ValueKindName(kind)};
        }
        values[i] = static_cast<float>(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
}

Int64Kind Int64KindAt(lua_State* L, int idx) {
    constexpr int kCdataType = 10; // LuaJIT's LUA_TCDATA
    if (lua_type(L, idx) != kCdataType) {
        return Int64Kind::None;
    }
    int abs = idx > 0 ? idx : lua_gettop(L) + idx + 1;
    StateCore* core = GetCore(L);
    CheckStack(L, 2);
    lua_rawgeti(L, LUA_REGISTRYINDEX, core->int64KindRef);
    lua_pushvalue(L, abs);
    lua_call(L, 1, 1);
    int kind = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return kind == 1 ? Int64Kind::Signed : kind == 2 ? Int64Kind::Unsigned : Int64Kind::None;
}

uint64_t Int64BitsAt(lua_State* L, int idx) {
    uint64_t bits = 0;
    // LuaJIT gives the cdata's payload address.
    std::memcpy(&bits, lua_topointer(L, idx), sizeof(bits));
    return bits;
}

void PushInt64Bits(lua_State* L, uint64_t bits, bool isUnsigned) {
    StateCore* core = GetCore(L);
    CheckStack(L, 4);
    lua_rawgeti(L, LUA_REGISTRYINDEX, core->int64MakeRef);
    uint32_t hi = static_cast<uint32_t>(bits >> 32);
    uint32_t lo = static_cast<uint32_t>(bits);
    lua_pushnumber(L, isUnsigned ? static_cast<double>(hi)
                                 : static_cast<double>(static_cast<int32_t>(hi)));
    lua_pushnumber(L, static_cast<double>(lo));
    lua_pushboolean(L, isUnsigned ? 1 : 0);
    lua_call(L, 3, 1);
}

// ----- the state ------------------------------------------------------------------------------

namespace {

int PrintToLog(lua_State* L) {
    int n = lua_gettop(L);
    std::string line;
    lua_getglobal(L, "tostring");
    for (int i = 1; i <= n; ++i) {
        lua_pushvalue(L, -1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        size_t size = 0;
        const char* s = lua_tolstring(L, -1, &size);
        if (i > 1) {
            line += '\t';
        }
        if (s != nullptr) {
            line.append(s, size);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    engine::Log::Info(line);
    return 0;
}

} // namespace

LuaState::LuaState(Bindings& bindings) : m_core(std::make_shared<StateCore>()) {
    lua_State* L = luaL_newstate();
    if (L == nullptr) {
        throw LuaException("Failed to open the script state: out of memory.", "");
    }
    m_core->main = L;
    m_core->self = m_core;
    AllocRelay& relay = m_core->relay;
    relay.core = m_core.get();
    relay.alloc = lua_getallocf(L, &relay.ud);
    lua_setallocf(L, RelayAlloc, &relay);
    luaL_openlibs(L);

    lua_pushcfunction(L, detail::TracebackHandler);
    m_core->tracebackRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushcfunction(L, PrintToLog);
    lua_setglobal(L, "print");

    if (luaL_loadbuffer(L, kRuntimeChunk, std::strlen(kRuntimeChunk), "=runtime") != 0) {
        std::string error = lua_tostring(L, -1);
        Close();
        throw LuaException("Failed to open the script state: " + error, "");
    }
    lua_pushcfunction(L, IsDestroyed);
    lua_pushcfunction(L, RewriteNil);
    lua_pushcfunction(L, ReportFinalizerError);
    ProtectedCall(L, 3, 9);
    m_core->int64KindRef = luaL_ref(L, LUA_REGISTRYINDEX);
    m_core->int64MakeRef = luaL_ref(L, LUA_REGISTRYINDEX);
    m_core->eventDeltaRef = luaL_ref(L, LUA_REGISTRYINDEX);
    m_core->eventProxyRef = luaL_ref(L, LUA_REGISTRYINDEX);
    for (int kind = 4; kind >= 0; --kind) {
        m_core->valueMetatableRefs[kind] = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    InstallBindings(L, bindings);
    // The host's calls from the top level find the traceback handler here (see PushCall).
    lua_settop(L, 0);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_core->tracebackRef);
}

LuaState::~LuaState() {
    Close();
}

void LuaState::Close() {
    CloseState(m_core);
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
    std::shared_ptr<StateCore> hold = std::move(core->closingHold);
    lua_State* L = core->closing;
    core->closing = nullptr;
    core->active = nullptr;
    lua_close(L);
    // Everything that names values of the closed state.
    core->classMetatables.clear();
    core->identity = {};
    core->freeSlots.clear();
    core->slotCount = 0;
    std::fill(std::begin(core->pushedTypes), std::end(core->pushedTypes), StateCore::PushedType{});
}

std::vector<LuaValue> LuaState::DoString(std::string_view code, std::string_view chunkName) {
    lua_State* L = m_core->main;
    if (L == nullptr) {
        throw LuaException("Failed to run a chunk: the script state is closed.", "");
    }
    // This state's owner may go during the call: only locals are used after it.
    StateCore* core = m_core.get();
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
    lua_insert(L, top + 1);
    detail::PendingCall call{core, top, true};
    detail::CallPushed(L, call, 0, LUA_MULTRET);
    return detail::PopResults(L, call);
}

void PushGlobalPath(lua_State* L, std::string_view dottedName) {
    CheckStack(L, 3);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    size_t start = 0;
    while (true) {
        size_t dot = dottedName.find('.', start);
        std::string_view part = dottedName.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (!lua_istable(L, -1) && !lua_isuserdata(L, -1)) {
            lua_pop(L, 1);
            lua_pushnil(L);
            return;
        }
        lua_pushlstring(L, part.data(), part.size());
        lua_gettable(L, -2);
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
    return TakeResult(L, top);
}

LuaTable LuaState::Globals() const {
    if (!m_core->IsOpen()) {
        return {};
    }
    lua_State* L = m_core->Current();
    CheckStack(L, 1);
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
        lua_gc(m_core->main, LUA_GCCOLLECT, 0);
    }
}

} // namespace script
