#include "engine/core/application.h"

#include <array>
#include <utility>

#include "engine/core/engine.h"
#include "engine/log.h"

namespace engine {
namespace {

constexpr std::array<std::pair<PlatformProfile, std::string_view>, 5> kProfiles{{
    {PlatformProfile::Android, "android"},
    {PlatformProfile::Ios, "ios"},
    {PlatformProfile::OsxEditor, "osx-editor"},
    {PlatformProfile::WindowsEditor, "windows-editor"},
    {PlatformProfile::Linux, "linux"},
}};

ApplicationInfo& Info() {
    static ApplicationInfo idle;
    Engine* engine = Engine::Current();
    return engine != nullptr ? engine->App() : idle;
}

} // namespace

std::string_view ToString(PlatformProfile profile) {
    for (const auto& [value, name] : kProfiles) {
        if (value == profile) {
            return name;
        }
    }
    return "unknown";
}

std::optional<PlatformProfile> ParsePlatformProfile(std::string_view text) {
    for (const auto& [value, name] : kProfiles) {
        if (name == text) {
            return value;
        }
    }
    return std::nullopt;
}

PlatformProfile Application::platform() {
    return Info().platform;
}

bool Application::isEditor() {
    PlatformProfile profile = platform();
    return profile == PlatformProfile::OsxEditor || profile == PlatformProfile::WindowsEditor;
}

bool Application::isMobilePlatform() {
    PlatformProfile profile = platform();
    return profile == PlatformProfile::Android || profile == PlatformProfile::Ios;
}

const std::string& Application::identifier() {
    return Info().identifier;
}
const std::string& Application::version() {
    return Info().version;
}
const std::string& Application::dataPath() {
    return Info().dataPath;
}
const std::string& Application::persistentDataPath() {
    return Info().persistentDataPath;
}
const std::string& Application::temporaryCachePath() {
    return Info().temporaryCachePath;
}
const std::string& Application::systemLanguage() {
    return Info().systemLanguage;
}
int Application::systemMemorySize() {
    return Info().systemMemorySize;
}

std::string Application::streamingAssetsPath() {
    const ApplicationInfo& info = Info();
    if (info.platform == PlatformProfile::Android) {
        return "jar:file://" + info.dataPath + "!/assets";
    }
    return info.dataPath + "/StreamingAssets";
}

int Application::targetFrameRate() {
    Engine* engine = Engine::Current();
    return engine != nullptr ? engine->TargetFrameRate() : 60;
}

void Application::SetTargetFrameRate(int framesPerSecond) {
    if (Engine* engine = Engine::Current()) {
        engine->TargetFrameRate() = framesPerSecond;
    }
}

void Application::OpenURL(const std::string& url) {
    Log::Info("Application.OpenURL: {}", url);
    if (Engine* engine = Engine::Current()) {
        engine->OpenedURLs().push_back(url);
    }
}

const std::vector<std::string>& Application::OpenedURLs() {
    static const std::vector<std::string> kNone;
    Engine* engine = Engine::Current();
    return engine != nullptr ? engine->OpenedURLs() : kNone;
}

void Application::Quit() {
    if (Engine* engine = Engine::Current()) {
        engine->RequestQuit();
    }
}

int Screen::width() {
    return Info().screenWidth;
}
int Screen::height() {
    return Info().screenHeight;
}
float Screen::dpi() {
    return Info().screenDpi;
}

int Screen::sleepTimeout() {
    Engine* engine = Engine::Current();
    return engine != nullptr ? engine->SleepTimeoutSetting() : SleepTimeout::SystemSetting;
}

void Screen::SetSleepTimeout(int timeout) {
    if (Engine* engine = Engine::Current()) {
        engine->SleepTimeoutSetting() = timeout;
    }
}

void Screen::SetResolution(int width, int height) {
    Info().screenWidth = width;
    Info().screenHeight = height;
}

} // namespace engine
