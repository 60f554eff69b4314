#pragma once
// `vantrok-host --dump-script-api FILE`: the whole script API as a Lua annotation file (the
// ---@class / ---@field / ---@param format that annotation-aware editors read): every bound class
// and enumeration with its members, parameters by name and in the editor's types, the value
// types, the routines (coroutine.start and the rest), the event operators (ScriptEvent) and the
// functions the host calls that the scripts define (Main, Update, module functions). Each member
// is declared once; overloads are ---@overload lines. The file is also plain Lua: loaded, it
// defines a table per class and a function per method, with the parameters' names.

#include <string>

#include "engine/status.h"
#include "script/binding.h"

namespace script {

std::string ScriptApiText(Bindings& bindings);
engine::Status WriteScriptApi(Bindings& bindings, const std::string& path);

// The script-side type name of ours in the annotation language ("integer64" ->
// "integer|ffi.cdata*", "event" -> "ScriptEvent", "string?" -> "string|nil").
std::string AnnotationType(std::string name);

} // namespace script
