/*
 * Finds a file's asset kind and asset name by testing its name against the suffix table, where the
 * first matching rule wins.
 */
#include "engine/assets/asset_kinds.h"

#include <cctype>

namespace engine {

namespace {

// Lowers the text but not the suffix, so suffixes must be lower case. The text must be longer than
// the suffix: ".png" alone does not match, which keeps asset names from being empty.
bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    if (text.size() <= suffix.size()) {
        return false;
    }
    std::string_view tail = text.substr(text.size() - suffix.size());
    for (size_t i = 0; i < suffix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(tail[i])) != suffix[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

const AssetKindRule* AssetKindOf(std::string_view fileName) {
    for (const auto& rule : kAssetKindRules) {
        if (EndsWithNoCase(fileName, rule.suffix)) {
            return &rule;
        }
    }
    return nullptr;
}

std::string AssetNameOf(std::string_view fileName) {
    if (const AssetKindRule* rule = AssetKindOf(fileName)) {
        return std::string(fileName.substr(0, fileName.size() - rule->suffix.size()));
    }
    // Only the last extension goes: "notes.old.txt" gives "notes.old". A leading dot starts a name
    // and not an extension, so ".profile" stays whole.
    size_t dot = fileName.rfind('.');
    return std::string(dot == std::string_view::npos || dot == 0 ? fileName
                                                                 : fileName.substr(0, dot));
}

} // namespace engine
