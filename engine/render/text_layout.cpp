/*
 * Turns a string into positioned runs and draws them. LayoutText splits the text into spans and
 * tokens once; for a given font size, Shape then breaks the tokens into lines and Place aligns
 * those lines and decides how many are shown. Best fit repeats these two steps for several sizes.
 * TextRenderer::Draw maps runs to textured quads and caches the rendered text by font and string;
 * EndFrame drops the cache entries not drawn since its previous call.
 */
#include "engine/render/text_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <SDL_ttf.h>
#include <glm/gtc/matrix_inverse.hpp>

#include "engine/render/render_target.h"
#include "engine/render/rich_text.h"
#include "engine/render/texture.h"

namespace engine {

namespace {

constexpr float kEpsilon = 0.5f; // half a pixel of slack against rounding in measurements

// Scripts written without spaces between words (Chinese, Japanese, Korean): a line may break
// before and after each of their characters.
bool BreaksAround(char32_t c) {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x9FFF) ||
           (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) ||
           (c >= 0x20000 && c <= 0x2FFFF);
}

float Measure(TTF_Font* font, std::string_view text) {
    // The view need not end in a null character, so the text is copied into a string for the C
    // call.
    if (text.empty())
        return 0;
    int w = 0, h = 0;
    TTF_SizeUTF8(font, std::string(text).c_str(), &w, &h);
    return float(w);
}

struct Piece {
    // Index into the spans, and so into Shaped's fonts and fallbacks too.
    int span;
    std::string text;
    bool fallback = false; // drawn with the fallback font: the span's font lacks its characters
};

// One token of the text: a word (possibly in several styles), a run of spaces, or a line break.
struct Token {
    enum Kind { Word, Space, Break } kind;
    std::vector<Piece> pieces;
};

// Neighbouring characters of one kind share a token even across spans: a word whose middle letter
// is bold is one Word with three pieces, so a change of style is no place to wrap.
std::vector<Token> Tokenize(const std::vector<RichSpan>& spans) {
    std::vector<Token> tokens;
    bool wordClosed = false; // the last word ended at a character lines break around
    for (int si = 0; si < int(spans.size()); ++si) {
        const std::string& text = spans[si].text;
        for (size_t i = 0; i < text.size();) {
            // Clamped to the bytes left, so a sequence cut short at the end of the span is not
            // read past it.
            size_t n = std::min(Utf8SequenceLength(uint8_t(text[i])), text.size() - i);
            Token::Kind kind = text[i] == '\n'                       ? Token::Break
                               : (text[i] == ' ' || text[i] == '\t') ? Token::Space
                                                                     : Token::Word;
            // Skipped before it can start a token or change wordClosed, so "\r\n" counts as one
            // break.
            if (text[i] == '\r') {
                ++i;
                continue;
            }
            bool breaksAround = kind == Token::Word && BreaksAround(DecodeUtf8At(text, i, n));
            if (kind == Token::Break) {
                tokens.push_back({Token::Break, {}});
            } else {
                // A character that allows breaks stands alone: it starts a new token itself, and
                // wordClosed makes the next character start another. Two Latin letters, one
                // Chinese character and one more letter thus give three Word tokens, with no
                // spaces needed to wrap between them.
                if (tokens.empty() || tokens.back().kind != kind ||
                    (kind == Token::Word && (wordClosed || breaksAround)))
                    tokens.push_back({kind, {}});
                auto& pieces = tokens.back().pieces;
                if (pieces.empty() || pieces.back().span != si)
                    pieces.push_back({si, {}});
                pieces.back().text.append(text, i, n);
            }
            wordClosed = breaksAround;
            i += n;
        }
    }
    return tokens;
}

struct LinePiece {
    int span;
    std::string text;
    bool fallback = false;
};

struct Line {
    std::vector<LinePiece> pieces;
    float width = 0; // without trailing spaces
};

struct Shaped {
    std::vector<Line> lines;
    // Shape fills both vectors with one entry per span, in span order. The pointers come from
    // FontLibrary and are not closed here.
    std::vector<TTF_Font*> fonts;     // per span
    std::vector<TTF_Font*> fallbacks; // per span; null without a fallback font
    TTF_Font* baseFont = nullptr;

