/*
 * Gives scripts their vector, quaternion and colour classes and carries such values between Lua
 * tables and C++ float arrays. InstallValueTypes runs an embedded Lua chunk that defines the
 * classes as globals, and keeps the metatables it returns as registry references in StateCore.
 * PushValueTable attaches those metatables to new tables and IsValueKind compares against them, so
 * both need the installation done first. ReadValueTable goes by field names alone.
 * ValueTypeAnnotations stands apart from any state: it assembles the text that describes the same
 * classes to editors.
 */
#include "script/value_types.h"

#include <cstring>
#include <string>

namespace script {

namespace {

// The classes, their operators and constants; returns their metatables in ValueKind order.
constexpr const char* kValueTypesChunk = R"lua(
local setmetatable, getmetatable, type = setmetatable, getmetatable, type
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

return V2, V3, V4, Q, C
)lua";

// Every function and constant of the chunk above, in the annotation language.
constexpr const char* kValueTypeAnnotations = R"lua(
---@class Vector2 A value: the host copies it in and out.
---@field x number
---@field y number
---@field zero Vector2 a fresh value on every read, as every constant
---@field one Vector2
---@field up Vector2
---@field down Vector2
---@field left Vector2
---@field right Vector2
---@operator add(Vector2): Vector2
---@operator sub(Vector2): Vector2
---@operator unm: Vector2
---@operator mul(number|Vector2): Vector2
---@operator div(number): Vector2
---@overload fun(x?: number, y?: number): Vector2
Vector2 = {}
---@param x? number
---@param y? number
---@return Vector2
function Vector2.New(x, y) end

---@class Vector3 A value: the host copies it in and out.
---@field x number
---@field y number
---@field z number
---@field zero Vector3 a fresh value on every read, as every constant
---@field one Vector3
---@field up Vector3
---@field down Vector3
---@field left Vector3
---@field right Vector3
---@field forward Vector3
---@field back Vector3
---@operator add(Vector3): Vector3
---@operator sub(Vector3): Vector3
---@operator unm: Vector3
---@operator mul(number|Vector3): Vector3
---@operator div(number): Vector3
---@overload fun(x?: number, y?: number, z?: number): Vector3
Vector3 = {}
---@param x? number
---@param y? number
---@param z? number
---@return Vector3
function Vector3.New(x, y, z) end
---@param a Vector3
---@param b Vector3
---@return Vector3
function Vector3.Cross(a, b) end

---@class Vector4 A value: the host copies it in and out.
---@field x number
---@field y number
---@field z number
---@field w number
---@field zero Vector4 a fresh value on every read, as every constant
---@field one Vector4
---@operator add(Vector4): Vector4
---@operator sub(Vector4): Vector4
---@operator unm: Vector4
---@operator mul(number|Vector4): Vector4
---@operator div(number): Vector4
---@overload fun(x?: number, y?: number, z?: number, w?: number): Vector4
Vector4 = {}
---@param x? number
---@param y? number
---@param z? number
---@param w? number
---@return Vector4
function Vector4.New(x, y, z, w) end

---@class Color A value: the host copies it in and out.
---@field r number
---@field g number
---@field b number
---@field a number
---@field white Color a fresh value on every read, as every constant
---@field black Color
---@field red Color
---@field green Color
---@field blue Color
---@field clear Color
---@field yellow Color
---@field gray Color
---@operator add(Color): Color
---@operator sub(Color): Color
---@operator unm: Color
---@operator mul(number|Color): Color
---@operator div(number): Color
---@overload fun(r?: number, g?: number, b?: number, a?: number): Color
Color = {}
---@param r? number
---@param g? number
---@param b? number
---@param a? number 1 when left out
---@return Color
function Color.New(r, g, b, a) end

---@class Quaternion A value: the host copies it in and out.
---@field x number
---@field y number
---@field z number
---@field w number
---@field identity Quaternion a fresh value on every read
---@operator mul(Quaternion): Quaternion
---@operator mul(Vector3): Vector3
---@overload fun(x?: number, y?: number, z?: number, w?: number): Quaternion
Quaternion = {}
---@param x? number
---@param y? number
---@param z? number
---@param w? number 1 when left out
---@return Quaternion
function Quaternion.New(x, y, z, w) end
---Rotation by Euler angles in degrees: Z, then X, then Y.
---@param x number|Vector3
---@param y? number
---@param z? number
---@return Quaternion
function Quaternion.Euler(x, y, z) end
---@param a Quaternion
---@param b Quaternion
---@return number
function Quaternion.Dot(a, b) end
---@param a Quaternion
---@param b Quaternion
---@return number degrees
function Quaternion.Angle(a, b) end
)lua";

