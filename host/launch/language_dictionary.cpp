/*
 * Turns the "#"-terminated launch texts into a sorted map and looks single texts up in it. Parsing
 * stops at the first bad entry and returns a failure rather than a partial map, while a lookup
 * that finds nothing throws.
 */
#include "host/launch/language_dictionary.h"

#include <stdexcept>

#include <fmt/format.h>

namespace host {

engine::Result<LanguageDictionary> ParseLanguageDictionary(std::string_view text) {
    auto fail = [](size_t number, std::string_view reason) {
        return engine::Status::Failure(
            fmt::format("Failed to parse the language dictionary '{}': entry {} {}.",
                        kLanguageDictionaryResource, number, reason));
    };

    LanguageDictionary dictionary;
    size_t number = 0;
    // For example, "a|x#\nb|y|z#tail" gives a -> "x" and b -> "y|z"; "tail" has no "#" after it,
    // so the loop ends there.
    for (size_t end = text.find('#'); end != std::string_view::npos; end = text.find('#')) {
        std::string_view entry = text.substr(0, end);
        text.remove_prefix(end + 1);
        ++number;
        // An entry of line breaks only makes find_first_not_of return npos; the clamp to size()
        // leaves it empty, and it then fails for want of a '|'.
        entry.remove_prefix(std::min(entry.find_first_not_of("\r\n"), entry.size()));
        size_t bar = entry.find('|');
        if (bar == std::string_view::npos) {
            return fail(number, "has no '|' between key and text");
        }
        std::string_view key = entry.substr(0, bar);
        if (key.empty()) {
            return fail(number, "has an empty key");
        }
        if (!dictionary.emplace(key, entry.substr(bar + 1)).second) {
            return fail(number, fmt::format("repeats the key '{}'", key));
        }
    }
    return dictionary;
}

// The reference points into dictionary, so it is valid only as long as that entry is.
const std::string& LaunchText(const LanguageDictionary& dictionary, std::string_view key) {
    auto found = dictionary.find(key);
    if (found == dictionary.end()) {
        throw std::runtime_error(fmt::format("Failed to find the launch text '{}': not in the "
                                             "language dictionary '{}'.",
                                             key, kLanguageDictionaryResource));
    }
    return found->second;
}

} // namespace host
