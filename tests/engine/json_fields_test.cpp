// One wording for every field fault, with and without the document's name.
#include <gtest/gtest.h>

#include "engine/json_fields.h"

namespace {

using engine::JsonFields;
using nlohmann::json;

// Every read here fails. With a document name the reason is wrapped as "Failed to read 'x.json':
// ... ."; without one it stands alone, ready to be put into a longer message.
TEST(JsonFields, FaultsNameTheFieldTheKindFoundAndTheKindExpected) {
    // One field for each JSON kind. `big` is the largest unsigned 64-bit value, a valid JSON
    // integer but beyond a signed 64-bit one.
    const json doc = json::parse(R"({"s": "x", "i": 7, "f": 7.5, "b": true, "n": null,
        "a": [1], "o": {}, "big": 18446744073709551615})");
    const JsonFields named(doc, "x.json");
    const JsonFields bare(doc);
    // Holds only the status, so reads of different value types fit into one table.
    struct Case {
        engine::Status read;
        const char* reason;
    };
    // Objects and Strings also look at the elements: `a` is an array and passes as one, so the
    // fault is reported at 'a[0]'. A null counts as present, so Boolean on `n` reports it instead
    // of giving the fallback.
    const Case cases[] = {
        {named.String("i").status(), "field 'i' is a number, expected a string"},
        {named.String("gone").status(), "field 'gone' is missing, expected a string"},
        {named.Integer("f").status(), "field 'f' is a number, expected an integer"},
        {named.Integer("big").status(), "field 'big' is too large an integer"},
        {named.Number("s").status(), "field 's' is a string, expected a number"},
        {named.Boolean("n", false).status(), "field 'n' is null, expected true or false"},
        {named.Array("o").status(), "field 'o' is an object, expected an array"},
        {named.Object("a").status(), "field 'a' is an array, expected an object"},
        {named.Objects("a").status(), "field 'a[0]' is a number, expected an object"},
        {named.Strings("a", {}).status(), "field 'a[0]' is a number, expected a string"},
        {named.Strings("b", {}).status(), "field 'b' is a boolean, expected an array of strings"},
        // A field that may be left out must still be of its kind when it is there.
        {named.String("i", "fallback").status(), "field 'i' is a number, expected a string"},
        {named.Fault("s", "is 'x', expected 'y'"), "field 's' is 'x', expected 'y'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.read.error(), "Failed to read 'x.json': " + std::string(c.reason) + ".");
    }
    EXPECT_EQ(bare.String("i").error(), "field 'i' is a number, expected a string");
}

TEST(JsonFields, ValuesFallbacksAndNestedObjects) {
    // ParseObject yields the parsed document, and JsonFields is then laid over it to read fields;
    // the name is passed to both so that either can put it in its errors.
    auto doc = JsonFields::ParseObject(
        R"({"name": "n", "code": 3, "scale": 2, "on": false, "list": ["a", "b"],
            "items": [{"id": "one"}, {"other": 1}]})",
        "p.json");
    ASSERT_TRUE(doc) << doc.error();
    const JsonFields fields(*doc, "p.json");
    EXPECT_EQ(fields.String("name").value(), "n");
    EXPECT_EQ(fields.Integer("code").value(), 3);
    EXPECT_EQ(fields.Number("scale").value(), 2.0); // an integer is a number too
    // The fallback is the opposite of the stored value, so this fails if a stored false were taken
    // for missing.
    EXPECT_EQ(fields.Boolean("on", true).value(), false);
    EXPECT_EQ(fields.Strings("list", {}).value(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(fields.String("gone", "fallback").value(), "fallback");
    EXPECT_EQ(fields.Integer("gone", -1).value(), -1);

    // Gives a reader for each element, which remembers its place in the document. The second item
    // has no `id`, and the fault is therefore named 'items[1].id', with the file in front.
    auto items = fields.Objects("items");
    ASSERT_TRUE(items) << items.error();
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ((*items)[0].String("id").value(), "one");
    EXPECT_EQ((*items)[1].String("id").error(),
              "Failed to read 'p.json': field 'items[1].id' is missing, expected a string.");

    // Valid JSON is not enough: the top level has to be an object.
    EXPECT_EQ(JsonFields::ParseObject("[1]", "p.json").error(),
              "Failed to read 'p.json': it is an array, expected an object.");
    // An empty name leaves out the "Failed to read" part, as a JsonFields without a name does.
    EXPECT_EQ(JsonFields::ParseObject("{", {}).error(),
              "not valid JSON (parse error at line 1, column 2: syntax error while parsing object "
              "key - unexpected end of input; expected string literal)");
    // A number beyond a double is a fault of the text too, not an exception out of the reader.
    EXPECT_EQ(JsonFields::ParseObject(R"({"a": 619e24159})", {}).error(),
              "not valid JSON (number overflow parsing '619e24159')");
}

} // namespace