// The functions every vector kind and Color share.
constexpr const char* kSharedOps = R"lua(
---@param a {0}
---@param b {0}
---@return number
function {0}.Dot(a, b) end
---@param a {0}
---@return number
function {0}.Magnitude(a) end
---@param a {0}
---@return number
function {0}.SqrMagnitude(a) end
---@param a {0}
---@return {0}
function {0}.Normalize(a) end
---@param a {0}
---@param b {0}
---@return number
function {0}.Distance(a, b) end
---@param a {0}
---@param b {0}
---@param t number from 0 to 1
---@return {0}
function {0}.Lerp(a, b, t) end
---@param a {0}
---@return {0}
function {0}.Clone(a) end
)lua";

// Position i names the i-th float of a value. Vector2 uses the first two names, Vector3 three,
// Vector4 and Quaternion all four; they must match the field lists in the Lua chunk.
const char* const kVectorFields[] = {"x", "y", "z", "w"};
const char* const kColorFields[] = {"r", "g", "b", "a"};
const char* const* FieldsOf(ValueKind kind) {
    // Only Color has names of its own; Quaternion shares x, y, z, w with Vector4. Both arrays hold
    // four names, so a count above 4 would read past the end.
    return kind == ValueKind::Color ? kColorFields : kVectorFields;
}

} // namespace

const char* ValueTypeAnnotations() {
    // Built on the first call and not changed afterwards, so the returned pointer stays valid for
    // later callers, who must not free it.
    static const std::string text = [] {
        // The class declarations have to come first: the shared part holds lines such as "function
        // Vector2.Dot(a, b) end", which, when the text is loaded as Lua, need the table from
        // "Vector2 = {}" to exist.
        std::string out = kValueTypeAnnotations;
        // These are the kinds the chunk passes to vectorOps. Quaternion is not among them: it has
        // no Lerp or Normalize, and its Dot is declared with its class. A kind newly given to
        // vectorOps belongs in this list too.
        for (const char* kind : {"Vector2", "Vector3", "Vector4", "Color"}) {
            std::string ops = kSharedOps;
            // Resuming at the replaced spot instead of the start avoids rescanning the text; it
            // ends because no kind name contains the placeholder itself. The 3 below is the
            // placeholder's length, so "function {0}.Dot" becomes "function Color.Dot".
            for (size_t at = ops.find("{0}"); at != std::string::npos; at = ops.find("{0}", at)) {
                ops.replace(at, 3, kind);
            }
            out += ops;
        }
        return out;
    }();
    return text.c_str();
}

const char* ValueKindName(ValueKind kind) {
    // The names equal the globals the Lua chunk creates, so a script error mentions the type as
    // the script writes it. Without a default label, compilers can warn when a new enumerator is
    // not handled here.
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
    // Reached only for a number cast to ValueKind that matches no enumerator.
    return "value";
}

// Tests for the exact metatable, not for fields: Vector4 and Quaternion have the same fields and
// differ only in this. A plain table {x = 1, y = 2} is therefore no Vector2 here, and neither is
// the global Vector2 itself, whose metatable is a different one. The stack is left as it was
// found.
bool IsValueKind(lua_State* L, int idx, ValueKind kind) {
    // lua_getmetatable pushes nothing when it returns 0, so this early return has nothing to pop.
    // The type test comes first because strings can have a metatable as well.
    if (lua_type(L, idx) != LUA_TTABLE || !lua_getmetatable(L, idx)) {
        return false;
    }
    StateCore* core = GetCore(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, core->valueMetatableRefs[static_cast<int>(kind)]);
    // Raw comparison asks whether both are the same table and runs no metamethod. Neither lookup
    // above uses idx after a push, so a negative idx is fine.
    bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return same;
}

