#pragma once
// Value types that cross the script boundary by value: Vector2/3/4, Quaternion and Color. In
// scripts each is a plain table with its class metatable ({x=, y=, z=} or {r=, g=, b=, a=}), so
// fields read and write at table speed; the host copies them in and out.

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "script/lua_api.h"

namespace script {

// The value types as Lua annotations (---@class ...), for the API dump; kept beside the chunk
// that defines them.
const char* ValueTypeAnnotations();

// Linear RGBA, components 0..1. A distinct type so overloads can tell it from a Vector4.
struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;
    bool operator==(const Color&) const = default;
};

enum class ValueKind { Vector2, Vector3, Vector4, Quaternion, Color };

// Defines the classes as globals, with their operators and constants, and keeps their metatables
// in the core; every state does this once, as it opens.
void InstallValueTypes(lua_State* L, StateCore& core);

// True when the value at idx is a table with the class metatable of kind.
bool IsValueKind(lua_State* L, int idx, ValueKind kind);
// Pushes a new table of the kind with count components (x, y, z, w or r, g, b, a).
void PushValueTable(lua_State* L, ValueKind kind, const float* values, int count);
// Reads count components of the table at idx; a missing or non-number one is a BadArgument.
void ReadValueTable(lua_State* L, int idx, ValueKind kind, float* values, int count);
const char* ValueKindName(ValueKind kind);

} // namespace script
