// The line rules of the plain-text formats, each case read by both rule sets.
#include <gtest/gtest.h>

#include "engine/text_lines.h"

namespace {

using Lines = std::vector<std::string>;

TEST(TextLines, EachFormatBreaksLinesByItsOwnRules) {
    struct Case {
        std::string_view text;
        Lines versionManifest; // "\n" alone
        Lines textFile;        // byte order mark, "\r\n", "\r", final break
    };
    // In "a\r\r\n" the text-file rules end "a" at the first "\r" and take "\r\n" as one break that
    // ends an empty line; the manifest rules see a single break and keep both "\r". Empty text is
    // one empty line for the manifest and no line for a text file.
    const Case cases[] = {
        {"", {""}, {}},
        {"1.0.0", {"1.0.0"}, {"1.0.0"}},
        {"1.0.0\n1.0.1\n", {"1.0.0", "1.0.1", ""}, {"1.0.0", "1.0.1"}},
        {"a\r\nb\rc", {"a\r", "b\rc"}, {"a", "b", "c"}},
        {"a\n\nb", {"a", "", "b"}, {"a", "", "b"}},
        {"a\r\r\n", {"a\r\r", ""}, {"a", ""}},
        {"\xEF\xBB\xBFmod|x|y", {"\xEF\xBB\xBFmod|x|y"}, {"mod|x|y"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine::SplitLines(c.text, engine::kVersionManifestLines), c.versionManifest)
            << c.text;
        EXPECT_EQ(engine::SplitLines(c.text, engine::kTextFileLines), c.textFile) << c.text;
    }
}

TEST(TextLines, FieldsAndNumbersLoseTheBlanksAroundThem) {
    EXPECT_EQ(engine::SplitFields(" mod | a/b.txt |ab12 ", '|'), (Lines{"mod", "a/b.txt", "ab12"}));
    EXPECT_EQ(engine::SplitFields("del", '|'), (Lines{"del"}));
    // Two separators make three fields; empty ones are kept, so positions do not shift.
    EXPECT_EQ(engine::SplitFields("new||", '|'), (Lines{"new", "", ""}));

    EXPECT_EQ(engine::ParseDecimal<int>(engine::TrimBlanks(" 42\r\n")), 42);
    EXPECT_EQ(engine::TrimFinalLineBreaks("12\r\n\n"), "12");
    EXPECT_EQ(engine::TrimFinalLineBreaks(" 12 "), " 12 "); // blanks stay: not a number then
    EXPECT_EQ(engine::ParseDecimal<int32_t>(engine::TrimFinalLineBreaks(" 12\n")), std::nullopt);
    // Above the int32_t maximum of 2147483647: the result is no value, not a wrapped or clipped
    // one.
    EXPECT_EQ(engine::ParseDecimal<int32_t>("99999999999"), std::nullopt);
    EXPECT_EQ(engine::ParseDecimal<int32_t>(""), std::nullopt);
}

} // namespace
