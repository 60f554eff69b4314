#include "tween/text_reveal.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace tween {

namespace {

size_t CodePointSize(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    if ((lead & 0xe0) == 0xc0) {
        return 2;
    }
    if ((lead & 0xf0) == 0xe0) {
        return 3;
    }
    if ((lead & 0xf8) == 0xf0) {
        return 4;
    }
    return 1; // a stray continuation byte stands alone
}

// A markup tag at text[at] ("<b>", "</color>", "<size=40>"): its length, or 0.
size_t TagLength(std::string_view text, size_t at) {
    constexpr size_t kLongest = 64;
    if (text[at] != '<') {
        return 0;
    }
    size_t i = at + 1;
    if (i < text.size() && text[i] == '/') {
        ++i;
    }
    size_t nameStart = i;
    while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    if (i == nameStart) {
        return 0;
    }
    while (i < text.size() && text[i] != '>' && text[i] != '<' && i - at < kLongest) {
        ++i;
    }
    return i < text.size() && text[i] == '>' ? i - at + 1 : 0;
}

// "b" for "<b>", "</b>" and "<b=1>"; with closing set for "</b>".
std::string_view TagName(std::string_view tag, bool* closing) {
    size_t start = tag[1] == '/' ? 2 : 1;
    *closing = start == 2;
    size_t end = start;
    while (end < tag.size() && std::isalpha(static_cast<unsigned char>(tag[end]))) {
        ++end;
    }
    return tag.substr(start, end - start);
}

void AddCodePoints(std::vector<std::string>& out, std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        size_t size = std::min(CodePointSize(static_cast<unsigned char>(text[i])), text.size() - i);
        out.emplace_back(text.substr(i, size));
        i += size;
    }
}

} // namespace

std::vector<std::string> ScrambleCharacters(ScrambleMode mode, std::string_view custom) {
    static constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static constexpr std::string_view kLower = "abcdefghijklmnopqrstuvwxyz";
    static constexpr std::string_view kDigits = "0123456789";
    std::vector<std::string> chars;
    switch (mode) {
    case ScrambleMode::None:
        break;
    case ScrambleMode::All:
        AddCodePoints(chars, kUpper);
        AddCodePoints(chars, kLower);
        AddCodePoints(chars, kDigits);
        break;
    case ScrambleMode::Uppercase:
        AddCodePoints(chars, kUpper);
        break;
    case ScrambleMode::Lowercase:
        AddCodePoints(chars, kLower);
        break;
    case ScrambleMode::Numerals:
        AddCodePoints(chars, kDigits);
        break;
    case ScrambleMode::Custom:
        AddCodePoints(chars, custom);
        break;
    }
    return chars;
}

std::vector<TextReveal::Piece> TextReveal::Split(std::string_view text, bool richText) {
    std::vector<Piece> pieces;
    for (size_t i = 0; i < text.size();) {
        size_t tag = richText ? TagLength(text, i) : 0;
        if (tag > 0) {
            pieces.push_back({i, tag, true});
            i += tag;
            continue;
        }
        size_t size = std::min(CodePointSize(static_cast<unsigned char>(text[i])), text.size() - i);
        pieces.push_back({i, size, false});
        i += size;
    }
    return pieces;
}

void TextReveal::Prepare(std::string_view start, std::string_view end, const TextOptions& options) {
    m_start = std::string(start);
    m_end = std::string(end);
    m_startPieces = Split(m_start, options.richText);
    m_endPieces = Split(m_end, options.richText);
    m_endVisible = static_cast<size_t>(std::count_if(m_endPieces.begin(), m_endPieces.end(),
                                                     [](const Piece& p) { return !p.tag; }));
    m_scramble = ScrambleCharacters(options.scramble, options.scrambleChars);
}

std::string TextReveal::At(double fraction, Random& random) const {
    if (fraction >= 1) {
        return m_end;
    }
    size_t shown = static_cast<size_t>(
        std::clamp(std::llround(std::max(0.0, fraction) * static_cast<double>(m_endVisible)), 0LL,
                   static_cast<long long>(m_endVisible)));
    std::string out;
    out.reserve(m_end.size() + m_start.size());
    std::vector<std::string_view> open;
    size_t visible = 0;
    for (const Piece& piece : m_endPieces) {
        std::string_view text(m_end.data() + piece.offset, piece.size);
        if (!piece.tag) {
            if (visible == shown) {
                break;
            }
            ++visible;
            out += text;
            continue;
        }
        // Tags show with the characters before them, whole.
        out += text;
        bool closing = false;
        std::string_view name = TagName(text, &closing);
        if (!closing) {
            open.push_back(name);
        } else if (!open.empty() && open.back() == name) {
            open.pop_back();
        }
    }
    // What is still open closes here, so its style does not run into the rest.
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        out += "</";
        out += *it;
        out += '>';
    }
    if (!m_scramble.empty()) {
        for (size_t i = shown; i < m_endVisible; ++i) {
            out += m_scramble[random.Below(static_cast<uint32_t>(m_scramble.size()))];
        }
        return out;
    }
    // The start text's characters after the revealed ones, its own tags left out.
    size_t skipped = 0;
    for (const Piece& piece : m_startPieces) {
        if (piece.tag) {
            continue;
        }
        if (skipped < shown) {
            ++skipped;
            continue;
        }
        out.append(m_start, piece.offset, piece.size);
    }
    return out;
}

} // namespace tween
