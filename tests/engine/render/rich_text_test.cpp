/*
 * Checks the markup parser, which splits a string into styled spans, and the layout, which turns
 * text, settings and a box into placed runs. Parser results are compared with whole lists of
 * expected spans. Several layout tests measure first: they take a width or a line height from one
 * layout and size the next box from it, so they do not depend on exact font metrics. Run positions
 * are relative to the box, with y going up from its bottom edge.
 */
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include "engine/files/file_util.h"
#include "engine/render/rich_text.h"
#include "engine/render/text_layout.h"

namespace {

using engine::Color;
using engine::ReadFileBytes;
using engine::RichSpan;

// A span with only its text set; style, colour and size stay at their defaults, which is how text
// outside tags must come out.
RichSpan Plain(std::string text) {
    return {std::move(text)};
}

TEST(RichText, ParsesPairedTagsAndKeepsTheRestAsText) {
    const Color red{1, 0, 0, 1};
    struct Case {
        const char* input;
        std::vector<RichSpan> spans;
    };
    // Span fields are given in order: text, bold, italic, colour, size. In the mismatched case
    // </b> arrives while <i> is the innermost open tag, so it closes nothing and stays as text.
    // The </i> then closes its own tag, and <b>, left open at the end, turns back into text. Equal
    // tags inside each other add nothing, and a pair with nothing in it gives no span.
    const Case cases[] = {
        {"plain", {Plain("plain")}},
        {"a<b>b</b>c", {Plain("a"), {"b", true}, Plain("c")}},
        {"<color=#ff0000>red</color>", {{"red", false, false, red}}},
        {"<color=red><b>x</b>y</color>", {{"x", true, false, red}, {"y", false, false, red}}},
        {"<size=30>big</size> small", {{"big", false, false, {}, 30}, Plain(" small")}},
        {"<size='24'>q</size>", {{"q", false, false, {}, 24}}},
        {"<i><i>x</i></i>", {{"x", false, true}}},
        {"<b></b>", {}},
        // Unclosed, stray, mismatched, unknown or malformed tags are text.
        {"a<b>b", {Plain("a<b>b")}},
        {"x</b>y", {Plain("x</b>y")}},
        {"<b>a<i>b</b>c</i>", {Plain("<b>a"), {"b</b>c", false, true}}},
        {"<colour=red>x</colour>", {Plain("<colour=red>x</colour>")}},
        {"<color=#12345>x</color>", {Plain("<color=#12345>x</color>")}},
        {"<size=0>x</size>", {Plain("<size=0>x</size>")}},
        {"1 < 2 and 3 > 2", {Plain("1 < 2 and 3 > 2")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(engine::ParseRichText(c.input), c.spans);
    }
}

// Hostile markup of a few megabytes: a run of '<' before one '>', and tags nested a hundred
// thousand deep. Each parses in one pass (quadratic work would take a minute here).
TEST(RichText, LongHostileMarkupParsesInLinearTime) {
    const size_t n = 1'000'000;
    std::string lt(n, '<');
    lt += '>';
    // No '<' here opens a valid tag, so the whole input comes back as one plain span.
    EXPECT_EQ(engine::ParseRichText(lt), (std::vector<RichSpan>{Plain(lt)}));

    std::string nested, expected;
    // 62,500 rounds with two tags each make 125,000 open tags at the deepest point. The closing
    // tags below come in the opposite order, colour before bold, so that each matches the
    // innermost open one.
    for (size_t i = 0; i < n / 16; ++i) {
        nested += "<b><color=red>x";
        expected += 'x';
    }
    for (size_t i = 0; i < n / 16; ++i)
        nested += "</color></b>";
    auto spans = engine::ParseRichText(nested);
    // Each x has the same bold and red style, since repeating a tag changes nothing; neighbours of
    // equal style are joined, so 62,500 pieces become one span.
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0], (RichSpan{expected, true, false, Color{1, 0, 0, 1}}));
}

TEST(RichText, ParsesColours) {
    // In the short form each digit is doubled, and a colour without alpha is opaque: #abc becomes
    // aabbccff. With eight digits the last two are the alpha.
    EXPECT_EQ(engine::ParseColor("#abc"), Color::FromRgba(0xaabbccff));
    EXPECT_EQ(engine::ParseColor("#11223344"), Color::FromRgba(0x11223344));
    EXPECT_EQ(engine::ParseColor("#FF8000"), Color::FromRgba(0xff8000ff));
    EXPECT_EQ(engine::ParseColor("white"), Color::White());
    // An unknown name, or a digit that is not hexadecimal, gives no value and not some default
    // colour, so the caller can tell the difference.
    EXPECT_EQ(engine::ParseColor("nope"), std::nullopt);
    EXPECT_EQ(engine::ParseColor("#ggg"), std::nullopt);
}

engine::TextSettings Settings(int size,
                              engine::TextAnchor alignment = engine::TextAnchor::UpperLeft) {
    engine::TextSettings s;
    s.fontSize = size;
    s.alignment = alignment;
    return s;
}

// The y of a run is its top edge. For the first line of top-aligned text in a box 100 high that is
// 100.
float LineTop(const engine::TextRun& run) {
    return run.position.y;
}

TEST(TextLayout, WrapsAlignsAndTruncates) {
    // One line, top-left.
    auto one = engine::LayoutText("Hello world", Settings(20), {1000, 100});
    ASSERT_EQ(one.runs.size(), 1u);
    EXPECT_EQ(one.lineCount, 1);
    EXPECT_TRUE(one.fits);
    EXPECT_FLOAT_EQ(one.runs[0].position.x, 0);
    EXPECT_FLOAT_EQ(LineTop(one.runs[0]), 100);

    // Centred both ways.
    auto centred = engine::LayoutText("Hello world", Settings(20, engine::TextAnchor::MiddleCenter),
                                      {1000, 100});
    ASSERT_EQ(centred.runs.size(), 1u);
    EXPECT_NEAR(centred.runs[0].position.x, (1000 - centred.runs[0].size.x) / 2, 0.01);
    // The text is centred on half the box height, so its top lies half its own height above that:
    // a text 24 high in a box of 100 runs from 62 down to 38.
    EXPECT_NEAR(LineTop(centred.runs[0]), (100 + centred.preferred.y) / 2, 0.01);

    // Lower right.
    auto lower = engine::LayoutText("Hello world", Settings(20, engine::TextAnchor::LowerRight),
                                    {1000, 100});
    EXPECT_NEAR(lower.runs[0].position.x + lower.runs[0].size.x, 1000, 0.01);
    // Text at the bottom ends at y = 0, so its top is at its own height.
    EXPECT_NEAR(LineTop(lower.runs[0]), lower.preferred.y, 0.01);

    // Three words in a box one word wide: three lines, spaces at the breaks dropped.
    float wordWidth = engine::LayoutText("www", Settings(20), {1000, 100}).preferred.x;
    auto wrapped = engine::LayoutText("www www www", Settings(20), {wordWidth + 5, 1000});
    ASSERT_EQ(wrapped.runs.size(), 3u);
    EXPECT_EQ(wrapped.lineCount, 3);
    for (const auto& run : wrapped.runs) {
        EXPECT_EQ(run.text, "www");
        EXPECT_FLOAT_EQ(run.position.x, 0);
    }
    EXPECT_GT(LineTop(wrapped.runs[0]), LineTop(wrapped.runs[1]));

    // A word wider than the box breaks between characters.
    auto broken = engine::LayoutText("wwwwwwww", Settings(20), {wordWidth + 1, 1000});
    // The box holds about three of the eight letters, so there must be a break inside the word.
    // The width check below leaves a little slack for rounding.
    EXPECT_GE(broken.lineCount, 2);
    for (const auto& run : broken.runs)
        EXPECT_LE(run.size.x, wordWidth + 1.5f);

    // Explicit line breaks; a box two lines high shows two of three lines.
    float lineHeight = one.preferred.y;
    // Two and a half line heights hold two whole lines. The third is dropped, not drawn in part,
    // and fits reports the loss; with overflow allowed the same box keeps the three lines.
    auto truncated = engine::LayoutText("a\nb\nc", Settings(20), {1000, lineHeight * 2.5f});
    EXPECT_EQ(truncated.lineCount, 2);
    EXPECT_FALSE(truncated.fits);
    auto overflow = Settings(20);
    overflow.verticalOverflow = engine::VerticalWrapMode::Overflow;
    EXPECT_EQ(engine::LayoutText("a\nb\nc", overflow, {1000, lineHeight * 2.5f}).lineCount, 3);
}

TEST(TextLayout, BestFitPicksTheLargestSizeThatFits) {
    const char* text = "The quick brown fox jumps over the lazy dog";
    auto settings = Settings(14);
    settings.resizeTextForBestFit = true;
    settings.resizeTextMinSize = 8;
    settings.resizeTextMaxSize = 60;

    for (glm::vec2 rect : {glm::vec2(200, 60), glm::vec2(300, 200), glm::vec2(120, 120)}) {
        SCOPED_TRACE(testing::Message() << rect.x << " x " << rect.y);
        auto fitted = engine::LayoutText(text, settings, rect);
        EXPECT_TRUE(fitted.fits);
        // The size found must lie strictly between the limits. At the upper limit one size more
        // might fit as well, and the check below would prove nothing.
        ASSERT_GT(fitted.fontSize, 8);
        ASSERT_LT(fitted.fontSize, 60);
        // The largest size is proved from both sides: one point more no longer fits, and the size
        // itself does, in layouts with best fit off.
        EXPECT_FALSE(engine::LayoutText(text, Settings(fitted.fontSize + 1), rect).fits);
        EXPECT_TRUE(engine::LayoutText(text, Settings(fitted.fontSize), rect).fits);
    }
    EXPECT_EQ(engine::LayoutText(text, settings, {5000, 5000}).fontSize, 60);
    auto tiny = engine::LayoutText(text, settings, {10, 10});
    // When not even the smallest size fits, that size is used all the same, and fits stays false.
    EXPECT_EQ(tiny.fontSize, 8);
    EXPECT_FALSE(tiny.fits);
}

TEST(TextLayout, RichRunsShareTheBaselineAndKeepTheirColours) {
    auto layout =
        engine::LayoutText("<size=40>A</size><color=red>b</color>", Settings(14), {1000, 200});
    ASSERT_EQ(layout.runs.size(), 2u);
    const auto& big = layout.runs[0];
    const auto& small = layout.runs[1];
    // The baseline lies one ascent below the top of a run, so top minus ascent must agree for the
    // two sizes. The tops themselves differ: the smaller letter begins lower.
    EXPECT_FLOAT_EQ(big.position.y - float(TTF_FontAscent(big.font)),
                    small.position.y - float(TTF_FontAscent(small.font)));
    EXPECT_LT(small.position.y, big.position.y);
    EXPECT_FLOAT_EQ(small.position.x, big.position.x + big.size.x);
    // A run without a colour tag has its colour left unset, which keeps it distinct from one given
    // a colour by the markup.
    EXPECT_EQ(big.color, std::nullopt);
    EXPECT_EQ(small.color, (Color{1, 0, 0, 1}));
}

TEST(TextLayout, FontsRegisteredFromBytesAreFoundByName) {
    auto bytes =
        ReadFileBytes(std::string(engine::FontLibrary::kDefaultFolder) + "DejaVuSansMono.ttf");
    ASSERT_TRUE(bytes);
    // The font library is one instance shared by the whole process, and a name once taken stays
    // taken, so another test that registers bytes has to choose its own name.
    ASSERT_TRUE(engine::FontLibrary::Instance().AddFontData("TestMono", *bytes));
    auto settings = Settings(20);
    settings.font = "TestMono";
    auto mono = engine::LayoutText("iiii", settings, {1000, 100});
    auto wide = engine::LayoutText("mmmm", settings, {1000, 100});
    // In a proportional font four m are wider than four i, so equal widths show that the
    // registered font was really used.
    EXPECT_FLOAT_EQ(mono.preferred.x, wide.preferred.x); // monospaced: the bytes were used
    settings.font = "";
    EXPECT_LT(engine::LayoutText("iiii", settings, {1000, 100}).preferred.x,
              engine::LayoutText("mmmm", settings, {1000, 100}).preferred.x);
    // Bytes under a name in use stay.
    EXPECT_FALSE(engine::FontLibrary::Instance().AddFontData("TestMono", {1, 2, 3}));
}

} // namespace

