/*
 * Splits marked-up text into runs of one style, and turns colour names or hex codes into colours.
 * ParseRichText works in two passes: the first has ParseTag read each candidate tag and pairs
 * closers with openers, the second walks the paired tags and emits spans. Pairing has to finish
 * first, because an opening tag takes effect only if its closer turns up later. Nothing is
 * reported as an error; a tag that cannot be read stays in the text.
 */
#include "engine/render/rich_text.h"

#include <charconv>
#include <utility>

namespace engine {

namespace {

struct NamedColor {
    std::string_view name;
    uint32_t rgba;
};
// Values are 0xRRGGBBAA, all opaque. Names match exactly and in lower case, so "Red" is not found.
constexpr NamedColor kNamedColors[] = {
    {"aqua", 0x00ffffff},      {"black", 0x000000ff},  {"blue", 0x0000ffff},
    {"brown", 0xa52a2aff},     {"cyan", 0x00ffffff},   {"darkblue", 0x0000a0ff},
    {"fuchsia", 0xff00ffff},   {"green", 0x008000ff},  {"grey", 0x808080ff},
    {"lightblue", 0xadd8e6ff}, {"lime", 0x00ff00ff},   {"magenta", 0xff00ffff},
    {"maroon", 0x800000ff},    {"navy", 0x000080ff},   {"olive", 0x808000ff},
    {"orange", 0xffa500ff},    {"purple", 0x800080ff}, {"red", 0xff0000ff},
    {"silver", 0xc0c0c0ff},    {"teal", 0x008080ff},   {"white", 0xffffffff},
    {"yellow", 0xffff00ff},
};

// Takes the whole string or nothing: "12g", empty input and values beyond 32 bits all fail.
// Checking the digit count is left to the caller.
std::optional<uint32_t> ParseHex(std::string_view digits) {
    uint32_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

enum class TagKind { Bold, Italic, Color, Size };

struct Tag {
    TagKind kind;
    bool closing = false;
    std::optional<Color> color;
    int size = 0;
};

// Reads a tag body (between '<' and '>').
std::optional<Tag> ParseTag(std::string_view body) {
    Tag tag;
    if (!body.empty() && body[0] == '/') {
        tag.closing = true;
        body.remove_prefix(1);
    }
    std::string_view name = body, value;
    if (auto eq = body.find('='); eq != std::string_view::npos) {
        name = body.substr(0, eq);
        value = body.substr(eq + 1);
        // A closing tag carries no value, so "/color=red" is refused.
        if (tag.closing)
            return std::nullopt;
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
    }
    if (name == "b" || name == "i") {
        // Looking for the '=' as well refuses "b=", whose value is empty.
        if (!value.empty() || body.find('=') != std::string_view::npos)
            return std::nullopt;
        tag.kind = name == "b" ? TagKind::Bold : TagKind::Italic;
        return tag;
    }
    if (name == "color") {
        tag.kind = TagKind::Color;
        if (!tag.closing && !(tag.color = ParseColor(value)))
            return std::nullopt;
        return tag;
    }
    if (name == "size") {
        tag.kind = TagKind::Size;
        if (!tag.closing) {
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), tag.size);
            // Refuses "12px", "0", "-3" and numbers too large for an int.
            if (ec != std::errc() || end != value.data() + value.size() || tag.size <= 0)
                return std::nullopt;
        }
        return tag;
    }
    return std::nullopt;
}

} // namespace

std::optional<Color> ParseColor(std::string_view text) {
    if (!text.empty() && text[0] == '#') {
        std::string_view digits = text.substr(1);
        auto value = ParseHex(digits);
        if (!value)
            return std::nullopt;
        switch (digits.size()) {
        case 3: {
            // Multiplying by 17 repeats a hex digit: "#f80" gives 15, 8, 0 and then 255, 136, 0,
            // the same as "#ff8800".
            uint32_t r = (*value >> 8) & 0xf, g = (*value >> 4) & 0xf, b = *value & 0xf;
            return Color::FromRgba((r * 17) << 24 | (g * 17) << 16 | (b * 17) << 8 | 0xff);
        }
        case 6:
            // Six digits fill at most 24 bits, so the shift loses nothing and makes room for full
            // alpha.
            return Color::FromRgba(*value << 8 | 0xff);
        case 8:
            return Color::FromRgba(*value);
        default:
            return std::nullopt;
        }
    }
    for (const NamedColor& named : kNamedColors)
        if (named.name == text)
            return Color::FromRgba(named.rgba);
    return std::nullopt;
}

std::vector<RichSpan> ParseRichText(std::string_view text) {
    // First pass: find the tags and pair each closing tag with the open tag on top of the
    // stack. Only paired tags take effect; the rest stay in the text as written.
    struct Token {
        size_t begin, end; // the tag's characters, '<' to '>'
        Tag tag;
        bool paired = false;
    };
    std::vector<Token> tokens;
    // Indices into tokens rather than pointers, since tokens may reallocate as it grows.
    std::vector<size_t> open;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '<')
            continue;
        // No tag holds a '<': stopping there keeps a long run of '<' linear.
        size_t close = text.find_first_of("<>", i + 1);
        if (close == std::string_view::npos)
            break;
        if (text[close] == '<')
            continue;
        std::optional<Tag> tag = ParseTag(text.substr(i + 1, close - i - 1));
        if (!tag)
            continue;
        tokens.push_back({i, close + 1, *tag});
        // A closer that does not match the top of the stack pops nothing. For the tags b, i, /b,
        // /i in that order, /b meets i and stays unpaired, /i pairs with i, and b is never closed,
        // so the text between i and /i turns italic and shows "/b" as written.
        if (!tag->closing) {
            open.push_back(tokens.size() - 1);
        } else if (!open.empty() && tokens[open.back()].tag.kind == tag->kind) {
            tokens[open.back()].paired = true;
            tokens.back().paired = true;
            open.pop_back();
        }
        i = close;
    }

    // Second pass: the text between paired tags, styled by the tags open around it. Each
    // level of the stack holds the style in effect there, so deep nesting stays linear.
    std::vector<RichSpan> stack(1);
    std::vector<RichSpan> spans;
    auto append = [&](std::string_view part) {
        if (part.empty())
            return;
        RichSpan s = stack.back();
        // Extending the last span keeps neighbours different in style, for example when one bold
        // run closes and another opens right after it.
        if (!spans.empty() && spans.back().bold == s.bold && spans.back().italic == s.italic &&
            spans.back().color == s.color && spans.back().size == s.size) {
            spans.back().text += part;
            return;
        }
        s.text = part;
        spans.push_back(std::move(s));
    };
    size_t pos = 0;
    for (const Token& token : tokens) {
        // Leaving pos alone keeps an unpaired tag's characters in the next piece appended.
        if (!token.paired)
            continue;
        append(text.substr(pos, token.begin - pos));
        pos = token.end;
        if (token.tag.closing) {
            // The unstyled bottom entry is never popped: each paired closer has its opener
            // earlier, and pairs nest.
            stack.pop_back();
            continue;
        }
        // Starts from the enclosing style, so bold inside a colour keeps the colour, and closing
        // an inner size brings back the outer one.
        RichSpan style = stack.back();
        switch (token.tag.kind) {
        case TagKind::Bold:
            style.bold = true;
            break;
        case TagKind::Italic:
            style.italic = true;
            break;
        case TagKind::Color:
            style.color = token.tag.color;
            break;
        case TagKind::Size:
            style.size = token.tag.size;
            break;
        }
        stack.push_back(std::move(style));
    }
    append(text.substr(pos));
    return spans;
}

} // namespace engine
