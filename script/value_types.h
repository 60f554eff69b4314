#pragma once
// Value types that cross the script boundary by value: Vector2/3/4, Quaternion and Color. In
// scripts each is a plain table with its class metatable ({x=, y=, z=} or {r=, g=, b=, a=}), so
// fields read and write at table speed; the host copies them in and out.

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace script {

// Linear RGBA, components 0..1. A distinct type so overloads can tell it from a Vector4.
struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;
    bool operator==(const Color&) const = default;
};

enum class ValueKind { Vector2, Vector3, Vector4, Quaternion, Color };

} // namespace script
