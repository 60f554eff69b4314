#pragma once
// Rich-text markup: <b>, <i>, <color=#RRGGBB[AA]|name>, <size=N>, and their closing tags. A tag
// that is malformed, unknown or closes something that is not open is shown as plain text, so
// that a stray '<' in a translated string never swallows the rest of the line.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/geometry.h"

namespace engine {

struct RichSpan {
    std::string text;
    bool bold = false;
    bool italic = false;
    std::optional<Color> color; // nullopt: the text's own colour
    std::optional<int> size;    // nullopt: the text's own size

    bool operator==(const RichSpan&) const = default;
};

// Splits text into runs of one style. Adjacent runs always differ in style.
std::vector<RichSpan> ParseRichText(std::string_view text);

// "#RGB", "#RRGGBB", "#RRGGBBAA" or one of the usual colour names ("red", "white", ...).
std::optional<Color> ParseColor(std::string_view text);

} // namespace engine
