#pragma once
// `vantrok-host --dump-script-api FILE`: every exported class, member and signature as a Lua
// annotation file (the ---@class / ---@field / ---@param format editors read for completion).
// Parameters have no names in C++ signatures, so they are called arg1, arg2, ...

#include <string>

#include "engine/status.h"
#include "script/binding.h"

namespace script {

std::string ScriptApiText(Bindings& bindings);
engine::Status WriteScriptApi(Bindings& bindings, const std::string& path);

} // namespace script
