#pragma once
// Script functions as the getters and setters of tweens. The tween holds the functions (its
// getter's and setter's captures are the record) and releases them when it is discarded.
//
// A getter's first result is converted to the tween's kind; a result of another kind, or a
// getter that is no longer held, throws, and the library then kills that tween alone and logs
// one line naming its id. A setter that is no longer held is skipped and the tween runs on.

#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "script/lua_ref.h"
#include "tween/tween.h"

namespace host {

namespace detail {

template <class T>
struct ScriptKind;
template <>
struct ScriptKind<float> {
    using Script = float;
    static constexpr const char* kName = "number";
    static float ToTween(float v) { return v; }
    static float ToScript(float v) { return v; }
};
template <>
struct ScriptKind<glm::vec2> {
    using Script = glm::vec2;
    static constexpr const char* kName = "Vector2";
    static glm::vec2 ToTween(glm::vec2 v) { return v; }
    static glm::vec2 ToScript(glm::vec2 v) { return v; }
};
template <>
struct ScriptKind<glm::vec3> {
    using Script = glm::vec3;
    static constexpr const char* kName = "Vector3";
    static glm::vec3 ToTween(glm::vec3 v) { return v; }
    static glm::vec3 ToScript(glm::vec3 v) { return v; }
};
// Colours: script Color values, glm::vec4 in the library.
template <>
struct ScriptKind<glm::vec4> {
    using Script = script::Color;
    static constexpr const char* kName = "Color";
    static glm::vec4 ToTween(script::Color c) { return {c.r, c.g, c.b, c.a}; }
    static script::Color ToScript(glm::vec4 v) { return {v.r, v.g, v.b, v.a}; }
};

std::string DescribeResult(const std::vector<script::LuaValue>& results);

} // namespace detail

template <class T>
tween::Getter<T> ScriptGetter(script::LuaFunction getter) {
    return [getter = std::move(getter)]() -> T {
        using Kind = detail::ScriptKind<T>;
        if (!getter) {
            throw std::runtime_error("its getter is no longer held");
        }
        std::vector<script::LuaValue> results = getter.CallResults();
        if (!results.empty()) {
            if (auto value = results[0].To<typename Kind::Script>()) {
                return Kind::ToTween(*value);
            }
        }
        throw std::runtime_error(fmt::format("the getter returned {}, not a {}",
                                             detail::DescribeResult(results), Kind::kName));
    };
}

template <class T>
tween::Setter<T> ScriptSetter(script::LuaFunction setter) {
    return [setter = std::move(setter)](const T& value) {
        setter.Call(detail::ScriptKind<T>::ToScript(value));
    };
}

} // namespace host
