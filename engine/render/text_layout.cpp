#include "engine/render/text_layout.h"

#include <algorithm>
#include <limits>

#include <SDL_ttf.h>

#include "engine/render/render_target.h"
#include "engine/render/rich_text.h"
#include "engine/render/texture.h"

namespace engine {

namespace {

constexpr float kEpsilon = 0.5f; // half a pixel of slack against rounding in measurements

size_t Utf8Length(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if ((lead >> 5) == 0x6)
        return 2;
    if ((lead >> 4) == 0xe)
        return 3;
    if ((lead >> 3) == 0x1e)
        return 4;
    return 1;
}

float Measure(TTF_Font* font, std::string_view text) {
    if (text.empty())
        return 0;
    int w = 0, h = 0;
    TTF_SizeUTF8(font, std::string(text).c_str(), &w, &h);
    return float(w);
}

struct Piece {
    int span;
    std::string text;
};

// One token of the text: a word (possibly in several styles), a run of spaces, or a line break.
struct Token {
    enum Kind { Word, Space, Break } kind;
    std::vector<Piece> pieces;
};

std::vector<Token> Tokenize(const std::vector<RichSpan>& spans) {
    std::vector<Token> tokens;
    for (int si = 0; si < int(spans.size()); ++si) {
        const std::string& text = spans[si].text;
        for (size_t i = 0; i < text.size();) {
            size_t n = std::min(Utf8Length(uint8_t(text[i])), text.size() - i);
            Token::Kind kind = text[i] == '\n'                       ? Token::Break
                               : (text[i] == ' ' || text[i] == '\t') ? Token::Space
                                                                     : Token::Word;
            if (text[i] == '\r') {
                ++i;
                continue;
            }
            if (kind == Token::Break) {
                tokens.push_back({Token::Break, {}});
            } else {
                if (tokens.empty() || tokens.back().kind != kind)
                    tokens.push_back({kind, {}});
                auto& pieces = tokens.back().pieces;
                if (pieces.empty() || pieces.back().span != si)
                    pieces.push_back({si, {}});
                pieces.back().text.append(text, i, n);
            }
            i += n;
        }
    }
    return tokens;
}

struct LinePiece {
    int span;
    std::string text;
};

struct Line {
    std::vector<LinePiece> pieces;
    float width = 0; // without trailing spaces
};

struct Shaped {
    std::vector<Line> lines;
    std::vector<TTF_Font*> fonts; // per span
    TTF_Font* baseFont = nullptr;
};

void Append(Line& line, int span, std::string_view text) {
    if (!line.pieces.empty() && line.pieces.back().span == span)
        line.pieces.back().text += text;
    else
        line.pieces.push_back({span, std::string(text)});
}

// Breaks the tokens into lines no wider than maxWidth (infinite: no wrapping).
std::optional<Shaped> Shape(const std::vector<RichSpan>& spans, const std::vector<Token>& tokens,
                            const TextSettings& settings, int size, float maxWidth) {
    Shaped shaped;
    FontLibrary& library = FontLibrary::Instance();
    shaped.baseFont = library.Get(settings.font, size, settings.fontStyle);
    if (!shaped.baseFont)
        return std::nullopt;
    for (const RichSpan& span : spans) {
        int style = int(settings.fontStyle) | (span.bold ? 1 : 0) | (span.italic ? 2 : 0);
        TTF_Font* font = library.Get(settings.font, span.size.value_or(size), FontStyle(style));
        if (!font)
            return std::nullopt;
        shaped.fonts.push_back(font);
    }
    auto width = [&](const Piece& p) { return Measure(shaped.fonts[p.span], p.text); };

    Line line;
    std::vector<Piece> pendingSpaces;
    float pendingWidth = 0;
    bool wrapped = false; // the current line began at a wrap, not at a line break
    auto finish = [&] {
        shaped.lines.push_back(std::move(line));
        line = Line{};
        pendingSpaces.clear();
        pendingWidth = 0;
    };
    for (const Token& token : tokens) {
        switch (token.kind) {
        case Token::Break:
            finish();
            wrapped = false;
            break;
        case Token::Space:
            // Spaces at the start of a wrapped line are dropped.
            if (line.pieces.empty() && wrapped)
                break;
            for (const Piece& p : token.pieces) {
                pendingSpaces.push_back(p);
                pendingWidth += width(p);
            }
            break;
        case Token::Word: {
            float w = 0;
            for (const Piece& p : token.pieces)
                w += width(p);
            if (!line.pieces.empty() && line.width + pendingWidth + w > maxWidth + kEpsilon) {
                finish();
                wrapped = true;
            }
            for (const Piece& p : pendingSpaces)
                Append(line, p.span, p.text);
            line.width += pendingWidth;
            pendingSpaces.clear();
            pendingWidth = 0;
            if (line.width + w <= maxWidth + kEpsilon) {
                for (const Piece& p : token.pieces)
                    Append(line, p.span, p.text);
                line.width += w;
                break;
            }
            // A word wider than a whole line is broken between characters.
            for (const Piece& p : token.pieces) {
                for (size_t i = 0; i < p.text.size();) {
                    size_t n = std::min(Utf8Length(uint8_t(p.text[i])), p.text.size() - i);
                    std::string_view ch(p.text.data() + i, n);
                    float cw = Measure(shaped.fonts[p.span], ch);
                    if (!line.pieces.empty() && line.width + cw > maxWidth + kEpsilon) {
                        finish();
                        wrapped = true;
                    }
                    Append(line, p.span, ch);
                    line.width += cw;
                    i += n;
                }
            }
            break;
        }
        }
    }
    finish();
    return shaped;
}

struct LineMetrics {
    float ascent, height;
};

LineMetrics MetricsOf(const Shaped& shaped, const Line& line, float lineSpacing) {
    int ascent = 0, skip = 0;
    if (line.pieces.empty()) {
        ascent = TTF_FontAscent(shaped.baseFont);
        skip = TTF_FontLineSkip(shaped.baseFont);
    }
    for (const LinePiece& p : line.pieces) {
        ascent = std::max(ascent, TTF_FontAscent(shaped.fonts[p.span]));
        skip = std::max(skip, TTF_FontLineSkip(shaped.fonts[p.span]));
    }
    return {float(ascent), float(skip) * lineSpacing};
}

TextLayout Place(const Shaped& shaped, const std::vector<RichSpan>& spans,
                 const TextSettings& settings, glm::vec2 rectSize, int size) {
    TextLayout layout;
    layout.fontSize = size;
    std::vector<LineMetrics> metrics;
    float total = 0, shownHeight = 0;
    int shown = 0;
    for (const Line& line : shaped.lines) {
        metrics.push_back(MetricsOf(shaped, line, settings.lineSpacing));
        total += metrics.back().height;
        layout.preferred.x = std::max(layout.preferred.x, line.width);
        bool visible = settings.verticalOverflow == VerticalWrapMode::Overflow ||
                       total <= rectSize.y + kEpsilon;
        if (visible && shown == int(metrics.size()) - 1) {
            ++shown;
            shownHeight = total;
        }
    }
    layout.preferred.y = total;
    layout.lineCount = shown;
    layout.fits = shown == int(shaped.lines.size()) && total <= rectSize.y + kEpsilon &&
                  layout.preferred.x <= rectSize.x + kEpsilon;

    const int anchor = int(settings.alignment);
    const int row = anchor / 3, column = anchor % 3;
    float top = row == 0 ? rectSize.y : row == 1 ? (rectSize.y + shownHeight) * 0.5f : shownHeight;
    for (int li = 0; li < shown; ++li) {
        const Line& line = shaped.lines[li];
        float x = column == 0   ? 0
                  : column == 1 ? (rectSize.x - line.width) * 0.5f
                                : rectSize.x - line.width;
        for (const LinePiece& p : line.pieces) {
            TTF_Font* font = shaped.fonts[p.span];
            TextRun run;
            run.text = p.text;
            run.font = font;
            run.color = spans[p.span].color;
            run.size = {Measure(font, p.text), float(TTF_FontHeight(font))};
            run.position = {x, top - (metrics[li].ascent - float(TTF_FontAscent(font)))};
            x += run.size.x;
            layout.runs.push_back(std::move(run));
        }
        top -= metrics[li].height;
    }
    return layout;
}

} // namespace

TextLayout LayoutText(std::string_view text, const TextSettings& settings, glm::vec2 rectSize) {
    std::vector<RichSpan> spans =
        settings.richText ? ParseRichText(text) : std::vector<RichSpan>{{std::string(text)}};
    std::vector<Token> tokens = Tokenize(spans);
    const float maxWidth = settings.horizontalOverflow == HorizontalWrapMode::Wrap
                               ? std::max(rectSize.x, 0.0f)
                               : std::numeric_limits<float>::infinity();

    auto layoutAt = [&](int size) -> TextLayout {
        auto shaped = Shape(spans, tokens, settings, size, maxWidth);
        if (!shaped) {
            TextLayout failed;
            failed.fontSize = size;
            failed.fits = false;
            return failed;
        }
        return Place(*shaped, spans, settings, rectSize, size);
    };

    if (!settings.resizeTextForBestFit)
        return layoutAt(std::max(settings.fontSize, 1));

    // The largest size that fits; the minimum when none does. Fitting shrinks with the size, so
    // a binary search finds it.
    int lo = std::max(settings.resizeTextMinSize, 1);
    int hi = std::max(settings.resizeTextMaxSize, lo);
    TextLayout best = layoutAt(hi);
    if (best.fits)
        return best;
    std::optional<TextLayout> found;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        TextLayout candidate = layoutAt(mid);
        if (candidate.fits) {
            found = std::move(candidate);
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    if (found)
        return *found;
    return layoutAt(std::max(settings.resizeTextMinSize, 1));
}

TextRenderer::TextRenderer() = default;
TextRenderer::~TextRenderer() = default;

void TextRenderer::Draw(RenderTarget& target, const TextLayout& layout,
                        const glm::mat4& localToScreen, Color color, float alpha, bool solid,
                        glm::vec2 offset) {
    for (const TextRun& run : layout.runs) {
        if (run.text.empty() || !run.font)
            continue;
        auto key = std::make_pair(run.font, run.text);
        auto it = m_cache.find(key);
        if (it == m_cache.end()) {
            SDL_Surface* surface =
                TTF_RenderUTF8_Blended(run.font, run.text.c_str(), SDL_Color{255, 255, 255, 255});
            it = m_cache.emplace(key, Entry{Texture::FromSurface(surface, run.text)}).first;
        }
        it->second.used = true;
        const std::shared_ptr<Texture>& texture = it->second.texture;
        if (!texture)
            continue;
        Color c = solid ? color : run.color.value_or(color);
        c.a *= alpha;
        glm::vec2 p = run.position + offset;
        glm::vec2 size(float(texture->Width()), float(texture->Height()));
        const glm::vec2 corners[4] = {
            {p.x, p.y - size.y}, {p.x, p.y}, {p.x + size.x, p.y}, {p.x + size.x, p.y - size.y}};
        const glm::vec2 uvs[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        Vertex2D vertices[4];
        for (int i = 0; i < 4; ++i) {
            glm::vec4 s = localToScreen * glm::vec4(corners[i], 0, 1);
            vertices[i] = {{s.x, s.y}, c, uvs[i]};
        }
        static constexpr int kQuad[6] = {0, 1, 2, 0, 2, 3};
        target.DrawTriangles(texture.get(), vertices, kQuad);
    }
}

void TextRenderer::EndFrame() {
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        if (!it->second.used) {
            it = m_cache.erase(it);
        } else {
            it->second.used = false;
            ++it;
        }
    }
}

} // namespace engine
