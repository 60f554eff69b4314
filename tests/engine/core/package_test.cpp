// The package reader on folders whose package.json is damaged or has keys of the wrong kind.
#include <gtest/gtest.h>

#include "engine/core/package.h"
#include "engine/files/file_util.h"
#include "tests/common/temp_dir.h"

namespace vantrok::test {
namespace {

// A table of texts is written one by one as package.json into a folder of its own, and
// Package::Open has to accept it or answer with the expected sentence. The whole error string is
// compared, so a second complaint or a changed path would fail too.
TEST(Packages, PackageJsonOfTheWrongShapeIsRefusedWithOneMessage) {
    struct Case {
        const char* text;
        const char* reason; // empty: opens
    };
    // The cut-off text is 27 characters long, so its error is at column 28, just past the end.
    // That reason quotes the JSON parser's own wording, so a change of that wording shows up here.
    const Case cases[] = {
        {R"({"identifier": "a.b", "version": "1.0", "versionCode": 7, "startScene": "Main"})", ""},
        {R"({"identifier": "a.b", "version": "1.0", "versionCode": "7"})",
         "field 'versionCode' is a string, expected an integer"},
        {R"({"identifier": "a.b", "version": "1.0", "versionCode": 7.5})",
         "field 'versionCode' is a number, expected an integer"},
        {R"({"identifier": "a.b", "version": "1.0", "startScene": 3})",
         "field 'startScene' is a number, expected a string"},
        {R"({"version": "1.0"})", "field 'identifier' is missing, expected a string"},
        {R"({"identifier": "a.b", "version": 1})",
         "field 'version' is a number, expected a string"},
        {R"(["a.b", "1.0"])", "it is an array, expected an object"},
        {R"({"identifier": "a.b", "vers)",
         "not valid JSON (parse error at line 1, column 28: syntax error while parsing object key "
         "- "
         "invalid string: missing closing quote; last read: '\"vers'; expected string literal)"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // Must succeed, or Open would be judged on a folder without the file.
        ASSERT_TRUE(engine::WriteFileAtomic(engine::JoinPath(dir.Path(), "package.json"),
                                            std::string_view(c.text)));
        auto package = engine::Package::Open(dir.Path());
        // An empty string is told by its first character being the terminator, so reason must not
        // be null.
        if (*c.reason == '\0') {
            ASSERT_TRUE(package) << package.error();
            EXPECT_EQ((*package)->Info().versionCode, 7);
            EXPECT_EQ((*package)->Info().startScene, "Main");
        } else {
            EXPECT_FALSE(package) << c.text;
            EXPECT_EQ(package.error(), "Failed to read '" +
                                           engine::JoinPath(dir.Path(), "package.json") +
                                           "': " + c.reason + ".");
        }
    }
}

} // namespace
} // namespace vantrok::test
