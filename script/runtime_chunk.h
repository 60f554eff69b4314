#pragma once
// The Lua side every state opens with besides the value types: the event syntax (`obj.ev + f`),
// the 64-bit integer helpers, `string.__vantrok_isnil` (the nil comparison of rewritten chunks)
// with the rewrite for the chunks scripts compile themselves (loadstring, load), and script
// finalizers that log their errors instead of raising them.

#include "script/lua_api.h"

namespace script {

// Runs the runtime chunk in L and keeps its event metatables and 64-bit helpers in the core.
void InstallRuntime(lua_State* L, StateCore& core);

} // namespace script
