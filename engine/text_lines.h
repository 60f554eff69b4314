#pragma once
// Line splitting and small readers for the plain-text formats the host and the tools share (the
// version manifest, the update manifest, the record files). Each format's rules for breaking
// lines are named here once, and every reader of that format splits with them.

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace engine {

// How a format breaks its text into lines.
struct LineRules {
    // A leading UTF-8 byte order mark is no text.
    bool dropByteOrderMark = false;
    // "\r\n" and a lone "\r" end a line as "\n" does; otherwise a "\r" stays part of its line.
    bool anyLineBreak = false;
    // A final line break opens no further line; otherwise it gives a last empty line (and the
    // empty text is one empty line).
    bool finalBreakEndsText = false;
};

// The version manifest, written by the publisher and read by the launch: "\n" alone.
inline constexpr LineRules kVersionManifestLines{};
// Text files as any editor saves them (the update manifest).
inline constexpr LineRules kTextFileLines{
    .dropByteOrderMark = true, .anyLineBreak = true, .finalBreakEndsText = true};

std::vector<std::string> SplitLines(std::string_view text, LineRules rules = kVersionManifestLines);

// The fields of a line split at `separator`, each without the blanks around it; a line without
// the separator is one field.
std::vector<std::string> SplitFields(std::string_view line, char separator);

// The text without the blanks and line breaks around it.
std::string_view TrimBlanks(std::string_view text);
// The text without the line breaks at its end, which an editor may have added.
std::string_view TrimFinalLineBreaks(std::string_view text);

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
