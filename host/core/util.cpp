/*
 * Collects stateless helpers: application paths chosen by platform, number and text conversion,
 * hashing, file reading and logging. The path functions read the current engine's facts on each
 * call, so their results follow the engine that is running. The file helpers report failure by
 * logging it and returning an empty string.
 */
#include "host/core/util.h"

#include <chrono>
#include <cmath>

#include "engine/core/engine.h"
#include "engine/files/file_util.h"
#include "engine/files/hash.h"
#include "engine/log.h"

namespace host {
namespace {

// Answers without an engine too, so that tools and tests can ask for paths.
const engine::ApplicationInfo& Info() {
    // Static because callers receive a reference to it.
    static const engine::ApplicationInfo idle;
    engine::Engine* current = engine::Engine::Current();
    return current != nullptr ? current->App() : idle;
}

} // namespace

const engine::ApplicationInfo& Util::Paths() {
    return Info();
}

std::string Util::DataPath() {
    const auto& app = Info();
    if (app.platform == Platform::OsxEditor) {
        // Development: beside the project's data folder, so editor runs keep their content apart.
        return engine::ParentPath(app.dataPath) + "/StreamingAssets/";
    }
    return app.persistentDataPath + "/StreamingAssets/";
}

std::string Util::AppContentPath() {
    const auto& app = Info();
    switch (app.platform) {
    case Platform::Android:
        // The path continues inside the package archive, after the "!".
        return "jar:file://" + app.dataPath + "!/assets/";
    case Platform::Ios:
        return app.dataPath + "/Raw/";
    default:
        return app.dataPath + "/StreamingAssets/";
    }
}

std::string Util::GetRelativePath() {
    const auto& app = Info();
    // On Linux the URL points at the streaming assets path, elsewhere at DataPath().
    bool desktopPlayer = app.platform == Platform::Linux;
    if (!desktopPlayer) {
        return "file:///" + DataPath();
    }
    return "file://" + engine::Application::streamingAssetsPath() + "/";
}

float Util::Float(double value) {
    // 3.14159 becomes 314.159, then 314, then 3.14. Halves round away from zero, so -0.125 gives
    // -0.13.
    return static_cast<float>(std::round(value * 100.0) / 100.0);
}

std::string Util::Uid(std::string_view text) {
    // "item_12_7" gives "7", "hero" gives "hero", and "item_" gives an empty string.
    auto pos = text.rfind('_');
    return std::string(pos == std::string_view::npos ? text : text.substr(pos + 1));
}

int64_t Util::GetTime() {
    using namespace std::chrono;
    // This is wall-clock time, which can jump when the system clock is set, so differences are not
    // reliable durations.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string Util::md5(std::string_view text) {
    return engine::Md5Hex(text);
}

std::string Util::md5file(const std::string& path) {
    auto digest = engine::Md5FileHex(path);
    // A readable empty file still has a digest, so an empty result means that reading failed.
    if (!digest) {
        engine::Log::Error("Failed to hash '{}': cannot read the file.", path);
        return {};
    }
    return *digest;
}

std::string Util::GetFileText(const std::string& path) {
    std::string error;
    auto text = engine::ReadFileText(path, &error);
    // An empty file also returns an empty string; only the log tells the two cases apart.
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
