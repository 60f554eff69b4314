#pragma once
// The static helpers scripts call through `Util`; its directories are those of host/core/paths.h.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "host/core/facade.h"
#include "host/core/manager_name.h"
#include "host/core/paths.h"
#include "host/scripthost/lua_manager.h"

namespace host {

struct Util {
    // The running application's facts (the current engine's), for the branches on the platform.
    static const engine::ApplicationInfo& Paths();

    static std::string DataPath();
    static std::string AppContentPath();
    static std::string GetRelativePath();

    // The fraction cut off; throws std::out_of_range for a value no 32-bit integer holds.
    static int32_t Int(double value);
    // Rounded to 2 decimal places.
    static float Float(double value);
    // The part after the last "_" (the whole text when there is none).
    static std::string Uid(std::string_view text);
    // Milliseconds since 1970-01-01 00:00 UTC.
    static int64_t GetTime();
    static std::string md5(std::string_view text);
    // Empty when the file cannot be read (the reason is logged).
    static std::string md5file(const std::string& path);
    // Empty when the file cannot be read (the reason is logged).
    static std::string GetFileText(const std::string& path);
    // A random value in [min, max) for integers (min when the range is empty), [min, max] for
    // floats.
    static int Random(int min, int max);
    static float Random(float min, float max);
    // The object at `path` below `parent` (Transform::Find paths), or null.
    static engine::GameObject* Child(engine::GameObject* parent, std::string_view path);
    // The object at `path` below `object`'s parent (a root: among the scene's roots), or null.
    static engine::GameObject* Peer(engine::GameObject* object, std::string_view path);
    // Destroys every child's scene object.
    static void ClearChild(engine::Transform* transform);
    // Script garbage, then engine assets nothing references.
    static void ClearMemory();
    static bool NetAvailable();
    static bool IsWifi();
    // Global script function "module.function"; empty without the "LuaManager". Throws
    // script::LuaException when the script fails.
    template <class... A>
    static std::vector<script::LuaValue> CallMethod(const std::string& module,
                                                    const std::string& function, const A&... args);
    static void QuitGame();
    static int CheckRuntimeFile() { return 0; }
    static bool CheckEnvironment() { return true; }
    static void Log(std::string_view text);
    static void LogWarning(std::string_view text);
    static void LogError(std::string_view text);
};

template <class... A>
std::vector<script::LuaValue> Util::CallMethod(const std::string& module,
                                               const std::string& function, const A&... args) {
    auto* lua = AppFacade::Instance().GetManager<LuaManager>(ManagerName::Lua);
    if (lua == nullptr) {
        return {};
    }
    return lua->CallFunction(module + "." + function, args...);
}

} // namespace host