namespace {

// Decodes UTF-8: the lead byte gives the length n, and 0x7F >> n masks off its length bits,
// leaving the first bits of the character. Each further byte adds six bits. For 解, the bytes E8 A7
// A3 give 8, then 0x227, then 0x89E3. The text must be valid UTF-8, because neither the length nor
// the following bytes are checked.
std::vector<char32_t> CodePoints(const std::string& text) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < text.size();) {
        auto lead = uint8_t(text[i]);
        size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : 4;
        char32_t c = n == 1 ? lead : lead & (0x7F >> n);
        for (size_t k = 1; k < n; ++k)
            c = (c << 6) | (uint8_t(text[i + k]) & 0x3F);
        out.push_back(c);
        i += n;
    }
    return out;
}

// The host's own texts are Chinese ("解包完成!!!"); the default font has no Chinese, so those
// characters are drawn with the fallback font, and lines break between them as between words.
TEST(TextLayout, CharactersTheFontLacksUseTheFallbackAndBreakBetweenThemselves) {
    auto layout = engine::LayoutText("解包完成!!!", Settings(20), {1000, 100});
    // One line, but two runs: a run has a single font, so it ends where the text passes from the
    // fallback font back to the default one.
    ASSERT_EQ(layout.runs.size(), 2u);
    for (const engine::TextRun& run : layout.runs) {
        for (char32_t c : CodePoints(run.text))
            EXPECT_TRUE(TTF_GlyphIsProvided32(run.font, c))
                << run.text << " lacks U+" << std::hex << uint32_t(c);
        EXPECT_GT(run.size.x, 0);
    }
    EXPECT_EQ(layout.runs[0].text, "解包完成");
    EXPECT_EQ(layout.runs[1].text, "!!!");
    // The first run starts at x = 0, so its width is where the second must begin; the change of
    // font leaves no gap.
    EXPECT_FLOAT_EQ(layout.runs[1].position.x, layout.runs[0].size.x);

    // "Hi 解包" fits a line and "完成" goes on the next: no space needed to break there.
    float fits = engine::LayoutText("Hi 解包", Settings(20), {1000, 100}).preferred.x;
    // The 2 spare pixels are too few for another character, so the break has to come right after
    // 解包.
    auto wrapped = engine::LayoutText("Hi 解包完成", Settings(20), {fits + 2, 1000});
    EXPECT_EQ(wrapped.lineCount, 2);
    // Two runs on the first line, one for each font, and one on the second. The space in "Hi " is
    // kept because the line goes on after it; only spaces at a break are dropped.
    ASSERT_EQ(wrapped.runs.size(), 3u);
    EXPECT_EQ(wrapped.runs[0].text, "Hi ");
    EXPECT_EQ(wrapped.runs[1].text, "解包");
    EXPECT_EQ(wrapped.runs[2].text, "完成");
    EXPECT_LT(wrapped.runs[2].position.y, wrapped.runs[1].position.y);
}

} // namespace
