#pragma once
// The named manager "LuaManager": the script runtime as a component of "GameManager". Creating it
// opens the state with every bound host class (host/host_bindings.h); InitStart starts the scripts
// and from then on the component drives their per-frame loop. Destroying it closes the state.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/base.h"
#include "script/lua_manager.h"

namespace host {

class LuaManager : public Manager {
    VANTROK_OBJECT(LuaManager, Manager)
    LuaManager();
    ~LuaManager() override;

    // Search paths from the application's directories, the script bundles, "Main.lua" and
    // Main(). Script errors throw script::LuaException.
    void InitStart();
    // Calls a global script function by dotted name and returns all its results; throws
    // script::LuaException (a missing function too).
    template <class... A>
    std::vector<script::LuaValue> CallFunction(std::string_view name, const A&... args) {
        return m_runtime->CallFunction(name, args...);
    }
    // Runs a Lua file in the state (errors throw script::LuaException) and starts driving the
    // scripts' per-frame loop, as InitStart does, without the search paths and "Main.lua". The
    // chunk gets args as its `...`.
    void RunFile(const std::string& path, const std::vector<std::string>& args = {});
    // The first script error the per-frame loop met; empty while there is none.
    const std::string& FirstError() const { return m_firstError; }

    // Told when a manager opens its runtime (open true, at creation) and when it closes it: the
    // classes that look up global script functions themselves keep the runtime that way.
    using RuntimeObserver = std::function<void(LuaManager& manager, bool open)>;
    static void ObserveRuntime(RuntimeObserver observer);

    // Closes the state; every handle becomes invalid. Safe to call twice.
    void Close();
    bool IsOpen() const { return m_runtime && m_runtime->IsOpen(); }
    script::LuaManager& Runtime() { return *m_runtime; }

    // The scripts' per-frame loop, once InitStart has run. Script errors are logged.
    void Update() override;
    void LateUpdate() override;
    void FixedUpdate() override;
    void OnDestroy() override;

private:
    template <typename F>
    void Guarded(const char* hook, F&& run);

    std::unique_ptr<script::LuaManager> m_runtime;
    bool m_running = false;
    std::string m_firstError;
};

} // namespace host