    TTF_Font* FontOf(int span, bool fallback) const {
        return fallback ? fallbacks[span] : fonts[span];
    }
};

// Joins text of the same span and font into one piece. "a b" in one style arrives as three calls
// but becomes a single piece, which Place turns into a single run and Draw into a single texture.
void Append(Line& line, int span, bool fallback, std::string_view text) {
    if (!line.pieces.empty() && line.pieces.back().span == span &&
        line.pieces.back().fallback == fallback)
        line.pieces.back().text += text;
    else
        line.pieces.push_back({span, std::string(text), fallback});
}

// The token's pieces cut where the span's font lacks characters that the fallback font has.
std::vector<Piece> ByCoverage(const Shaped& shaped, const std::vector<Piece>& pieces) {
    std::vector<Piece> out;
    for (const Piece& p : pieces) {
        TTF_Font* primary = shaped.fonts[p.span];
        TTF_Font* fallback = shaped.fallbacks[p.span];
        for (size_t i = 0; i < p.text.size();) {
            size_t n = std::min(Utf8SequenceLength(uint8_t(p.text[i])), p.text.size() - i);
            char32_t c = DecodeUtf8At(p.text, i, n);
            // A character that neither font has stays with the span's own font, so it does not
            // split the piece.
            bool useFallback = fallback != nullptr && !TTF_GlyphIsProvided32(primary, c) &&
                               TTF_GlyphIsProvided32(fallback, c);
            if (out.empty() || out.back().span != p.span || out.back().fallback != useFallback)
                out.push_back({p.span, {}, useFallback});
            out.back().text.append(p.text, i, n);
            i += n;
        }
    }
    return out;
}

// Breaks the tokens into lines no wider than maxWidth (infinite: no wrapping).
std::optional<Shaped> Shape(const std::vector<RichSpan>& spans, const std::vector<Token>& tokens,
                            const TextSettings& settings, int size, float maxWidth) {
    Shaped shaped;
    FontLibrary& library = FontLibrary::Instance();
    // Besides proving that the font exists at this size, it gives blank lines their height in
    // MetricsOf.
    shaped.baseFont = library.Get(settings.font, size, settings.fontStyle);
    if (!shaped.baseFont)
        return std::nullopt;
    for (const RichSpan& span : spans) {
        // The style is used as a bit set, so a tag adds to the text's own style and cannot remove
        // from it: style 1 with an italic span gives 3.
        int style = int(settings.fontStyle) | (span.bold ? 1 : 0) | (span.italic ? 2 : 0);
        TTF_Font* font = library.Get(settings.font, span.size.value_or(size), FontStyle(style));
        if (!font)
            return std::nullopt;
        shaped.fonts.push_back(font);
        shaped.fallbacks.push_back(library.GetFallback(span.size.value_or(size), FontStyle(style)));
    }
    auto width = [&](const Piece& p) { return Measure(shaped.FontOf(p.span, p.fallback), p.text); };

    Line line;
    // Spaces wait here until a word follows on the same line. If the line ends first, finish
    // discards them, which keeps trailing spaces out of its width and alignment.
    std::vector<Piece> pendingSpaces;
    float pendingWidth = 0;
    bool wrapped = false; // the current line began at a wrap, not at a line break
    auto finish = [&] {
        // Moving from line leaves its width as it was, so a fresh Line must replace it before the
        // next word is measured.
        shaped.lines.push_back(std::move(line));
        line = Line{};
        pendingSpaces.clear();
        pendingWidth = 0;
    };
    for (const Token& shapedToken : tokens) {
        // Done for each size and not in Tokenize, because coverage depends on the fonts chosen
        // above.
        const Token token{shapedToken.kind, ByCoverage(shaped, shapedToken.pieces)};
        switch (token.kind) {
        // Ends the line even when it is empty, so blank lines are kept: "a\n\nb" gives three
        // lines. Clearing wrapped lets the next line keep its leading spaces as an indent.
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
            // With maxWidth 100, a line of 60 and a pending space of 5, a word of 35 stays (100
            // against 100.5) and one of 36 wraps. An empty line is not finished here, so an
            // overlong word leaves no blank line before it.
            if (!line.pieces.empty() && line.width + pendingWidth + w > maxWidth + kEpsilon) {
                finish();
                wrapped = true;
            }
            // After a wrap this list is already empty, so the new line starts with the word
            // itself.
            for (const Piece& p : pendingSpaces)
                Append(line, p.span, p.fallback, p.text);
            line.width += pendingWidth;
            pendingSpaces.clear();
            pendingWidth = 0;
            // Tested again because the word may now be on a new line, or behind an indent on a
            // line that had no pieces and so was not wrapped above.
            if (line.width + w <= maxWidth + kEpsilon) {
                for (const Piece& p : token.pieces)
                    Append(line, p.span, p.fallback, p.text);
                line.width += w;
                break;
            }
            // A word wider than a whole line is broken between characters.
            for (const Piece& p : token.pieces) {
                for (size_t i = 0; i < p.text.size();) {
                    size_t n = std::min(Utf8SequenceLength(uint8_t(p.text[i])), p.text.size() - i);
                    std::string_view ch(p.text.data() + i, n);
                    float cw = Measure(shaped.FontOf(p.span, p.fallback), ch);
                    // The first character is placed whatever its width, so even a maxWidth of 0
                    // makes progress instead of finishing empty lines forever.
                    if (!line.pieces.empty() && line.width + cw > maxWidth + kEpsilon) {
                        finish();
                        wrapped = true;
                    }
                    Append(line, p.span, p.fallback, ch);
                    line.width += cw;
                    i += n;
                }
            }
            break;
        }
        }
    }
    // The last line has no break token after it. Empty text reaches this too, so the result has at
    // least one line.
    finish();
    return shaped;
}

