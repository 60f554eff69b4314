/*
 * Holds typed settings in a map and mirrors them to a JSON file. The constructor loads the file
 * once; after that reads come from memory, while each setter changes the map and calls Changed,
 * which saves the whole document. PlayerPrefs is a static front that forwards each call to the
 * current engine's store, or to one kept only in memory when no engine exists.
 */
#include "engine/core/player_prefs.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "engine/core/engine.h"
#include "engine/files/file_util.h"
#include "engine/files/hash.h"
#include "engine/json_fields.h"
#include "engine/log.h"

namespace engine {
namespace {

// Lets the JSON library judge: a strict dump throws type_error on a string that is not valid
// UTF-8.
bool IsUtf8(const std::string& text) {
    try {
        (void)nlohmann::json(text).dump();
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

} // namespace

// The file: {"key": {"int": 3}, "other": {"float": 0.5}, "name": {"string": "x"}}. The kind is
// kept so that a float set as 1.0 reads back as a float, not an integer; NaN and the infinities
// go as the strings "NaN", "Infinity" and "-Infinity" (FloatJson). A string that is not
// UTF-8 (scripts may store any bytes) goes as {"bytes": base64}, which JSON text cannot hold.
SettingsStore::SettingsStore(std::string path) : m_path(std::move(path)) {
    // An empty path means a store that lives only in memory; a file that does not exist yet is a
    // normal first start and is not logged.
    if (m_path.empty() || !PathExists(m_path)) {
        return;
    }
    Result<std::string> text = ReadFileText(m_path);
    if (!text) {
        Log::Error("Failed to read settings '{}': {}", m_path, text.error());
        return;
    }
    Result<nlohmann::json> document = JsonFields::ParseObject(*text, {});
    if (!document) {
        Log::Error("Failed to read settings '{}': {}; starting empty.", m_path, document.error());
        return;
    }
    // An entry of another shape is skipped: one bad setting does not lose the others.
    for (const auto& [key, entry] : document->items()) {
        // Exactly one member is expected, since its name tells the kind: {"int": 3} passes,
        // {"int": 3, "string": "x"} is skipped.
        if (!entry.is_object() || entry.size() != 1) {
            continue;
        }
        JsonFields fields(entry);
        if (auto number = fields.Integer("int")) {
            // The file can hold 64-bit numbers but the map holds int, so 3000000000 is logged and
            // skipped instead of being cut to another value.
            if (*number < std::numeric_limits<int>::min() ||
                *number > std::numeric_limits<int>::max()) {
                Log::Error("Failed to read setting '{}' of '{}': {} is beyond a 32-bit integer.",
                           key, m_path, *number);
                continue;
            }
            m_values[key] = static_cast<int>(*number);
        } else if (entry.contains("float")) {
            if (std::optional<double> real = FloatOfJson(entry["float"])) {
                m_values[key] = static_cast<float>(*real);
            }
        } else if (auto string = fields.String("string")) {
            m_values[key] = *std::move(string);
        } else if (auto encoded = fields.String("bytes")) {
            // Bytes that do not decode leave the key unset, without a log line.
            if (auto bytes = Base64Decode(*encoded)) {
                m_values[key] = std::string(bytes->begin(), bytes->end());
            }
        }
    }
}

// Replaces whatever the key held, even a value of another kind, and writes the file before
// returning. Setting many keys in a row therefore rewrites the file once for each.
void SettingsStore::SetInt(std::string_view key, int value) {
    m_values[std::string(key)] = value;
    Changed();
}

void SettingsStore::SetFloat(std::string_view key, float value) {
    m_values[std::string(key)] = value;
    Changed();
}

void SettingsStore::SetString(std::string_view key, std::string_view value) {
    m_values[std::string(key)] = std::string(value);
    Changed();
}

// Kinds are not converted. After SetInt("coins", 3), GetFloat("coins", 0.5f) finds an int and
// returns 0.5.
int SettingsStore::GetInt(std::string_view key, int fallback) const {
    auto it = m_values.find(key);
    if (it == m_values.end() || !std::holds_alternative<int>(it->second)) {
        return fallback;
    }
    return std::get<int>(it->second);
}

float SettingsStore::GetFloat(std::string_view key, float fallback) const {
    auto it = m_values.find(key);
    if (it == m_values.end() || !std::holds_alternative<float>(it->second)) {
        return fallback;
    }
    return std::get<float>(it->second);
}

std::string SettingsStore::GetString(std::string_view key, std::string_view fallback) const {
    auto it = m_values.find(key);
    if (it == m_values.end() || !std::holds_alternative<std::string>(it->second)) {
        return std::string(fallback);
    }
    return std::get<std::string>(it->second);
}

// True for a value of any kind, so a getter of another kind may still return its fallback.
bool SettingsStore::HasKey(std::string_view key) const {
    return m_values.contains(key);
}

void SettingsStore::DeleteKey(std::string_view key) {
    auto it = m_values.find(key);
    // Deleting a key that is not there leaves the file untouched.
    if (it != m_values.end()) {
        m_values.erase(it);
        Changed();
    }
}

void SettingsStore::DeleteAll() {
    m_values.clear();
    Changed();
}

// Builds the document anew from the map, so entries skipped while loading vanish from the file at
// the first save. A store without a path reports success and writes nothing.
Status SettingsStore::Save() {
    if (m_path.empty()) {
        return Status::Success();
    }
    nlohmann::json document = nlohmann::json::object();
    for (const auto& [key, value] : m_values) {
        if (const int* i = std::get_if<int>(&value)) {
            document[key] = {{"int", *i}};
        } else if (const float* f = std::get_if<float>(&value)) {
            document[key] = {{"float", FloatJson(*f)}};
        } else {
            const std::string& text = std::get<std::string>(value);
            // Decided for each string, so ordinary text stays readable in the file and only other
            // bytes become base64.
            if (IsUtf8(text)) {
                document[key] = {{"string", text}};
            } else {
                document[key] = {{"bytes", Base64Encode(text)}};
            }
        }
    }
    // A key that is not UTF-8 is written with replacement characters rather than losing the file.
    return WriteFileAtomic(m_path,
                           document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// A failed save is logged and the new value stays in memory, so the next change or Save tries to
// write it again.
void SettingsStore::Changed() {
    if (Status status = Save(); !status) {
        Log::Error("Failed to save settings: {}", status.error());
    }
}

namespace {
// Looked up on each call, so the target follows the current engine. Values set while there is none
// stay in memoryOnly and are not carried over to an engine's settings.
SettingsStore& Current() {
    static SettingsStore memoryOnly;
    Engine* engine = Engine::Current();
    return engine != nullptr ? engine->Settings() : memoryOnly;
}
} // namespace

void PlayerPrefs::SetInt(std::string_view key, int value) {
    Current().SetInt(key, value);
}
void PlayerPrefs::SetFloat(std::string_view key, float value) {
    Current().SetFloat(key, value);
}
void PlayerPrefs::SetString(std::string_view key, std::string_view value) {
    Current().SetString(key, value);
}
int PlayerPrefs::GetInt(std::string_view key, int fallback) {
    return Current().GetInt(key, fallback);
}
float PlayerPrefs::GetFloat(std::string_view key, float fallback) {
    return Current().GetFloat(key, fallback);
}
std::string PlayerPrefs::GetString(std::string_view key, std::string_view fallback) {
    return Current().GetString(key, fallback);
}
bool PlayerPrefs::HasKey(std::string_view key) {
    return Current().HasKey(key);
}
void PlayerPrefs::DeleteKey(std::string_view key) {
    Current().DeleteKey(key);
}
void PlayerPrefs::DeleteAll() {
    Current().DeleteAll();
}
// The outcome is dropped here; SettingsStore::Save returns it.
void PlayerPrefs::Save() {
    (void)Current().Save();
}

} // namespace engine
