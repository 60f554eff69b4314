/*
 * Tests the two halves of the launch screen's wording: parsing "key|text#" entries into a
 * dictionary, and composing progress texts from such a dictionary. Bad dictionary text comes back
 * as an error value from the parser, while a key missing at composition time throws. Both name the
 * faulty entry or key.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/launch/language_dictionary.h"
#include "host/launch/launch_texts.h"

namespace {

using host::LanguageDictionary;
using host::ParseLanguageDictionary;
using testing::HasSubstr;

// The first bar ends the key, so "k|x|y#" gives "k" the text "x|y". An entry counts only once its
// hash is reached: "a|one#b|two" yields just "a". Line breaks after a hash do not become part of
// the next key.
TEST(LanguageDictionary, EntriesEndAtEachHash) {
    struct Case {
        const char* label;
        const char* text;
        LanguageDictionary expected;
    };
    const std::vector<Case> cases = {
        {"two entries", "a|one#b|two#", {{"a", "one"}, {"b", "two"}}},
        {"last hash missing", "a|one#b|two", {{"a", "one"}}},
        {"nothing", "", {}},
        {"text with bars, empty text", "k|x|y#e|#", {{"k", "x|y"}, {"e", ""}}},
        {"one entry a line", "a|加载中#\nb|无网络#\r\n", {{"a", "加载中"}, {"b", "无网络"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto parsed = ParseLanguageDictionary(c.text);
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(*parsed, c.expected);
    }
}

// Entries are counted from 1, and an empty text is legal where an empty key is not. A repeated key
// is an error, not an overwrite.
TEST(LanguageDictionary, MalformedEntriesAreRefused) {
    struct Case {
        const char* text;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"a|one#no bar#", "entry 2 has no '|' between key and text"},
        {"|text#", "entry 1 has an empty key"},
        {"a|one#a|again#", "entry 2 repeats the key 'a'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = ParseLanguageDictionary(c.text);
        EXPECT_FALSE(parsed);
        const std::string& error = parsed.error();
        EXPECT_THAT(error, HasSubstr("Failed to parse the language dictionary 'config/us'"));
        EXPECT_THAT(error, HasSubstr(c.error));
    }
}

// The spaces at the ends of these texts matter: number and suffix are appended directly, so
// "Unpacking " and 0 give "Unpacking 0%".
const LanguageDictionary kTexts = {
    {"ui_tyxx_tips1835", "Loading"},         {"ui_tyxx_tips1864", "Unpacking "},
    {"ui_tyxx_tips1836", "Updating "},       {"ui_tyxx_tips1889", "Downloading"},
    {"ui_tyxx_tips1890", "Download failed"}, {"ui_tyxx_tips1901", "Update of "},
    {"ui_tyxx_tips1902", " MB, continue?"},
};

TEST(LaunchTexts, ProgressTexts) {
    namespace texts = host::launch_texts;
    struct Case {
        std::string actual;
        const char* expected;
    };
    // Percentages are cut, not rounded: 2 of 3 is 66.67 and shows 66, and 0.4567 shows 45. Sizes
    // are divided by 1024 * 1024 and shown with two decimals, so 1572864 bytes become 1.50. Every
    // text is composed while this list is built, so a missing key would end the test before the
    // first comparison.
    const std::vector<Case> cases = {
        {texts::Created(kTexts), "Loading"},
        {texts::ExtractionStarting(kTexts), "Unpacking -%"},
        {texts::ExtractionProgress(kTexts, 0, 120), "Unpacking 0%"},
        {texts::ExtractionProgress(kTexts, 119, 120), "Unpacking 99%"}, // rounded down
        {texts::ExtractionProgress(kTexts, 120, 120), "Unpacking 100%"},
        {texts::UpdateFound(kTexts), "Updating .."},
        {texts::DownloadStarting(kTexts), "Downloading 0%"},
        {texts::DownloadProgress(kTexts, 0.4567f), "Downloading 45%"},
        {texts::Downloaded(kTexts), "Updating ...."},
        {texts::Applying(kTexts, 2, 3), "Updating 66%"},
        {texts::DownloadFailed(kTexts), "Download failed"},
        {texts::UpdateSize(kTexts, 1572864), "Update of 1.50 MB, continue?"},
        {texts::UpdateSize(kTexts, 0), "Update of 0.00 MB, continue?"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(LaunchTexts, AMissingKeyIsABuildFault) {
    try {
        host::launch_texts::DownloadStarting({{"ui_tyxx_tips1835", "Loading"}});
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), HasSubstr("'ui_tyxx_tips1889'"));
    }
}

} // namespace
