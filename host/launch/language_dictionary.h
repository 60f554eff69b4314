#pragma once
// The launch screen's language dictionary ("config/us" of the built-in resources) and the keys
// of the launch texts.
//
// Text format: entries, each followed by "#"; an entry is a key, "|" and the text (the first "|"
// ends the key, so texts may hold more). Whatever follows the last "#" is ignored. Line breaks
// before a key are skipped, so that the resource may keep one entry per line.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/status.h"

namespace host {

using LanguageDictionary = std::map<std::string, std::string, std::less<>>;

// The resource the launch reads its texts from.
inline constexpr std::string_view kLanguageDictionaryResource = "config/us";

// Fails with a one-line reason when an entry has no "|", an empty key or a key seen before.
engine::Result<LanguageDictionary> ParseLanguageDictionary(std::string_view text);

// The text of a launch key. A missing key is a fault of the build (the dictionary ships with the
// package): it throws std::runtime_error naming the key.
const std::string& LaunchText(const LanguageDictionary& dictionary, std::string_view key);

// Keys of the launch texts.
namespace launch_keys {
inline constexpr std::string_view kCreated = "ui_tyxx_tips1835";
inline constexpr std::string_view kNoNetwork = "ui_tyxx_tips1924";
inline constexpr std::string_view kNoNetworkButton = "ui_tyxx_button1925";
inline constexpr std::string_view kExtracting = "ui_tyxx_tips1864";
inline constexpr std::string_view kUpdating = "ui_tyxx_tips1836";
inline constexpr std::string_view kDownloading = "ui_tyxx_tips1889";
inline constexpr std::string_view kDownloadFailed = "ui_tyxx_tips1890";
inline constexpr std::string_view kNewerPackage = "ui_tyxx_tips1891";
inline constexpr std::string_view kStoreButton = "ui_tyxx_button1918";
inline constexpr std::string_view kConfirmButton = "ui_tyxx_tips1892";
inline constexpr std::string_view kSecondButton = "ui_tyxx_tips1893";
inline constexpr std::string_view kVersionCheckFailed = "ui_tyxx_tips1900";
inline constexpr std::string_view kUpdateSizeBefore = "ui_tyxx_tips1901";
inline constexpr std::string_view kUpdateSizeAfter = "ui_tyxx_tips1902";
} // namespace launch_keys

} // namespace host
