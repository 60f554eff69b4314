/*
 * Answers static queries about the application and screen by looking up the current engine on each
 * call, so nothing here caches a value across engines. Facts come from the engine's
 * ApplicationInfo, while frame rate, sleep timeout, opened URLs and quitting go to the engine
 * itself. Without an engine, reads give defaults, and most requests to change something are
 * dropped. The rest converts platform profiles and languages to and from text through fixed
 * tables, including the user's language from the locale variables.
 */
#include "engine/core/application.h"

#include <array>
#include <cstdlib>
#include <utility>

#include "engine/core/engine.h"
#include "engine/log.h"

namespace engine {
namespace {

// Used in both directions, by ToString and ParsePlatformProfile, so each profile and each name may
// appear only once. A new profile needs a row here and a larger array size.
constexpr std::array<std::pair<PlatformProfile, std::string_view>, 5> kProfiles{{
    {PlatformProfile::Android, "android"},
    {PlatformProfile::Ios, "ios"},
    {PlatformProfile::OsxEditor, "osx-editor"},
    {PlatformProfile::WindowsEditor, "windows-editor"},
    {PlatformProfile::Linux, "linux"},
}};

// Scripts compare with these strings, so changing one changes what they see. A new SystemLanguage
// value needs a row here, or ToString reports it as "Unknown".
constexpr std::array<std::pair<SystemLanguage, std::string_view>, 43> kLanguageNames{{
    {SystemLanguage::Afrikaans, "Afrikaans"},
    {SystemLanguage::Arabic, "Arabic"},
    {SystemLanguage::Basque, "Basque"},
    {SystemLanguage::Belarusian, "Belarusian"},
    {SystemLanguage::Bulgarian, "Bulgarian"},
    {SystemLanguage::Catalan, "Catalan"},
    {SystemLanguage::Chinese, "Chinese"},
    {SystemLanguage::ChineseSimplified, "ChineseSimplified"},
    {SystemLanguage::ChineseTraditional, "ChineseTraditional"},
    {SystemLanguage::Czech, "Czech"},
    {SystemLanguage::Danish, "Danish"},
    {SystemLanguage::Dutch, "Dutch"},
    {SystemLanguage::English, "English"},
    {SystemLanguage::Estonian, "Estonian"},
    {SystemLanguage::Faroese, "Faroese"},
    {SystemLanguage::Finnish, "Finnish"},
    {SystemLanguage::French, "French"},
    {SystemLanguage::German, "German"},
    {SystemLanguage::Greek, "Greek"},
    {SystemLanguage::Hebrew, "Hebrew"},
    {SystemLanguage::Hungarian, "Hungarian"},
    {SystemLanguage::Icelandic, "Icelandic"},
    {SystemLanguage::Indonesian, "Indonesian"},
    {SystemLanguage::Italian, "Italian"},
    {SystemLanguage::Japanese, "Japanese"},
    {SystemLanguage::Korean, "Korean"},
    {SystemLanguage::Latvian, "Latvian"},
    {SystemLanguage::Lithuanian, "Lithuanian"},
    {SystemLanguage::Norwegian, "Norwegian"},
    {SystemLanguage::Polish, "Polish"},
    {SystemLanguage::Portuguese, "Portuguese"},
    {SystemLanguage::Romanian, "Romanian"},
    {SystemLanguage::Russian, "Russian"},
    {SystemLanguage::SerboCroatian, "SerboCroatian"},
    {SystemLanguage::Slovak, "Slovak"},
    {SystemLanguage::Slovenian, "Slovenian"},
    {SystemLanguage::Spanish, "Spanish"},
    {SystemLanguage::Swedish, "Swedish"},
    {SystemLanguage::Thai, "Thai"},
    {SystemLanguage::Turkish, "Turkish"},
    {SystemLanguage::Ukrainian, "Ukrainian"},
    {SystemLanguage::Vietnamese, "Vietnamese"},
    {SystemLanguage::Unknown, "Unknown"},
}};

// ISO 639 codes (two letters, and the three-letter ones locales use where there are none).
constexpr std::array<std::pair<std::string_view, SystemLanguage>, 46> kLanguageCodes{{
    {"af", SystemLanguage::Afrikaans},     {"ar", SystemLanguage::Arabic},
    {"eu", SystemLanguage::Basque},        {"be", SystemLanguage::Belarusian},
    {"bg", SystemLanguage::Bulgarian},     {"ca", SystemLanguage::Catalan},
    {"zh", SystemLanguage::Chinese},       {"cs", SystemLanguage::Czech},
    {"da", SystemLanguage::Danish},        {"nl", SystemLanguage::Dutch},
    {"en", SystemLanguage::English},       {"et", SystemLanguage::Estonian},
    {"fo", SystemLanguage::Faroese},       {"fi", SystemLanguage::Finnish},
    {"fr", SystemLanguage::French},        {"de", SystemLanguage::German},
    {"el", SystemLanguage::Greek},         {"he", SystemLanguage::Hebrew},
    {"iw", SystemLanguage::Hebrew},        {"hu", SystemLanguage::Hungarian},
    {"is", SystemLanguage::Icelandic},     {"id", SystemLanguage::Indonesian},
    {"in", SystemLanguage::Indonesian},    {"it", SystemLanguage::Italian},
    {"ja", SystemLanguage::Japanese},      {"ko", SystemLanguage::Korean},
    {"lv", SystemLanguage::Latvian},       {"lt", SystemLanguage::Lithuanian},
    {"no", SystemLanguage::Norwegian},     {"nb", SystemLanguage::Norwegian},
    {"nn", SystemLanguage::Norwegian},     {"pl", SystemLanguage::Polish},
    {"pt", SystemLanguage::Portuguese},    {"ro", SystemLanguage::Romanian},
    {"ru", SystemLanguage::Russian},       {"sh", SystemLanguage::SerboCroatian},
    {"sr", SystemLanguage::SerboCroatian}, {"hr", SystemLanguage::SerboCroatian},
    {"sk", SystemLanguage::Slovak},        {"sl", SystemLanguage::Slovenian},
    {"es", SystemLanguage::Spanish},       {"sv", SystemLanguage::Swedish},
    {"th", SystemLanguage::Thai},          {"tr", SystemLanguage::Turkish},
    {"uk", SystemLanguage::Ukrainian},     {"vi", SystemLanguage::Vietnamese},
}};

// Returns a reference that can be written through, as SetResolution does. Without an engine it
// refers to one static default record, so a resolution set then stays visible to later calls until
// an engine is current.
ApplicationInfo& Info() {
    static ApplicationInfo idle;
    Engine* engine = Engine::Current();
    return engine != nullptr ? engine->App() : idle;
}

} // namespace

// The view points at a string literal and stays valid for the whole run. A value outside the
// table, such as one cast from an integer, gives "unknown", which ParsePlatformProfile does not
// accept back.
std::string_view ToString(PlatformProfile profile) {
    for (const auto& [value, name] : kProfiles) {
        if (value == profile) {
            return name;
        }
    }
    return "unknown";
}

// The match is exact and case-sensitive: "ios" gives Ios, while "iOS" and the empty text give
// nullopt.
std::optional<PlatformProfile> ParsePlatformProfile(std::string_view text) {
    for (const auto& [value, name] : kProfiles) {
        if (name == text) {
            return value;
        }
    }
    return std::nullopt;
}

std::string_view ToString(SystemLanguage language) {
    for (const auto& [value, name] : kLanguageNames) {
        if (value == language) {
            return name;
        }
    }
    return "Unknown";
}

// Strips the locale from its end towards its start and then looks up the language part, comparing
// case-sensitively. "zh_CN.UTF-8" loses ".UTF-8", splits into "zh" and "CN" and gives
// ChineseSimplified; "sr@latin" leaves "sr" and gives SerboCroatian.
SystemLanguage SystemLanguageFromLocale(std::string_view locale) {
    // language[_REGION][.codeset][@modifier]
    std::string_view modifier;
    // The modifier is saved before it is cut off because it may name the Chinese script, as in
    // "zh@Hant".
    if (size_t at = locale.find('@'); at != std::string_view::npos) {
        modifier = locale.substr(at + 1);
        locale = locale.substr(0, at);
    }
    // Without a dot, find returns npos and substr keeps the whole text, so no separate test is
    // needed. The same holds for the language below.
    locale = locale.substr(0, locale.find('.'));
    std::string_view language = locale.substr(0, locale.find_first_of("_-"));
    // The size test matters for a bare "en": substr(3) on a text of length 2 would throw. When a
    // separator is present, the + 1 skips it.
    std::string_view region =
        language.size() < locale.size() ? locale.substr(language.size() + 1) : std::string_view();
    // Chinese is settled before the table, whose single "zh" row cannot tell the scripts apart. A
    // bare "zh" or another region gives plain Chinese.
    if (language == "zh") {
        if (region == "CN" || region == "SG" || modifier == "Hans" || region == "Hans") {
            return SystemLanguage::ChineseSimplified;
        }
        if (region == "TW" || region == "HK" || region == "MO" || modifier == "Hant" ||
            region == "Hant") {
            return SystemLanguage::ChineseTraditional;
        }
        return SystemLanguage::Chinese;
    }
    // Several codes may lead to one language, so "iw" and "he" both give Hebrew. "C" and "POSIX"
    // match no row and fall through to Unknown.
    for (const auto& [code, value] : kLanguageCodes) {
        if (code == language) {
            return value;
        }
    }
    return SystemLanguage::Unknown;
}

// The order is the precedence POSIX gives these variables for messages. The first non-empty one
// decides even if it names no listed language: LC_ALL=C with LANG=de_DE.UTF-8 gives Unknown.
SystemLanguage DetectSystemLanguage() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        // An empty variable counts as unset, so LC_ALL="" with LANG=de_DE.UTF-8 gives German.
        if (value != nullptr && *value != '\0') {
            return SystemLanguageFromLocale(value);
        }
    }
    return SystemLanguage::Unknown;
}

