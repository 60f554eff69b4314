#include "host/core/util.h"

#include <array>
#include <chrono>
#include <cmath>

#include "engine/files/file_util.h"
#include "engine/files/hash.h"
#include "engine/log.h"

namespace host {
namespace {

AppPaths& CurrentPaths() {
    static AppPaths paths;
    return paths;
}

constexpr std::array<std::pair<Platform, std::string_view>, 5> kPlatformNames{{
    {Platform::Android, "android"},
    {Platform::Ios, "ios"},
    {Platform::OsxEditor, "osx-editor"},
    {Platform::WindowsEditor, "windows-editor"},
    {Platform::Linux, "linux"},
}};

bool IsEditor(Platform platform) {
    return platform == Platform::OsxEditor || platform == Platform::WindowsEditor;
}

bool IsMobile(Platform platform) {
    return platform == Platform::Android || platform == Platform::Ios;
}

} // namespace

std::optional<Platform> ParsePlatform(std::string_view name) {
    for (const auto& [platform, text] : kPlatformNames) {
        if (text == name) {
            return platform;
        }
    }
    return std::nullopt;
}

std::string_view PlatformName(Platform platform) {
    for (const auto& [p, text] : kPlatformNames) {
        if (p == platform) {
            return text;
        }
    }
    return "unknown";
}

void Util::SetPaths(AppPaths paths) {
    CurrentPaths() = std::move(paths);
}
const AppPaths& Util::Paths() {
    return CurrentPaths();
}

std::string Util::DataPath() {
    return DataPath(Paths());
}
std::string Util::AppContentPath() {
    return AppContentPath(Paths());
}
std::string Util::GetRelativePath() {
    return GetRelativePath(Paths());
}

std::string Util::DataPath(const AppPaths& paths) {
    if (paths.platform == Platform::OsxEditor) {
        // Development: beside the project's data folder, so editor runs keep their content apart.
        return engine::ParentPath(paths.dataPath) + "/StreamingAssets/";
    }
    return paths.persistentDataPath + "/StreamingAssets/";
}

std::string Util::AppContentPath(const AppPaths& paths) {
    switch (paths.platform) {
    case Platform::Android:
        return "jar:file://" + paths.dataPath + "!/assets/";
    case Platform::Ios:
        return paths.dataPath + "/Raw/";
    default:
        return paths.dataPath + "/StreamingAssets/";
    }
}

std::string Util::GetRelativePath(const AppPaths& paths) {
    if (IsEditor(paths.platform) || IsMobile(paths.platform)) {
        return "file:///" + DataPath(paths);
    }
    return "file://" + paths.streamingAssetsPath + "/";
}

float Util::Float(double value) {
    return static_cast<float>(std::round(value * 100.0) / 100.0);
}

std::string Util::Uid(std::string_view text) {
    auto pos = text.rfind('_');
    return std::string(pos == std::string_view::npos ? text : text.substr(pos + 1));
}

int64_t Util::GetTime() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string Util::md5(std::string_view text) {
    return engine::Md5Hex(text);
}

std::string Util::md5file(const std::string& path) {
    auto digest = engine::Md5FileHex(path);
    if (!digest) {
        engine::Log::Error("Failed to hash '{}': cannot read the file.", path);
        return {};
    }
    return *digest;
}

std::string Util::GetFileText(const std::string& path) {
    std::string error;
    auto text = engine::ReadFileText(path, &error);
    if (!text) {
        engine::Log::Error(error);
        return {};
    }
    return *text;
}

void Util::Log(std::string_view text) {
    engine::Log::Info(text);
}
void Util::LogWarning(std::string_view text) {
    engine::Log::Warning(text);
}
void Util::LogError(std::string_view text) {
    engine::Log::Error(text);
}

} // namespace host
