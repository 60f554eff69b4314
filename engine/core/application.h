#pragma once
// Facts about the running application and its screen, read through the current engine. On this
// machine they come from the command line and the package; on a device, from the platform.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class PlatformProfile { Android, Ios, OsxEditor, WindowsEditor, Linux };

std::string_view ToString(PlatformProfile profile);
std::optional<PlatformProfile> ParsePlatformProfile(std::string_view text);

// The languages a device reports, under the names scripts compare with ("English",
// "ChineseSimplified"). Unknown: a language outside this list, or none reported.
enum class SystemLanguage {
    Afrikaans,
    Arabic,
    Basque,
    Belarusian,
    Bulgarian,
    Catalan,
    Chinese,
    ChineseSimplified,
    ChineseTraditional,
    Czech,
    Danish,
    Dutch,
    English,
    Estonian,
    Faroese,
    Finnish,
    French,
    German,
    Greek,
    Hebrew,
    Hungarian,
    Icelandic,
    Indonesian,
    Italian,
    Japanese,
    Korean,
    Latvian,
    Lithuanian,
    Norwegian,
    Polish,
    Portuguese,
    Romanian,
    Russian,
    SerboCroatian,
    Slovak,
    Slovenian,
    Spanish,
    Swedish,
    Thai,
    Turkish,
    Ukrainian,
    Vietnamese,
    Unknown,
};

std::string_view ToString(SystemLanguage language);
// A POSIX locale name ("zh_CN.UTF-8", "pt_BR", "sr@latin") as a language: Chinese by its region
// or script (Simplified for CN and SG, Traditional for TW, HK and MO), Unknown for "C", "POSIX",
// the empty name and languages outside the list.
SystemLanguage SystemLanguageFromLocale(std::string_view locale);
// The language of this machine's user: the first of LC_ALL, LC_MESSAGES and LANG that is set.
SystemLanguage DetectSystemLanguage();

struct ApplicationInfo {
    PlatformProfile platform = PlatformProfile::Android;
    std::string identifier = "com.vantrok.demo";
    std::string version = "1.0.0";
    int versionCode = 1;
    // The package itself: its archive on android, its folder on the editor profiles.
    std::string dataPath;
    std::string persistentDataPath;
    std::string temporaryCachePath;
    SystemLanguage systemLanguage = SystemLanguage::English;
    int systemMemorySize = 4096; // MiB
    int screenWidth = 1080;
    int screenHeight = 1920;
    float screenDpi = 420.0f;
};

class Application {
public:
    static PlatformProfile platform();
    static bool isEditor();
    static bool isMobilePlatform();
    static const std::string& identifier();
    static const std::string& version();
    static const std::string& dataPath();
    static const std::string& persistentDataPath();
    static const std::string& temporaryCachePath();
    // "jar:file://<archive>!/assets" on android, "<package>/StreamingAssets" elsewhere.
    static std::string streamingAssetsPath();
    static SystemLanguage systemLanguage();
    static int systemMemorySize();
    static int targetFrameRate();
    static void SetTargetFrameRate(int framesPerSecond);
    // Nothing opens a browser on this machine: the URL is recorded and logged.
    static void OpenURL(const std::string& url);
    static const std::vector<std::string>& OpenedURLs();
    // Ends the loop after the current frame, with the quit notices.
    static void Quit();
};

// Screen.sleepTimeout values.
struct SleepTimeout {
    static constexpr int NeverSleep = -1;
    static constexpr int SystemSetting = -2;
};

class Screen {
public:
    static int width();
    static int height();
    static float dpi();
    static int sleepTimeout();
    static void SetSleepTimeout(int timeout);
    static void SetResolution(int width, int height);
};

} // namespace engine
