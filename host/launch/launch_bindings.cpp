// The launch's script surface: GameManager's CheckExtractResource, OnResourceInited,
// UnzipWithPath, getServerNotify, initialize and m_languageDictionary, and the static members of
// DevelopModeController.

#include "host/launch/launch_bindings.h"

#include <optional>
#include <string>
#include <vector>

#include "host/launch/develop_mode_controller.h"
#include "host/launch/game_manager.h"
#include "host/launch/scene_loaders.h"
#include "host/services/test_fps_log.h"
#include "script/binding.h"

namespace script {

// The dictionary travels as a table of strings by key.
template <>
struct Converter<host::LanguageDictionary> {
    // Looks at the outer type only; a table with a non-string key or value passes here and is
    // refused by Get.
    static bool Is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TTABLE; }
    static host::LanguageDictionary Get(lua_State* L, int idx) {
        if (lua_type(L, idx) != LUA_TTABLE) {
            throw BadArgument{idx, Name()};
        }
        // A negative index counts from the top and would shift with the pushes below, so it is
        // made absolute first: with 5 values on the stack, -1 becomes 5.
        int abs = idx > 0 ? idx : lua_gettop(L) + idx + 1;
        host::LanguageDictionary out;
        CheckStack(L, 2);
        lua_pushnil(L);
        while (lua_next(L, abs) != 0) {
            // The types are tested before any conversion, because lua_tolstring would turn a
            // number key into a string in place and so confuse the next lua_next.
            if (lua_type(L, -2) != LUA_TSTRING || lua_type(L, -1) != LUA_TSTRING) {
                // Drops both key and value, so that the stack is back at its height on entry when
                // the exception leaves.
                lua_pop(L, 2);
                throw BadArgument{abs, Name()};
            }
            out.insert_or_assign(Converter<std::string>::Get(L, -2),
                                 Converter<std::string>::Get(L, -1));
            // Only the value goes; the key stays as the point from which lua_next continues, and
            // lua_next pops it itself at the end.
            lua_pop(L, 1);
        }
        return out;
    }
    // Leaves one new table on top of the stack. It is a copy, so changes a script makes to it do
    // not reach the map it came from.
    static void Push(lua_State* L, const host::LanguageDictionary& v) {
        CheckStack(L, 3);
        lua_createtable(L, 0, static_cast<int>(v.size()));
        for (const auto& [key, text] : v) {
            lua_pushlstring(L, key.data(), key.size());
            lua_pushlstring(L, text.data(), text.size());
            // With key and text pushed, the table sits at -3; the call pops both and leaves the
            // table on top for the next entry.
            lua_rawset(L, -3);
        }
    }
    static std::string Name() { return "table<string, string>"; }
};

} // namespace script

namespace host {

void BindLaunch(script::Bindings& bindings) {
    // Scene files create these by name.
    (void)DevelopModeController::StaticType();
    (void)LoadAsyncScene::StaticType();
    (void)ReloadGame::StaticType();
    (void)TestFpsLog::StaticType();

    bindings.Class<GameManager>("GameManager")
        .Base<engine::Behaviour>()
        .StaticProperty(
            "initialize", [] { return GameManager::initialize; },
            [](bool value) { GameManager::initialize = value; })
        .Field("m_languageDictionary", &GameManager::m_languageDictionary)
        .Method("CheckExtractResource", [](GameManager& self) { self.CheckExtractResource(); })
        .Method("OnResourceInited", [](GameManager& self) { self.OnResourceInited(); })
        // Bytes travel as strings; the unpacking runs as a routine of the manager and the call
        // returns at once.
        .Method("UnzipWithPath",
                [](GameManager& self, std::string path, std::string dstPath,
                   std::optional<std::string> ZipByte) {
                    // Stays empty when the script passes no ZipByte or an empty string; the
                    // unpacking then opens the file at path instead.
                    std::vector<uint8_t> bytes;
                    if (ZipByte) {
                        bytes.assign(ZipByte->begin(), ZipByte->end());
                    }
                    // The lambda may return long before the unpacking ends, so the strings and
                    // bytes are moved into the routine rather than left here as locals.
                    self.StartRoutine(
                        self.UnzipWithPath(std::move(path), std::move(dstPath), std::move(bytes)));
                },
                {"path", "dstPath", "ZipByte"})
        .Method("getServerNotify",
                [](GameManager& self, std::string url) { self.getServerNotify(url); }, {"url"});

    using D = DevelopModeController;
    bindings.Class<DevelopModeController>("DevelopModeController")
        .StaticMethod("updateBuildAppVersion", [] { D::updateBuildAppVersion(); })
        .StaticMethod("getDevelopModeInfo", [] { return D::getDevelopModeInfo(); })
        .StaticMethod("isDisableHotFix", [] { return D::isDisableHotFix(); })
        .StaticMethod("getBuildAppVersionEqualed", [] { return D::getBuildAppVersionEqualed(); })
        .StaticMethod("updateAppInfo",
                      [](std::string hotUpdateVersion) { D::updateAppInfo(hotUpdateVersion); },
                      {"hotUpdateVersion"});

    bindings.Class<TestFpsLog>("Cstolua.TestFpsLog").StaticMethod("getFps", [] {
        return TestFpsLog::getFps();
    });

    // This one goes the other way: the host calls the script function, with the notice as its one
    // string argument.
    bindings.HostCallsModule("net.NetWork", "serverNotify", {{"text", "string"}},
                             "the server notice fetched by GameManager.getServerNotify");
}

} // namespace host
