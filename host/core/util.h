#pragma once
// Directories of the application and the static helpers scripts call through `Util`.
//
//   package content directory   AppContentPath(): a URL prefix, read by web request only
//   persistent data directory   per-install, writable
//   data directory              DataPath(): persistent + "/StreamingAssets/" (ends with "/")
//   temporary cache directory   per-install cache

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

enum class Platform { Android, Ios, OsxEditor, WindowsEditor, Linux };

// "android", "ios", "osx-editor", "windows-editor", "linux"; nullopt for anything else.
std::optional<Platform> ParsePlatform(std::string_view name);
std::string_view PlatformName(Platform platform);

// The application's directories as the platform reports them.
struct AppPaths {
    Platform platform = Platform::Android;
    // The application data path: on Android the package file itself.
    std::string dataPath;
    std::string persistentDataPath;
    // The engine's streaming-assets folder (desktop players read content from it).
    std::string streamingAssetsPath;
    std::string temporaryCachePath;
};

struct Util {
    // Where the directories come from; set once by the program before anything reads a path.
    static void SetPaths(AppPaths paths);
    static const AppPaths& Paths();

    static std::string DataPath();
    static std::string AppContentPath();
    static std::string GetRelativePath();
    // The same, for given directories.
    static std::string DataPath(const AppPaths& paths);
    static std::string AppContentPath(const AppPaths& paths);
    static std::string GetRelativePath(const AppPaths& paths);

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
