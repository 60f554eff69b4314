#pragma once
// Line splitting and small readers for the plain-text formats the host and the tools share (the
// version manifest, the update manifest, the record files).

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace engine {

// The text's lines, split at "\n" alone: a "\r" stays part of its line, a trailing "\n" gives a
// last empty line, and the empty text is one empty line.
std::vector<std::string> SplitLines(std::string_view text);

// The text without the blanks and line breaks around it.
std::string_view TrimBlanks(std::string_view text);

// The whole text as a decimal integer of type T; nullopt for the empty text, anything around
// the digits, or a value T cannot hold.
template <class T>
std::optional<T> ParseDecimal(std::string_view text) {
    T value{};
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

} // namespace engine
