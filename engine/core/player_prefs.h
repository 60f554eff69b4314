#pragma once
// Persistent key-value settings. The store is one JSON file in the persistent data directory,
// rewritten atomically on every change, so a kill at any moment leaves the old or the new value.

#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "engine/status.h"

namespace engine {

class SettingsStore {
public:
    // Reads the file when it exists; an unreadable or corrupt file is logged and starts empty.
    explicit SettingsStore(std::string path = {});

    void SetInt(std::string_view key, int value);
    void SetFloat(std::string_view key, float value);
    void SetString(std::string_view key, std::string_view value);
    int GetInt(std::string_view key, int fallback = 0) const;
    float GetFloat(std::string_view key, float fallback = 0.0f) const;
    std::string GetString(std::string_view key, std::string_view fallback = {}) const;
    bool HasKey(std::string_view key) const;
    void DeleteKey(std::string_view key);
    void DeleteAll();
    // Writes now. Every change already does; this reports the outcome.
    Status Save();
    const std::string& path() const { return m_path; }

private:
    using Value = std::variant<int, float, std::string>;
    void Changed();
    std::string m_path;
    std::map<std::string, Value, std::less<>> m_values;
};

// The current engine's settings, under the names scripts know.
class PlayerPrefs {
public:
    static void SetInt(std::string_view key, int value);
    static void SetFloat(std::string_view key, float value);
    static void SetString(std::string_view key, std::string_view value);
    static int GetInt(std::string_view key, int fallback = 0);
    static float GetFloat(std::string_view key, float fallback = 0.0f);
    static std::string GetString(std::string_view key, std::string_view fallback = {});
    static bool HasKey(std::string_view key);
    static void DeleteKey(std::string_view key);
    static void DeleteAll();
    static void Save();
};

} // namespace engine
