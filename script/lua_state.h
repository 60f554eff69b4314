#pragma once
// One LuaJIT state with the standard and LuaJIT libraries (ffi, bit, jit), the value types, the
// 64-bit integer helpers and a set of bindings. Closing it invalidates every handle.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/binding.h"
#include "script/lua_ref.h"

namespace script {

class LuaState {
public:
    // Opens a state and installs bindings (resolved first).
    explicit LuaState(Bindings& bindings = Bindings::Global());
    ~LuaState();
    LuaState(const LuaState&) = delete;
    LuaState& operator=(const LuaState&) = delete;

    bool IsOpen() const { return m_core->IsOpen(); }
    // The main thread; nullptr once closed.
    lua_State* L() const { return m_core->main; }
    const std::shared_ptr<StateCore>& Core() const { return m_core; }
    // Closes the state; every handle becomes invalid. Safe to call twice. Called from a script
    // frame of this state (a script destroying its runtime), the scripts run on until the
    // host's call into them returns, and the state closes then.
    void Close();

    // Runs source text; script errors throw LuaException. chunkName as for luaL_loadbuffer
    // ("@file.lua" reads as file.lua in messages).
    std::vector<LuaValue> DoString(std::string_view code, std::string_view chunkName = "=chunk");

    // Compiles source text (rewritten, as DoString does) without running it; a syntax error
    // throws LuaException.
    LuaFunction Load(std::string_view code, std::string_view chunkName);
    // Script errors that reached the host and stayed there (StateCore::scriptErrors).
    int ScriptErrorCount() const { return m_core->scriptErrors; }

    // Global lookup by dotted name ("RedDotManager.regist", "lang").
    LuaValue GetGlobal(std::string_view dottedName) const;
    LuaFunction GetFunction(std::string_view dottedName) const;
    LuaTable GetTable(std::string_view dottedName) const;
    // Writes through the globals' metatable, protected: a strict globals table may refuse.
    template <class T>
    void SetGlobal(std::string_view name, const T& value) {
        if (LuaTable globals = Globals()) {
            globals.Set(name, value);
        }
    }
    LuaTable Globals() const;

    void CollectGarbage();

private:
    std::shared_ptr<StateCore> m_core;
};

// Pushes the value at a dotted path from the globals (nil when a step is missing).
void PushGlobalPath(lua_State* L, std::string_view dottedName);

} // namespace script
