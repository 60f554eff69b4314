/*
 * Supplies the two URL constants, whose values a build may override by defining their macros, and
 * the script folder paths, which the accessors hand out from one shared, lazily built set.
 */
#include "host/core/app_const.h"

#include <fmt/format.h>

#include "host/core/paths.h"

#ifndef VANTROK_WEB_URL
#define VANTROK_WEB_URL "https://content.talloway.example/ko"
#endif
#ifndef VANTROK_UPDATE_CHECK_URL
#define VANTROK_UPDATE_CHECK_URL "http://127.0.0.1/gm/index.php?p=front&c=Link&act=version"
#endif

namespace host {

const char* const AppConst::WebUrl = VANTROK_WEB_URL;
const char* const AppConst::updateCheckUrl = VANTROK_UPDATE_CHECK_URL;

std::string AppConst::FrameworkRoot() {
    return ApplicationPaths().dataPath + "/ScriptFramework";
}

namespace {

struct LuaDirs {
    std::string luaDir;
    std::string toluaDir;
    std::string luaResDir;
    std::string zbsDir;
};

const LuaDirs& Dirs() {
    // Filled once, by whichever accessor is called first, so the returned references stay valid
    // but later changes to the application paths are not picked up.
    static const LuaDirs dirs = [] {
        LuaDirs d;
        std::string root = AppConst::FrameworkRoot();
        d.luaDir = root + "/Lua";
        d.toluaDir = root + "/Binding/Lua";
        d.luaResDir =
            fmt::format("{0}/{1}/Lua", ApplicationPaths().persistentDataPath, LuaConst::osDir);
        // With persistent data under "/data/app" this gives "/data/app/Android/Lua/mobdebug/"; of
        // the four paths only this one ends in a slash.
        d.zbsDir = d.luaResDir + "/mobdebug/";
        return d;
    }();
    return dirs;
}

} // namespace

const std::string& LuaConst::luaDir() {
    return Dirs().luaDir;
}
const std::string& LuaConst::toluaDir() {
    return Dirs().toluaDir;
}
const std::string& LuaConst::luaResDir() {
    return Dirs().luaResDir;
}
const std::string& LuaConst::zbsDir() {
    return Dirs().zbsDir;
}

} // namespace host
