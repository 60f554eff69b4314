/*
 * Splits text into lines and fields and trims it. The splitters return copies, while the trimming
 * functions return views into the caller's text, which must outlive them.
 */
#include "engine/text_lines.h"

namespace engine {

std::vector<std::string> SplitLines(std::string_view text, LineRules rules) {
    if (rules.dropByteOrderMark && text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || (rules.anyLineBreak && text[i] == '\r')) {
            lines.emplace_back(text.substr(start, i - start));
            // Skips the second half of "\r\n" so that the pair ends one line, not two.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    // With finalBreakEndsText, "a\n" gives only "a"; without it, "a" and an empty line.
    if (start < text.size() || !rules.finalBreakEndsText) {
        lines.emplace_back(text.substr(start));
    }
    return lines;
}

std::vector<std::string> SplitFields(std::string_view line, char separator) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t end; (end = line.find(separator, start)) != std::string_view::npos;
         start = end + 1) {
        fields.emplace_back(TrimBlanks(line.substr(start, end - start)));
    }
    // The rest after the last separator is always a field, so "a, b," gives "a", "b" and an empty
    // one.
    fields.emplace_back(TrimBlanks(line.substr(start)));
    return fields;
}

std::string_view TrimBlanks(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    // A non-blank character exists at this point, so the search from the end cannot fail.
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string_view TrimFinalLineBreaks(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace engine