// Leaves one new table on the stack. The caller must pass the count that fits the kind: the
// defaults of the Lua constructors do not apply here, so a Vector3 pushed with count 2 would have
// a nil z and fail in its first addition.
void PushValueTable(lua_State* L, ValueKind kind, const float* values, int count) {
    // Lua does not grow its stack for C code on its own. At most two slots are in use at a time:
    // the table, and above it a number or the metatable.
    CheckStack(L, 3);
    StateCore* core = GetCore(L);
    // The fields have string keys, so room is reserved in the hash part and none in the array
    // part.
    lua_createtable(L, 0, count);
    const char* const* fields = FieldsOf(kind);
    for (int i = 0; i < count; ++i) {
        // Widening a float shows its rounding: 0.1f arrives in Lua as about 0.1000000015. The
        // classes' __eq allows a difference of 1e-5 per field, so it still equals a value made in
        // Lua from 0.1.
        lua_pushnumber(L, values[i]);
        lua_setfield(L, -2, fields[i]);
    }
    // The metatable is its own __index, so this one step gives the table both operators and
    // methods: (3, 4) pushed as Vector2 answers v:Magnitude() with 5.
    lua_rawgeti(L, LUA_REGISTRYINDEX, core->valueMetatableRefs[static_cast<int>(kind)]);
    lua_setmetatable(L, -2);
}

// Needs a table at idx, but does not look at its metatable, so a plain {x = 1, y = 2} reads as a
// Vector2. Where the exact kind matters, call IsValueKind first. Extra fields are ignored.
void ReadValueTable(lua_State* L, int idx, ValueKind kind, float* values, int count) {
    CheckStack(L, 1);
    // Turns a negative index into an absolute one, so that BadArgument carries a real stack
    // position: with five values on the stack, -2 becomes 5 - 2 + 1 = 4. Pseudo-indices such as
    // LUA_REGISTRYINDEX do not survive this and must not be passed.
    int abs = idx > 0 ? idx : lua_gettop(L) + idx + 1;
    const char* const* fields = FieldsOf(kind);
    for (int i = 0; i < count; ++i) {
        lua_getfield(L, abs, fields[i]);
        // Tests the type itself because lua_isnumber would also accept a numeric string such as
        // "1". A missing field arrives here as nil and is refused too.
        if (lua_type(L, -1) != LUA_TNUMBER) {
            // Popped before the throw to keep the stack balanced. The fields read so far are
            // already in values: when z is missing, x and y have been overwritten, so the array is
            // not to be used after a failure.
            lua_pop(L, 1);
            throw BadArgument{abs, ValueKindName(kind)};
        }
        values[i] = static_cast<float>(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
}

// The base, math, string and table libraries must be open before this runs: the chunk captures
// functions such as setmetatable and math.sqrt in locals as soon as it starts. It also sets the
// globals Vector2, Vector3, Vector4, Quaternion and Color, replacing whatever had those names.
void InstallValueTypes(lua_State* L, StateCore& core) {
    // The "=" makes Lua show the chunk name as it stands, so errors from these classes begin with
    // "runtime:" and a line number counted within the embedded text.
    if (luaL_loadbuffer(L, kValueTypesChunk, std::strlen(kValueTypesChunk), "=runtime") != 0) {
        // Copied before the pop, since Lua may collect the string once it is off the stack.
        std::string error = lua_tostring(L, -1);
        lua_pop(L, 1);
        throw LuaException("Failed to open the script state: " + error, "");
    }
    // The chunk takes no arguments and returns five metatables, which the loop below expects on
    // the stack. A class added to the chunk changes the 5 here, the 4 below and the size needed
    // for the reference array.
    ProtectedCall(L, 0, 5);
    // Counts down because luaL_ref takes the top value, and the last one returned is on top: Color
    // goes to index 4, then Quaternion to 3, down to Vector2 at 0. The chunk's return order must
    // therefore match the values of ValueKind.
    for (int kind = 4; kind >= 0; --kind) {
        // The reference keeps the metatable alive and independent of the globals: a script that
        // overwrites Vector3 does not change what PushValueTable attaches or IsValueKind accepts.
        core.valueMetatableRefs[kind] = luaL_ref(L, LUA_REGISTRYINDEX);
    }
}

} // namespace script
