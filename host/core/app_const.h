#pragma once
// Build constants and run-time settings of the host. Constants are fixed at build time; the
// statics are written by the launch and by scripts, on the main thread.

#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

struct AppConst {
    static constexpr bool DebugMode = false;
    static constexpr bool ExampleMode = false;
    static constexpr int32_t TimerInterval = 1;
    static constexpr int32_t GameFrameRate = 60;

    static constexpr const char* AppName = "TALLOWAY";
    static constexpr const char* LuaTempDir = "Lua/";
    static constexpr const char* LuaTempDir64 = "Lua64/";
    static constexpr const char* AppPrefix = "TALLOWAY_";
    static constexpr const char* ExtName = ".vantrok";
    static constexpr const char* AssetDir = "StreamingAssets";

    // The content server's base URL; the build sets it (VANTROK_WEB_URL).
    static const char* const WebUrl;
    // A local development server's version endpoint; scripts may read it, the host does not.
    static const char* const updateCheckUrl;

    static inline std::string UserId;
    static inline int32_t SocketPort = 0;
    static inline std::string SocketAddress;
    // The most memory the socket's received frames hold, queued or handed to the scripts and not
    // yet collected: the socket stops reading before it.
    static inline size_t SocketReceiveQueueBytes = size_t{8} << 20;
    static inline std::string channel = "gp";
    static inline std::string version;
    static inline std::string unzipOverFile = "unziped.txt";
    // Cap in bytes on a record or manifest read from the content server or the package
    // (appversion.json, version.manifest, zipNum.txt, switch files, the server notice).
    static inline int64_t MaxRecordBytes = 1 << 20;

    // The script framework's development folder under the application data path.
    static std::string FrameworkRoot();
};

// Build switches.
struct PackageConfig {
    static constexpr bool UpdateMode = true;
    static constexpr bool LuaByteMode = true;
    static constexpr bool LuaBundleMode = true;
    static constexpr bool SplitObb = true;

    static bool isBundleMode() { return true; }
};

// Settings of the script runtime, computed on first use from the application's directories.
struct LuaConst {
    static constexpr const char* osDir = "Android";
    static constexpr bool openLuaSocket = true;
    static constexpr bool openLuaDebugger = false;

    // Development folders inside FrameworkRoot().
    static const std::string& luaDir();
    static const std::string& toluaDir();
    // "{persistent data directory}/Android/Lua"
    static const std::string& luaResDir();
    // luaResDir() + "/mobdebug/"
    static const std::string& zbsDir();
};

} // namespace host