PlatformProfile Application::platform() {
    return Info().platform;
}

// Linux is neither an editor nor a mobile profile, so code must not treat this and
// isMobilePlatform as opposites.
bool Application::isEditor() {
    PlatformProfile profile = platform();
    return profile == PlatformProfile::OsxEditor || profile == PlatformProfile::WindowsEditor;
}

bool Application::isMobilePlatform() {
    PlatformProfile profile = platform();
    return profile == PlatformProfile::Android || profile == PlatformProfile::Ios;
}

// This and the string getters below return references into the current ApplicationInfo, not
// copies. Copy the text if it has to outlive a change of engine.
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
SystemLanguage Application::systemLanguage() {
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

// 60 is only the answer without an engine; otherwise the engine's own setting is returned.
int Application::targetFrameRate() {
    Engine* engine = Engine::Current();
    return engine != nullptr ? engine->TargetFrameRate() : 60;
}

// The value is stored without a range check, and without an engine it is dropped, so the getter
// still says 60.
void Application::SetTargetFrameRate(int framesPerSecond) {
    if (Engine* engine = Engine::Current()) {
        engine->TargetFrameRate() = framesPerSecond;
    }
}

// The log line is written even without an engine, but the URL is recorded only when there is one.
void Application::OpenURL(const std::string& url) {
    Log::Info("Application.OpenURL: {}", url);
    if (Engine* engine = Engine::Current()) {
        engine->OpenedURLs().push_back(url);
    }
}

const std::vector<std::string>& Application::OpenedURLs() {
    // Static because the function returns a reference, which must stay valid after the call.
    static const std::vector<std::string> kNone;
    Engine* engine = Engine::Current();
    return engine != nullptr ? engine->OpenedURLs() : kNone;
}

// Only asks the engine to quit and then returns, so the caller's remaining code still runs.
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

// Takes the SleepTimeout constants as well as other numbers, all stored as given. Without an
// engine the call has no effect.
void Screen::SetSleepTimeout(int timeout) {
    if (Engine* engine = Engine::Current()) {
        engine->SleepTimeoutSetting() = timeout;
    }
}

// Changes only the recorded size that width() and height() report; dpi stays as it was.
void Screen::SetResolution(int width, int height) {
    Info().screenWidth = width;
    Info().screenHeight = height;
}

} // namespace engine