struct LineMetrics {
    float ascent, height;
};

// The tallest font on the line decides for the whole line. lineSpacing scales the distance to the
// next line but not the ascent, so it leaves the first line where it is.
LineMetrics MetricsOf(const Shaped& shaped, const Line& line, float lineSpacing) {
    int ascent = 0, skip = 0;
    if (line.pieces.empty()) {
        ascent = TTF_FontAscent(shaped.baseFont);
        skip = TTF_FontLineSkip(shaped.baseFont);
    }
    for (const LinePiece& p : line.pieces) {
        TTF_Font* font = shaped.FontOf(p.span, p.fallback);
        ascent = std::max(ascent, TTF_FontAscent(font));
        skip = std::max(skip, TTF_FontLineSkip(font));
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
        // total already includes this line, so the line must fit whole. In a height of 50, lines
        // of 20 reach 20, 40 and 60: two are shown and shownHeight is 40.
        bool visible = settings.verticalOverflow == VerticalWrapMode::Overflow ||
                       total <= rectSize.y + kEpsilon;
        // True just while all earlier lines were shown, so the shown lines are an unbroken run
        // from the first, as the loop below expects.
        if (visible && shown == int(metrics.size()) - 1) {
            ++shown;
            shownHeight = total;
        }
    }
    layout.preferred.y = total;
    layout.lineCount = shown;
    // The height is tested again because Overflow shows all lines however tall they are; without
    // this, best fit would not shrink such a text.
    layout.fits = shown == int(shaped.lines.size()) && total <= rectSize.y + kEpsilon &&
                  layout.preferred.x <= rectSize.x + kEpsilon;

    const int anchor = int(settings.alignment);
    // Relies on TextAnchor listing its values row by row, three to a row: MiddleRight is 5, giving
    // row 1 and column 2. Reordering the enum breaks the alignment.
    const int row = anchor / 3, column = anchor % 3;
    // The upper edge of the first line, with y up. For a height of 100 and 40 shown, it is 100, 70
    // or 40; the middle case fills 70 down to 30.
    float top = row == 0 ? rectSize.y : row == 1 ? (rectSize.y + shownHeight) * 0.5f : shownHeight;
    for (int li = 0; li < shown; ++li) {
        const Line& line = shaped.lines[li];
        // A line wider than the rectangle gets a negative x here, so centred text sticks out
        // equally on both sides.
        float x = column == 0   ? 0
                  : column == 1 ? (rectSize.x - line.width) * 0.5f
                                : rectSize.x - line.width;
        for (const LinePiece& p : line.pieces) {
            TTF_Font* font = shaped.FontOf(p.span, p.fallback);
            TextRun run;
            run.text = p.text;
            run.font = font;
            run.color = spans[p.span].color;
            run.size = {Measure(font, p.text), float(TTF_FontHeight(font))};
            // Puts all pieces of a line on one baseline: with a line ascent of 20, a piece whose
            // font has ascent 12 starts 8 lower.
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
    // A negative width counts as 0, and infinity makes the width tests in Shape pass for any word.
    const float maxWidth = settings.horizontalOverflow == HorizontalWrapMode::Wrap
                               ? std::max(rectSize.x, 0.0f)
                               : std::numeric_limits<float>::infinity();

    auto layoutAt = [&](int size) -> TextLayout {
        auto shaped = Shape(spans, tokens, settings, size, maxWidth);
        // A missing font gives a layout without runs that does not fit, so best fit goes on to
        // smaller sizes.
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
    // A maximum below the minimum is raised to it, so the search range is not reversed.
    int hi = std::max(settings.resizeTextMaxSize, lo);
    TextLayout best = layoutAt(hi);
    if (best.fits)
        return best;
    std::optional<TextLayout> found;
    // Sizes from lo to hi - 1 are still open; hi is known not to fit. With 10 to 40 and 17 the
    // largest that fits, it tries 25, 17, 21, 19 and 18, then stops with 17 in found.
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        TextLayout candidate = layoutAt(mid);
        if (candidate.fits) {
            // lo moves past each size that fits, so a later find is larger and may replace this
            // one.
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

namespace {

// The byte offset of the first `chars` UTF-8 characters of text.
size_t Utf8Offset(std::string_view text, int chars) {
    int seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Counts bytes that start a character and skips continuation bytes, whose top bits are 10.
        // For "aéb" and 2 characters the result is 3, as é takes two bytes. Asking for more
        // characters than there are gives the full length.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == chars)
                return i;
            ++seen;
        }
    }
    return text.size();
}

// The part of a run that can reach the visible x range [x0, x1] of the text's space, where the
// run is wider than that range by far: a line many screens long is drawn as the characters on
// screen, not rendered whole. The part starts at a character boundary; its position follows
// the characters left out.
TextRun VisiblePart(const TextRun& run, float x0, float x1) {
    const float margin = float(TTF_FontHeight(run.font));
    int before = 0, beforeCount = 0;
    // When the run starts inside the range, both counts stay 0 and nothing is cut on the left.
    // Otherwise SDL_ttf reports how many characters fit into the hidden width and how wide they
    // are.
    if (x0 - margin > run.position.x) {
        TTF_MeasureUTF8(run.font, run.text.c_str(), int(x0 - margin - run.position.x), &before,
                        &beforeCount);
    }
    int upTo = 0, upToCount = 0;
    // Also measured from the start of the run, so both counts refer to the same text. The limit
    // keeps the float within int range for the cast.
    TTF_MeasureUTF8(run.font, run.text.c_str(),
                    int(std::min(x1 + margin - run.position.x, float(1 << 30))), &upTo, &upToCount);
    size_t begin = beforeCount > 0 ? Utf8Offset(run.text, beforeCount) : 0;
    // One character more than fits, so the one crossing the right edge is included: counts of 100
    // and 180 keep 81 characters.
    size_t end = Utf8Offset(run.text, upToCount + 1);
    TextRun part = run;
    part.text = begin < end ? run.text.substr(begin, end - begin) : std::string();
    part.position.x += float(before);
    return part;
}

} // namespace

void TextRenderer::Draw(RenderTarget& target, const TextLayout& layout,
                        const glm::mat4& localToScreen, Color color, float alpha, bool solid,
                        glm::vec2 offset) {
    // The target's corners in the text's space bound what any run can show.
    const glm::mat4 toLocal = glm::inverse(localToScreen);
    // All four corners are needed, since under a rotation any of them can be the outermost. The
    // offset is subtracted because the runs are compared before it is added to them.
    float x0 = std::numeric_limits<float>::infinity(), x1 = -x0;
    for (glm::vec2 corner : {glm::vec2(0, 0), glm::vec2(float(target.Width()), 0),
                             glm::vec2(0, float(target.Height())),
                             glm::vec2(float(target.Width()), float(target.Height()))}) {
        const float x = (toLocal * glm::vec4(corner, 0, 1)).x - offset.x;
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
    }
    // A matrix without an inverse gives no finite bounds; the runs are then drawn without culling.
    const bool culling = std::isfinite(x0) && std::isfinite(x1);
    for (const TextRun& whole : layout.runs) {
        if (whole.text.empty() || !whole.font)
            continue;
        // A run skipped here is not marked as used, so its texture goes at the next EndFrame.
        if (culling && (whole.position.x > x1 || whole.position.x + whole.size.x < x0))
            continue;
        // With 800 visible and a font height of 20, runs up to 1680 are rendered whole. Those keep
        // one cache key while they scroll, whereas a cut part gets a new key when its characters
        // change.
        const bool wide =
            culling && whole.size.x > 2 * (x1 - x0) + 4 * float(TTF_FontHeight(whole.font));
        TextRun part;
        if (wide)
            part = VisiblePart(whole, x0, x1);
        const TextRun& run = wide ? part : whole;
        if (run.text.empty())
            continue;
        auto key = std::make_pair(run.font, run.text);
        auto it = m_cache.find(key);
        if (it == m_cache.end()) {
            // Rendered in white and coloured through the vertices, so a shadow or a recoloured
            // copy shares the cached texture.
            SDL_Surface* surface =
                TTF_RenderUTF8_Blended(run.font, run.text.c_str(), SDL_Color{255, 255, 255, 255});
            // Stored even when rendering gave no texture, so a failing run is not rendered again
            // while it is drawn every frame.
            it = m_cache.emplace(key, Entry{Texture::FromSurface(surface, run.text)}).first;
        }
        it->second.used = true;
        const std::shared_ptr<Texture>& texture = it->second.texture;
        if (!texture)
            continue;
        Color c = solid ? color : run.color.value_or(color);
        c.a *= alpha;
        glm::vec2 p = run.position + offset;
        // Taken from the texture and not from run.size, which for a cut part is still the size of
        // the whole run.
        glm::vec2 size(float(texture->Width()), float(texture->Height()));
        // Lower left, upper left, upper right, lower right: p is the top-left corner and y points
        // up. uvs follows the same order, with v = 1 at the top, and kQuad splits the quad along
        // corners 0 and 2.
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

size_t TextRenderer::CachedPixelCount() const {
    size_t pixels = 0;
    for (const auto& [key, entry] : m_cache) {
        if (entry.texture)
            pixels += size_t(entry.texture->Width()) * size_t(entry.texture->Height());
    }
    return pixels;
}

// Clearing the mark means an entry must be drawn again before the next call to survive it. A run
// last drawn in frame 1 outlives that frame's call and is erased by the one after frame 2.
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
