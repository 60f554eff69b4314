/*
 * Gives scripts three log calls that differ only in level; each takes one value of any kind, and
 * LogText turns it into text for the engine's log.
 */
#include <fmt/format.h>

#include "engine/log.h"
#include "script/bindings/engine_bindings.h"

namespace script {

namespace {

// What Debug.Log prints for a value.
std::string LogText(const LuaValue& value) {
    // Tables and functions are logged as the name of their kind, without their contents.
    switch (value.GetKind()) {
    case LuaValue::Kind::Nil:
        return "nil";
    case LuaValue::Kind::Boolean:
        return value.AsBoolean() ? "true" : "false";
    case LuaValue::Kind::Number:
        // Fourteen significant digits without trailing zeros: 3.0 prints as 3, and 0.1 + 0.2 as
        // 0.3.
        return fmt::format("{:.14g}", value.AsNumber());
    case LuaValue::Kind::String:
        return value.AsString();
    case LuaValue::Kind::Table:
        return "table";
    case LuaValue::Kind::Function:
        return "function";
    default:
        return "userdata";
    }
}

} // namespace

void BindEngineDebug(Bindings& bindings) {
    bindings.StaticClass("Debug")
        .StaticMethod("Log", [](LuaValue v) { engine::Log::Info(LogText(v)); }, {"message"})
        .StaticMethod("LogWarning", [](LuaValue v) { engine::Log::Warning(LogText(v)); },
                      {"message"})
        .StaticMethod("LogError", [](LuaValue v) { engine::Log::Error(LogText(v)); }, {"message"});
}

} // namespace script
