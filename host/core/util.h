#pragma once
// Directories of the application and the static helpers scripts call through `Util`.
//
//   package content directory   AppContentPath(): a URL prefix, read by web request only
//   persistent data directory   per-install, writable
//   data directory              DataPath(): persistent + "/StreamingAssets/" (ends with "/")
//   temporary cache directory   per-install cache

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/application.h"

namespace host {

// The platform profile the paths follow; the engine's application facts hold it.
using Platform = engine::PlatformProfile;

struct Util {
    // The running application's facts (the current engine's), for the branches on the platform.
    static const engine::ApplicationInfo& Paths();

    static std::string DataPath();
    static std::string AppContentPath();
    static std::string GetRelativePath();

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
    static int CheckRuntimeFile() { return 0; }
    static bool CheckEnvironment() { return true; }
    static void Log(std::string_view text);
    static void LogWarning(std::string_view text);
    static void LogError(std::string_view text);
};

} // namespace host
