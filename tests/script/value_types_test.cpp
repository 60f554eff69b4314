/*
 * Runs Lua expressions on vectors, colors and quaternions and compares their printed form with a
 * table of expected text. Each row becomes one chunk in the fixture's state, and the rows share
 * that state, so a row that altered a global would affect the later ones. Comparing text keeps a
 * row down to two strings, but sees only what tostring prints.
 */
#include "script/value_types.h"
#include "tests/script/script_fixture.h"

namespace script_test {
namespace {

using ValueTypesTest = ScriptTest;

TEST_F(ValueTypesTest, OperatorsMethodsAndConstantsGiveTheirValues) {
    struct Case {
        const char* expression;
        const char* value; // as tostring gives it
    };
    // Edge rows: normalizing a zero vector gives zero, Lerp with 2 stops at the end point, and
    // Color times 0.5 scales alpha too. Vector equality allows a small difference: 3 and 3.000001
    // are distinct floats yet match, while 3 and 3.1 do not.
    const Case cases[] = {
        {"Vector3.New(1, 2, 3) + Vector3.New(1, 1, 1)", "(2.00, 3.00, 4.00)"},
        {"Vector3(1, 2, 3) - Vector3.one", "(0.00, 1.00, 2.00)"},
        {"-Vector2.New(1, -2)", "(-1.00, 2.00)"},
        {"2 * Vector3.up", "(0.00, 2.00, 0.00)"},
        {"Vector4.New(1, 2, 3, 4) * Vector4.New(2, 2, 2, 2)", "(2.00, 4.00, 6.00, 8.00)"},
        {"Vector2.New(3, 4) / 2", "(1.50, 2.00)"},
        {"Vector2.New(3, 4):Magnitude()", "5"},
        {"Vector2.New(3, 4):SqrMagnitude()", "25"},
        {"Vector2.New(3, 4):Normalize()", "(0.60, 0.80)"},
        {"Vector3.zero:Normalize()", "(0.00, 0.00, 0.00)"},
        {"Vector3.Cross(Vector3.right, Vector3.up)", "(0.00, 0.00, 1.00)"},
        {"Vector3.Dot(Vector3.New(1, 2, 3), Vector3.New(4, 5, 6))", "32"},
        {"Vector3.Distance(Vector3.zero, Vector3.New(0, 3, 4))", "5"},
        {"Vector3.Lerp(Vector3.zero, Vector3.New(2, 4, 6), 0.5)", "(1.00, 2.00, 3.00)"},
        {"Vector3.Lerp(Vector3.zero, Vector3.one, 2)", "(1.00, 1.00, 1.00)"},
        {"Vector3.New(1, 2, 3) == Vector3.New(1, 2, 3.000001)", "true"},
        {"Vector3.New(1, 2, 3) == Vector3.New(1, 2, 3.1)", "false"},
        {"Color.New()", "(0.00, 0.00, 0.00, 1.00)"},
        {"Color.white * 0.5", "(0.50, 0.50, 0.50, 0.50)"},
        {"Quaternion.New()", "(0.00, 0.00, 0.00, 1.00)"},
        {"Quaternion.identity * Vector3.New(1, 2, 3)", "(1.00, 2.00, 3.00)"},
        {"Quaternion.Euler(0, 90, 0) * Vector3.forward", "(1.00, 0.00, 0.00)"},
        {"Quaternion.Euler(90, 0, 0) * Quaternion.Euler(-90, 0, 0)", "(0.00, 0.00, 0.00, 1.00)"},
        {"Quaternion.Angle(Quaternion.identity, Quaternion.Euler(0, 90, 0))", "90"},
        // Constants are fresh values: changing one read leaves the next as it was.
        {"(function() local v = Vector3.one; v.x = 5; return Vector3.one end)()",
         "(1.00, 1.00, 1.00)"},
        {"getmetatable(Vector2.one) == getmetatable(Vector2.New())", "true"},
        {"getmetatable(Vector4.one) == getmetatable(Quaternion.identity)", "false"},
    };
    for (const Case& c : cases) {
        auto r = Run(std::string("return tostring(") + c.expression + ")");
        // at(0) throws if the chunk returned nothing, and the expression is printed so that a
        // failure names its row.
        EXPECT_EQ(r.at(0).AsString(), c.value) << c.expression;
    }
}

} // namespace
} // namespace script_test
