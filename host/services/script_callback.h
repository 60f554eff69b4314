#pragma once
// Calling a script function that a script handed to a service. A function whose script runtime
// has closed since (the game was reloaded meanwhile) is not called: the callback is dropped. A
// script error is logged, naming the callback, and goes no further: the service that delivered
// the result has no script to hand it to.

#include <string_view>

#include "engine/log.h"
#include "script/lua_ref.h"

namespace host {

template <class... A>
void CallScript(const script::LuaFunction& function, std::string_view what, const A&... args) {
    try {
        function.Call(args...);
    } catch (const script::LuaException& error) {
        engine::Log::Error("Failed to call {}: {}\n{}", what, error.Message(), error.Traceback());
    }
}

} // namespace host
