/*
 * Runs the script runtime as an engine component. The constructor creates the runtime and tells
 * the observers; InitStart or RunFile then sets m_running, and the per-frame hooks forward to the
 * runtime while that flag is set and the state is open. Script errors in those hooks stop at
 * Guarded, whereas errors from InitStart and RunFile reach the caller and leave m_running as it
 * was.
 */
#include "host/scripthost/lua_manager.h"

#include "engine/core/application.h"
#include "engine/core/handle.h"
#include "engine/core/time.h"
#include "engine/files/file_util.h"
#include "engine/log.h"
#include "host/core/app_const.h"
#include "host/core/manager_name.h"
#include "host/scripthost/util.h"

namespace host {

VANTROK_REGISTER_TYPE(LuaManager) {}

// The state opens on the bindings as they stand: start-up binds every host class first.
namespace {
std::vector<LuaManager::RuntimeObserver>& Observers() {
    static std::vector<LuaManager::RuntimeObserver> observers;
    return observers;
}
void Tell(LuaManager& manager, bool open) {
    // Walks a copy, so an observer may register another one during the call without invalidating
    // the loop; the newcomer hears later events only.
    for (const auto& observer : std::vector(Observers())) {
        observer(manager, open);
    }
}
} // namespace

// An observer has to be registered before a manager is created to hear it open, since nothing is
// replayed for a runtime that is already open.
void LuaManager::ObserveRuntime(RuntimeObserver observer) {
    Observers().push_back(std::move(observer));
}

LuaManager::LuaManager() {
    m_runtime = std::make_unique<script::LuaManager>(script::Bindings::Global());
    Tell(*this, true);
}

LuaManager::~LuaManager() = default;

void LuaManager::InitStart() {
    script::ScriptPaths paths;
    paths.persistentDataPath = engine::Application::persistentDataPath();
    paths.applicationDataPath = engine::Application::dataPath();
    paths.dataPath = Util::DataPath();
    paths.scriptBundles = PackageConfig::LuaBundleMode;
    engine::Ref<LuaManager> alive(this); // the scripts may destroy this manager at once
    m_runtime->InitStart(paths);
    if (alive) {
        m_running = true;
    }
}

void LuaManager::Close() {
    m_running = false;
    // Read before closing, so that the close in OnDestroy after an explicit Close does not tell
    // the observers twice.
    const bool wasOpen = m_runtime->IsOpen();
    m_runtime->Close();
    if (wasOpen) {
        Tell(*this, false);
    }
}

void LuaManager::RunFile(const std::string& path, const std::vector<std::string>& args) {
    auto text = engine::ReadFileText(path);
    if (!text) {
        throw script::LuaException(text.error(), "");
    }
    engine::Ref<LuaManager> alive(this);
    script::LuaState& state = m_runtime->State();
    script::LuaFunction chunk = state.Load(*text, "@" + path);
    // The arguments arrive as one list, but the chunk expects them spread out: the wrapper turns
    // {"a", "b"} into two separate `...` values.
    script::LuaFunction withArgs =
        state.DoString("return function(f, args) return f(unpack(args)) end", "=run")
            .at(0)
            .AsFunction();
    withArgs.Call(chunk, args);
    if (alive) {
        m_running = true;
    }
}

template <typename F>
void LuaManager::Guarded(const char* hook, F&& run) {
    engine::Ref<LuaManager> alive(this);
    try {
        run();
    } catch (const script::LuaException& error) {
        engine::Log::Error("Lua {}: {}\n{}", hook, error.Message(), error.Traceback());
        // The script may have destroyed the manager before it threw, so the member is touched only
        // while alive holds.
        if (alive && m_firstError.empty()) {
            m_firstError = error.Message() + "\n" + error.Traceback();
        }
    }
}

void LuaManager::Update() {
    if (m_running && IsOpen()) {
        Guarded("Update", [&] {
            m_runtime->Update(engine::Time::deltaTime(), engine::Time::unscaledDeltaTime());
        });
    }
}

void LuaManager::LateUpdate() {
    if (m_running && IsOpen()) {
        Guarded("LateUpdate", [&] { m_runtime->LateUpdate(); });
    }
}

void LuaManager::FixedUpdate() {
    if (m_running && IsOpen()) {
        Guarded("FixedUpdate", [&] { m_runtime->FixedUpdate(engine::Time::fixedDeltaTime()); });
    }
}

void LuaManager::OnDestroy() {
    Close();
}

// Base's accessor lives beside the manager it returns.
LuaManager* Base::LuaManager() {
    return Cached(m_LuaMgr, ManagerName::Lua);
}

} // namespace host
