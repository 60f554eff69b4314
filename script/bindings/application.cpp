// The screen and the persistent key-value settings, under the names scripts know.

#include "engine/core/application.h"

#include <optional>
#include <string>

#include "engine/core/player_prefs.h"
#include "script/bindings/engine_bindings.h"

namespace script {

// Every entry forwards to a static engine function, so there is no object to create or keep alive.
// The properties are getters that run on each read, and scripts see the current value rather than
// one captured at binding time.
void BindEngineApplication(Bindings& b) {
    using engine::Screen;
    // Only sleepTimeout has a setter, which goes through SetSleepTimeout. The size is changed with
    // SetResolution, as width and height have getters alone.
    b.StaticClass("Screen")
        .StaticProperty("width", [] { return Screen::width(); })
        .StaticProperty("height", [] { return Screen::height(); })
        .StaticProperty("dpi", [] { return Screen::dpi(); })
        .StaticProperty(
            "sleepTimeout", [] { return Screen::sleepTimeout(); },
            [](int timeout) { Screen::SetSleepTimeout(timeout); })
        .StaticMethod("SetResolution",
                      [](int width, int height) { Screen::SetResolution(width, height); },
                      {"width", "height"});
    // Publishes the engine's own constants for use with Screen.sleepTimeout, so scripts need not
    // repeat their numbers.
    b.StaticClass("SleepTimeout")
        .StaticProperty("NeverSleep", [] { return engine::SleepTimeout::NeverSleep; })
        .StaticProperty("SystemSetting", [] { return engine::SleepTimeout::SystemSetting; });

    using engine::PlayerPrefs;
    // Values are stored and read by type, and each getter takes an optional default that is
    // replaced by a neutral value when the script leaves it out.
    b.StaticClass("PlayerPrefs")
        .StaticMethod("SetInt",
                      [](const std::string& key, int value) { PlayerPrefs::SetInt(key, value); },
                      {"key", "value"})
        .StaticMethod(
            "SetFloat",
            [](const std::string& key, float value) { PlayerPrefs::SetFloat(key, value); },
            {"key", "value"})
        .StaticMethod("SetString",
                      [](const std::string& key, const std::string& value) {
                          PlayerPrefs::SetString(key, value);
                      },
                      {"key", "value"})
        .StaticMethod("GetInt",
                      [](const std::string& key, std::optional<int> fallback) {
                          // GetInt("score") passes 0 as the fallback, and GetInt("score", 5)
                          // passes 5.
                          return PlayerPrefs::GetInt(key, fallback.value_or(0));
                      },
                      {"key", "defaultValue"})
        .StaticMethod("GetFloat",
                      [](const std::string& key, std::optional<float> fallback) {
                          // An omitted default becomes 0.0f here.
                          return PlayerPrefs::GetFloat(key, fallback.value_or(0.0f));
                      },
                      {"key", "defaultValue"})
        .StaticMethod("GetString",
                      [](const std::string& key, std::optional<std::string> fallback) {
                          // An omitted default becomes an empty string, so the engine call
                          // receives a real string in either case.
                          return PlayerPrefs::GetString(key, fallback.value_or(""));
                      },
                      {"key", "defaultValue"})
        .StaticMethod("HasKey", [](const std::string& key) { return PlayerPrefs::HasKey(key); },
                      {"key"})
        .StaticMethod("DeleteKey", [](const std::string& key) { PlayerPrefs::DeleteKey(key); },
                      {"key"})
        .StaticMethod("DeleteAll", [] { PlayerPrefs::DeleteAll(); })
        .StaticMethod("Save", [] { PlayerPrefs::Save(); });
}

} // namespace script
