/*
 * Checks how values, objects, events and errors cross between host code and scripts, by running
 * short snippets and comparing what comes back. Many tests are tables of cases: a snippet that
 * should work goes through Run, one that should fail goes through ErrorOf, and the row gives the
 * expected text. The error texts are part of what is checked, some whole and some as a substring,
 * so rewording a message in the binding layer breaks rows here. Later tests share host objects
 * with the script state, then drop, collect or destroy them on one side and look at what the other
 * side still finds.
 */
#include <cmath>

#include "engine/core/engine.h"
#include "tests/script/script_fixture.h"

namespace script_test {
namespace {

using BindingTest = ScriptTest;

// Script value -> host parameter -> script result, for every conversion kind.
TEST_F(BindingTest, ConvertsEveryKindFromScriptsAndBack) {
    // The expression is pasted between the brackets of `tostring(...)`, so it has to be an
    // expression and not a statement.
    struct Case {
        const char* expression;
        const char* expected; // tostring of the round-tripped value
    };
    // The 64-bit rows sit around 2^53, where a double stops holding every integer.
    // 9007199254740991 (2^53 - 1) comes back as a plain number, so tostring shortens it to
    // 9.007199254741e+15; 9007199254740992 comes back as a 64-bit cdata value and prints with its
    // LL suffix. The size decides and not the kind passed in: 12LL returns as plain 12. The
    // smallest int64 is written as a subtraction because 9223372036854775808 alone is one past the
    // largest signed value.
    const Case cases[] = {
        {"Probe.EchoInt(42)", "42"},
        {"Probe.EchoInt(-7)", "-7"},
        {"Probe.EchoShort(-32768)", "-32768"},
        {"Probe.EchoByte(255)", "255"},
        {"Probe.EchoInt64(9007199254740991)", "9.007199254741e+15"},
        {"Probe.EchoInt64(-9007199254740991)", "-9.007199254741e+15"},
        {"Probe.EchoInt64(9007199254740992LL)", "9007199254740992LL"},
        {"Probe.EchoInt64(-9007199254740992LL)", "-9007199254740992LL"},
        {"Probe.EchoUInt64(9007199254740992ULL)", "9007199254740992ULL"},
        {"Probe.EchoInt64(9007199254740993LL)", "9007199254740993LL"},
        {"Probe.EchoInt64(-9223372036854775807LL - 1)", "-9223372036854775808LL"},
        {"Probe.EchoUInt64(18446744073709551615ULL)", "18446744073709551615ULL"},
        {"Probe.EchoInt64(12LL)", "12"},
        {"Probe.EchoDouble(0.1)", "0.1"},
        {"Probe.EchoFloat(0.5)", "0.5"},
        {"Probe.EchoBool(false)", "false"},
        {"Probe.EchoString('中文 text')", "中文 text"},
        {"Probe.EchoMode(Geo.Mode.Busy)", "2"},
        {"Probe.EchoV2(Vector2.New(1, 2))", "(1.00, 2.00)"},
        {"Probe.EchoV3(Vector3.New(1, 2, 3))", "(1.00, 2.00, 3.00)"},
        {"Probe.EchoV4(Vector4.New(1, 2, 3, 4))", "(1.00, 2.00, 3.00, 4.00)"},
        {"Probe.EchoQuat(Quaternion.New(0, 0, 0.6, 0.8))", "(0.00, 0.00, 0.60, 0.80)"},
        {"Probe.EchoColor(Color.New(1, 0.5, 0, 1))", "(1.00, 0.50, 0.00, 1.00)"},
        {"table.concat(Probe.EchoInts({3, 2, 1}), ',')", "3,2,1"},
        {"table.concat(Probe.EchoStrings({'a', 'b'}), ',')", "a,b"},
        {"#Probe.EchoInts({})", "0"},
        {"Probe.EchoOptional(nil)", "nil"},
        {"Probe.EchoOptional('x')", "x"},
        {"select('#', Probe.Split(42))", "2"},
        {"select(2, Probe.Split(42))", "2"},
        {"getmetatable(Probe.EchoV3(Vector3.zero)) == getmetatable(Vector3.New())", "true"},
        {"Probe.version", "1.0"},
        {"Cstolua.Tools.Join('buy', 'Item')", "buyItem"},
    };
    for (const Case& c : cases) {
        auto result = Run(std::string("return tostring(") + c.expression + ")");
        // The assertion guards the `result[0]` below it. Being an ASSERT it also ends the test, so
        // the rows after a failing one are not run.
        ASSERT_EQ(result.size(), 1u) << c.expression;
        EXPECT_EQ(result[0].AsString(), c.expected) << c.expression;
    }
}

// Each row breaks one rule of a conversion: wrong kind, out of range, not exact, wrong argument
// count, wrong self, or a member that cannot be read or written.
TEST_F(BindingTest, RefusesValuesOfTheWrongKindNamingMemberAndArgument) {
    struct Case {
        const char* code;
        const char* message;
    };
    // 3e10 is whole but above the int limit of 2147483647. 2^60 is exact as a double, yet refused,
    // because from 2^53 on a plain number cannot be told from a neighbour that was rounded to it.
    // -1LL to an unsigned parameter is refused instead of wrapping to 18446744073709551615. A
    // table with the right field names is still not a Vector3, and a Color is not a Vector4.
    const Case cases[] = {
        {"Probe.EchoInt('1')",
         "test.lua:1: bad argument #1 to 'Probe.EchoInt' (integer expected, got string)"},
        {"Probe.EchoBool(1)", "bad argument #1 to 'Probe.EchoBool' (boolean expected, got number)"},
        {"Probe.EchoString(5)",
         "bad argument #1 to 'Probe.EchoString' (string expected, got number)"},
        {"Probe.EchoInt(3e10)", "(integer in range expected"},
        {"Probe.EchoInt64(2^60)", "exact: use a 64-bit cdata value"},
        // 9007199254740993 already reads as 2^53: taking it would round silently.
        {"Probe.EchoInt64(9007199254740993)", "exact: use a 64-bit cdata value"},
        {"Probe.EchoInt64(-2^53)", "exact: use a 64-bit cdata value"},
        {"Probe.EchoUInt64(2^53)", "exact: use a 64-bit cdata value"},
        {"Probe.EchoInt64(1.5)", "(integer64 expected, got 1.5)"},
        {"Probe.EchoUInt64(-1LL)", "integer64 in range expected"},
        {"Probe.EchoV3({x = 1, y = 2, z = 3})", "(Vector3 expected, got table)"},
        {"Probe.EchoV4(Color.New())", "(Vector4 expected, got table)"},
        {"Probe.EchoInts({1, 'x'})", "(integer[] expected, got table)"},
        {"Probe.EchoInts({1, 3e10})",
         "bad argument #1 to 'Probe.EchoInts' (integer[] expected, got table)"},
        {"Probe.EchoInt()", "invalid arguments to method: Probe.EchoInt"},
        {"Probe.EchoInt(1, 2)", "invalid arguments to method: Probe.EchoInt"},
        {"local p = Probe.New(); p.Add(1, 2)",
         "self is not a Probe (got number); call it with ':'"},
        {"local p = Probe.New(); p:Add(1)", "invalid arguments to method: Probe.Add"},
        {"local p = Probe.New(); p.id = 'x'", "Failed to set 'Probe.id': it is read-only."},
        {"local p = Probe.New(); return p.nothing",
         "Failed to get 'Probe.nothing': no such member."},
        {"local p = Probe.New(); p.nothing = 1", "Failed to set 'Probe.nothing': no such member."},
        {"local p = Probe.New(); p:Throw()", "Probe.Throw: disk on fire"},
        {"local p = Probe.New(); p:Refuse()", "test.lua:1: refused politely"},
        {"Geo.Square.New('big')", "invalid arguments to ctor method: Geo.Square.New"},
        {"Probe.New(1)", "invalid arguments to ctor method: Probe.New"},
        {"Geo.Square.New(1, 2)", "invalid arguments to ctor method: Geo.Square.New"},
    };
    for (const Case& c : cases) {
        // Containment is enough, so a row may give the whole message with its `test.lua:1:`
        // position or just the part that tells the cases apart.
        std::string message = ErrorOf(c.code);
        EXPECT_NE(message.find(c.message), std::string::npos) << c.code << "\n  got: " << message;
    }
}

// Pick returns the name of the form that ran, so the choice of overload shows in the result.
TEST_F(BindingTest, PicksOverloadsByCountAndKind) {
    struct Case {
        const char* args;
        const char* chosen;
    };
    // A nil that is written out counts as an argument: `'a', nil` selects the two-argument form,
    // whose optional boolean then arrives empty and gives `string,none`.
    const Case cases[] = {
        {"1", "int"},
        {"1.5", "number"}, // a fraction takes the float form, though the integer one is first
        {"'a'", "string"},
        {"Vector3.New(1, 2, 3)", "Vector3"},
        {"Color.New(1, 1, 1, 1)", "Color"},
        {"Geo.Square.New()", "Shape"}, // a derived object fits a base parameter
        {"nil", "Shape"},              // nil fits a pointer
        {"1, 2", "int,int"},
        {"'a', true", "string,true"},
        {"'a', nil", "string,none"},
    };
    for (const Case& c : cases) {
        auto result = Run(std::string("return Probe.New():Pick(") + c.args + ")");
        EXPECT_EQ(result.at(0).AsString(), c.chosen) << c.args;
    }
    // Without a float form a fraction is refused by the integer form, never cut.
    EXPECT_EQ(ErrorOf("local r = Probe.New():Pick(1.5, 2)"),
              "test.lua:1: bad argument #1 to 'Probe.Pick' (integer expected, got 1.5)");
    // Both failures below list the same forms, including those with another number of arguments. A
    // `?` marks a parameter that accepts nil.
    const std::string forms =
        "expected (self, integer) or (self, number) or (self, string) or (self, Vector3) or "
        "(self, Color) or (self, Geo.Shape) or (self, integer, integer) or (self, string, "
        "boolean?)";
    // A boolean is accepted only as the second argument of the string form, so a lone `true` fits
    // nothing.
    EXPECT_EQ(ErrorOf("Probe.New():Pick(true)"),
              "test.lua:1: invalid arguments to method: Probe.Pick: " + forms +
                  ", got (self, "
                  "boolean)");
    // The `got` part names script kinds, and scripts have one number kind, so 1, 2 and 3 read as
    // `number` although the forms say `integer`.
    EXPECT_EQ(ErrorOf("Probe.New():Pick(1, 2, 3)"),
              "test.lua:1: invalid arguments to method: Probe.Pick: " + forms +
                  ", got (self, number, number, number)");
}

// A fraction or a number out of range where the host takes an integer fails the same way at
// every width, in every place a script number becomes one.
TEST_F(BindingTest, IntegersOfEveryWidthRefuseFractionsAndNumbersOutOfRange) {
    struct Case {
        const char* code;
        const char* message;
    };
    // 32768 and 256 lie one above the largest short and byte; the ends -32768 and 255 pass in the
    // round-trip test. Cutting -7.9 to -7 or 2.5 to 2 would give a valid integer and hide the
    // mistake, hence the refusal. Enums, optionals and array elements follow the same rule, but a
    // bad element is reported against the whole array.
    const Case cases[] = {
        {"Probe.EchoShort(1.5)",
         "test.lua:1: bad argument #1 to 'Probe.EchoShort' (integer expected, got 1.5)"},
        {"Probe.EchoShort(32768)", "(integer in range expected, got number)"},
        {"Probe.EchoByte(-0.25)", "(integer expected, got -0.25)"},
        {"Probe.EchoByte(256)", "(integer in range expected, got number)"},
        {"Probe.EchoInt(-7.9)", "(integer expected, got -7.9)"},
        {"Probe.EchoInt64(2.5)", "(integer64 expected, got 2.5)"},
        {"Probe.EchoUInt64(1e300)", "(integer64 (exact: use a 64-bit cdata value) expected"},
        {"Probe.EchoMode(2.5)", "(integer expected, got 2.5)"},
        {"Probe.EchoOptionalInt(0.5)", "(integer expected, got 0.5)"},
        {"Probe.EchoInts({1, 2.5})", "(integer[] expected, got table)"},
    };
    for (const Case& c : cases) {
        std::string message = ErrorOf(c.code);
        EXPECT_NE(message.find(c.message), std::string::npos) << c.code << "\n  got: " << message;
    }
    // A script result the host reads as an integer fits on the same terms.
    auto values = Run("return 3, 3.5, 2^40");
    EXPECT_EQ(values.at(0).To<int>(), 3);
    // A failed read gives an empty optional and does not throw. 3.5 has a fraction, and 2^40
    // (1099511627776) is whole but too large for an int.
    EXPECT_EQ(values.at(1).To<int>(), std::nullopt);
    EXPECT_EQ(values.at(2).To<int>(), std::nullopt);
    // The value refused as an int above is still readable as a double, so the refusal depends on
    // the type asked for.
    EXPECT_EQ(values.at(1).To<double>(), 3.5);
}

// A call with no fitting form names the forms there are, for every kind of member.
TEST_F(BindingTest, WrongArgumentCountsNameTheForms) {
    struct Case {
        const char* code;
        const char* message;
    };
    // The colon call passes the object as the first argument, so `p:Add(1)` is reported as `(self,
    // number)` with one number written. A constructor without parameters shows as `()`.
    const Case cases[] = {
        {"Probe.EchoInt()",
         "test.lua:1: invalid arguments to method: Probe.EchoInt: expected (integer), got ()"},
        {"Probe.EchoInt(1, 2)", "Probe.EchoInt: expected (integer), got (number, number)"},
        {"local p = Probe.New(); p:Add(1)",
         "Probe.Add: expected (self, number, number), got (self, number)"},
        {"Probe.EchoOptional('a', 'b')",
         "Probe.EchoOptional: expected (string?), got (string, string)"},
        {"Geo.Square.New(1, 2)",
         "invalid arguments to ctor method: Geo.Square.New: expected () or (number), got (number, "
         "number)"},
        {"Probe.New(1)", "invalid arguments to ctor method: Probe.New: expected (), got (number)"},
    };
    for (const Case& c : cases) {
        std::string message = ErrorOf(c.code);
        EXPECT_NE(message.find(c.message), std::string::npos) << c.code << "\n  got: " << message;
    }
}

TEST_F(BindingTest, FieldsPropertiesInheritanceAndKindTest) {
    // The values are traced by hand: side 3 gives the area 9 in `sq:9`, and counter 4 gives
    // `double` 8. IsInstance accepts a derived object for its base, but not a base object for the
    // derived class, an unrelated class or nil.
    auto r = Run(R"(
        local s = Geo.Square.New(3)
        s.label = "sq"
        local p = Probe.New()
        p.counter = 4
        return s:Describe(), s.side, Geo.Shape.IsInstance(s), Geo.Square.IsInstance(Geo.Shape.New()),
               Geo.Shape.IsInstance(p), p.double, Geo.Square.IsInstance(nil), tostring(Geo.Mode.Idle)
    )");
    EXPECT_EQ(r[0].AsString(), "sq:9"); // base method, derived override
    EXPECT_EQ(r[1].AsNumber(), 3);
    EXPECT_TRUE(r[2].AsBoolean());
    EXPECT_FALSE(r[3].AsBoolean());
    EXPECT_FALSE(r[4].AsBoolean());
    EXPECT_EQ(r[5].AsNumber(), 8);
    EXPECT_FALSE(r[6].AsBoolean());
    EXPECT_EQ(r[7].AsString(), "0");
}

// The global is set through a Shape pointer, so the declared type alone would make it a Shape; a
// plain Shape fails the same IsInstance check in the test above.
TEST_F(BindingTest, PolymorphicObjectsReachScriptsAsTheirDynamicClass) {
    auto square = std::make_shared<Square>();
    state.SetGlobal("shape", std::shared_ptr<Shape>(square));
    auto r = Run("return Geo.Square.IsInstance(shape), shape.side");
    EXPECT_TRUE(r[0].AsBoolean());
    EXPECT_EQ(r[1].AsNumber(), 1);
}

// Binding sets may come and go (a tool, a test); the states of the others keep their classes.
TEST_F(BindingTest, ClassesStayBoundWhenAnotherSetGoes) {
    {
        // The second set binds the same class under the same name, so clearing class data by type
        // on teardown would take the fixture's Probe with it. Locals go in reverse order, which
        // ends the state before the bindings it was built from.
        script::Bindings other;
        other.Class<Probe>("Probe").Method("Add", &Probe::Add);
        script::LuaState otherState(other);
    }
    auto probe = std::make_shared<Probe>();
    state.SetGlobal("probe", probe.get());
    EXPECT_EQ(Run("return probe:Add(1, 2)").at(0).AsNumber(), 3);
    // The sum also lands in the host object's own counter, which shows that the call reached this
    // Probe and not a copy.
    EXPECT_EQ(probe->counter, 3);
}

TEST_F(BindingTest, OneScriptValuePerHostObject) {
    auto probe = std::make_shared<Probe>();
    state.SetGlobal("a", probe.get());
    state.SetGlobal("b", probe.get());
    // rawequal and the table lookup skip the `__eq` metamethod, so they hold only if both globals
    // are the very same script value. `a == b` alone could pass with two separate boxes.
    auto r = Run("local t = {[a] = 'found'}; return rawequal(a, b), t[b], a == b");
    EXPECT_TRUE(r[0].AsBoolean());
    EXPECT_EQ(r[1].AsString(), "found");
    EXPECT_TRUE(r[2].AsBoolean());
}

// Boxes come and go while others are kept: a kept object still comes back as its own value, and
// a new object never comes back as a collected one's.
TEST_F(BindingTest, IdentityHoldsWhileOtherBoxesAreCollected) {
    // The vector owns the probes for the whole test, since scripts are handed plain pointers to
    // them.
    std::vector<std::shared_ptr<Probe>> probes;
    for (int i = 0; i < 64; ++i) {
        probes.push_back(std::make_shared<Probe>());
        probes.back()->counter = i;
    }
    Run("kept = {}");
    script::LuaFunction keep = Run("return function(i, p) kept[i] = p end")[0].AsFunction();
    // The counter check catches a box that is the right value but points to the wrong object:
    // probe i carries i, while the short-lived ones carry -1.
    script::LuaFunction same =
        Run("return function(i, p) return rawequal(kept[i], p) and p.counter == i end")[0]
            .AsFunction();
    for (int round = 0; round < 4; ++round) {
        // Even rounds store the 32 probes with even indices and odd rounds the others, so boxes
        // made in earlier rounds are still held while new ones are added.
        for (int i = round % 2; i < 64; i += 2) {
            keep.Call(i, probes[i].get());
        }
        // These 64 objects fill slots 1000 to 1063. The host's share ends with each pass of the
        // loop, so clearing the slots leaves them without an owner, and their memory may be used
        // again in the next round.
        for (int i = 0; i < 64; ++i) {
            auto fresh = std::make_shared<Probe>();
            fresh->counter = -1;
            keep.Call(1000 + i, fresh); // scripts own it; dropped below
        }
        // Two collections are run because Lua frees a value with a finalizer only in the cycle
        // after the one that called it.
        Run("for i = 1000, 1063 do kept[i] = nil end; collectgarbage(); collectgarbage()");
        for (int i = round % 2; i < 64; i += 2) {
            EXPECT_EQ(same.Invoke<bool>(i, probes[i].get()), true) << "round " << round;
        }
    }
}

TEST_F(BindingTest, ScriptsShareOwnershipOfObjectsTheyCreate) {
    auto r = Run("local p = Probe.New(); p.counter = 5; keep = p; return p");
    std::shared_ptr<Probe> held = r.at(0).To<std::shared_ptr<Probe>>().value();
    Run("keep = nil; collectgarbage()");
    // The returned script value still refers to the object, so the collection before this line
    // cannot release it. Only after the clear can the next collection drop the script's share,
    // which the use count of 1 then proves.
    r.clear();
    state.CollectGarbage();
    EXPECT_EQ(held->counter, 5); // the host's share keeps it alive
    EXPECT_EQ(held.use_count(), 1);
}

TEST_F(BindingTest, DestroyedObjectsAreNilToScriptsAndFailMemberCalls) {
    engine::Engine engine;
    // The scene builds nothing; it is there so that the engine has a loaded scene for the
    // GameObject created below.
    engine.Scenes().RegisterBuiltIn("Test", [](auto&) { return engine::Status::Success(); });
    ASSERT_TRUE(engine.Scenes().LoadScene("Test").ok());
    Run("go = Probe.NewGameObject('hero'); same = go");
    EXPECT_EQ(Run("return go.name").at(0).AsString(), "hero");
    // Host objects watched through a shared_ptr die with their last owner.
    auto probe = std::make_shared<Probe>();
    // Only the plain pointer is passed, so the script gets no share and the reset below really
    // ends the object.
    state.SetGlobal("probe", probe.get());
    probe.reset();
    Run("Probe.Destroy(go)");

    struct Case {
        const char* code;
        const char* message;
    };
    // Calls, reads and writes each have their own wording. Indexing the number in `counter` fails
    // with Lua's own message, as no binding is involved. The last row calls `__index` directly
    // with a number as self, which has to be refused before it is used as a Probe.
    const Case cases[] = {
        {"go:SetActive(false)",
         "Failed to call 'GameObject.SetActive': the GameObject object has been destroyed."},
        {"return go.name",
         "test.lua:1: Failed to read 'GameObject.name': the GameObject object has been "
         "destroyed."},
        {"go.name = 'x'",
         "test.lua:1: Failed to write 'GameObject.name': the GameObject object has been "
         "destroyed."},
        {"probe:Add(1, 2)", "Failed to call 'Probe.Add': the Probe object has been destroyed."},
        {"return probe.counter",
         "test.lua:1: Failed to read 'Probe.counter': the Probe object has been destroyed."},
        {"return probe.onClick",
         "Failed to read 'Probe.onClick': the Probe object has been destroyed."},
        {"return Probe.New().counter.x", "attempt to index field 'counter' (a number value)"},
        {"local p = Probe.New(); local read = getmetatable(p).__index; return read(1, 'counter')",
         "Failed to read 'Probe.counter': self is not a Probe (got number)."},
    };
    for (const Case& c : cases) {
        std::string message = ErrorOf(c.code);
        EXPECT_NE(message.find(c.message), std::string::npos) << c.code << "\n  got: " << message;
    }
    auto r = Run("return go == same, tostring(go), Probe.IsNull(go), go == probe");
    EXPECT_TRUE(r[0].AsBoolean());
    EXPECT_EQ(r[1].AsString(), "null");
    EXPECT_EQ(r[3].AsBoolean(), true); // both destroyed: both "nil"
    // A destroyed object passed where an object is expected arrives as nullptr.
    EXPECT_TRUE(r[2].AsBoolean());
}

TEST_F(BindingTest, EventsTakeAddAndRemoveOnly) {
    auto probe = std::make_shared<Probe>();
    state.SetGlobal("probe", probe.get());
    // `first` is added twice on purpose: the same function may be registered more than once, and
    // each registration is called in the order it was added.
    Run(R"(
        calls = {}
        function first(n, text) calls[#calls + 1] = "first " .. n .. " " .. text end
        function second(n) calls[#calls + 1] = "second " .. n end
        probe.onClick = probe.onClick + first
        probe.onClick = probe.onClick + second
        probe.onClick = probe.onClick + first
    )");
    probe->Fire(1);
    // One removal takes one registration, and it is the last matching one. The list first, second,
    // first becomes first, second; taking the earliest instead would make the second Fire call
    // `second` before `first`.
    Run("probe.onClick = probe.onClick - first");
    probe->Fire(2);
    auto r = Run("return table.concat(calls, '|')");
    EXPECT_EQ(r[0].AsString(), "first 1 fired|second 1|first 1 fired|first 2 fired|second 2");

    const std::string expected =
        "The event 'Probe.onClick' can only appear on the left hand side of += or -= when used "
        "outside of the type 'Probe'";
    // Even assigning the event to itself is refused, so the setter takes only the outcome of an
    // add or a remove and cannot be used to replace or clear the handlers.
    for (const char* code : {"probe.onClick = first", "probe.onClick = nil",
                             "probe.onClick = probe.onClick", "probe.onClick = 5"}) {
        std::string message = ErrorOf(code);
        EXPECT_EQ(message, "test.lua:1: " + expected) << code;
    }
    EXPECT_NE(ErrorOf("probe.onClick = probe.onClick + 1").find("an event takes a function"),
              std::string::npos);
    // The refused assignments changed nothing: one `first` and one `second` are left.
    EXPECT_EQ(probe->onClick.Count(), 2u);
}

TEST_F(BindingTest, HostValuesReachScriptsAndComeBack) {
    // Host -> script -> host through a script identity function.
    Run("function id(v) return v end");
    script::LuaFunction id = state.GetFunction("id");
    EXPECT_EQ(id.Invoke<int>(-5), -5);
    EXPECT_EQ(id.Invoke<int64_t>(int64_t{1} << 62), int64_t{1} << 62);
    // As a double, 18446744073709551615 would round up to 2^64, so this passes only if the value
    // travels as a 64-bit integer.
    EXPECT_EQ(id.Invoke<uint64_t>(UINT64_MAX), UINT64_MAX);
    EXPECT_EQ(id.Invoke<int64_t>(INT64_MIN), INT64_MIN);
    EXPECT_EQ(id.Invoke<std::string>(std::string("s")), "s");
    EXPECT_EQ(id.Invoke<bool>(true), true);
    EXPECT_EQ(id.Invoke<glm::vec3>(glm::vec3(1, 2, 3)), glm::vec3(1, 2, 3));
    EXPECT_EQ(id.Invoke<glm::vec2>(glm::vec2(1, 2)), glm::vec2(1, 2));
    EXPECT_EQ(id.Invoke<glm::vec4>(glm::vec4(1, 2, 3, 4)), glm::vec4(1, 2, 3, 4));
    // glm takes w first by default, so this is the same rotation as `Quaternion.New(0, 0, 0.6,
    // 0.8)` in scripts, where w comes last.
    EXPECT_EQ(id.Invoke<glm::quat>(glm::quat(0.8f, 0, 0, 0.6f)), glm::quat(0.8f, 0, 0, 0.6f));
    EXPECT_EQ(id.Invoke<script::Color>(script::Color{1, 0, 0, 1}), (script::Color{1, 0, 0, 1}));
    EXPECT_EQ(id.Invoke<std::vector<int>>(std::vector<int>{1, 2}), (std::vector<int>{1, 2}));
    // A colour is not a Vector4, and a number is not a string.
    EXPECT_EQ(id.Invoke<glm::vec4>(script::Color{}), std::nullopt);
    EXPECT_EQ(id.Invoke<std::string>(5), std::nullopt);
    auto square = std::make_shared<Square>();
    EXPECT_EQ(id.Invoke<Shape*>(static_cast<Shape*>(square.get())), square.get());
    // Big integers keep every bit in the script too.
    Run("function plusOne(v) return v + 1 end");
    // 2^60 + 1 needs 61 bits and a double keeps 53, so arithmetic on plain numbers would lose the
    // 1.
    EXPECT_EQ(state.GetFunction("plusOne").Invoke<int64_t>(int64_t{1} << 60),
              (int64_t{1} << 60) + 1);
}

// Scripts call this through a bare function pointer, so the signature has to match the `int
// (*)(int)` cast in the chunk below.
int Twice(int value) {
    return 2 * value;
}

// A chunk runs in every state after the classes, with its pointers; an FFI front can stand
// before a bound member and hand it the rest.
TEST(BindingChunks, RunInEveryStateInFrontOfTheBoundMembers) {
    script::Bindings bindings;
    bindings.StaticClass("Maths").StaticMethod("twice", [](double v) { return 2 * v; });
    // The pointers in the last argument reach the chunk as `...`. It saves the bound member in a
    // local before replacing it, because looking up `Maths.twice` later would find the replacement
    // and recurse forever.
    bindings.AddChunk("Maths.twice", R"lua(
        local twice = ...
        local ffi = require("ffi")
        local call = ffi.cast("int (*)(int)", twice)
        local bound = Maths.twice
        rawset(Maths, "twice", function(v)
            if v == math.floor(v) then return call(v) end
            return bound(v)
        end)
    )lua",
                      {reinterpret_cast<void*>(&Twice)});
    // The second round shows that the chunk runs for each new state and not once per binding set.
    // 21 is whole and takes the FFI path to 42; 0.25 goes to the bound member and gives 0.5, where
    // an int parameter would have cut it to 0.
    for (int round = 0; round < 2; ++round) {
        script::LuaState state(bindings);
        auto results = state.DoString("return Maths.twice(21), Maths.twice(0.25)");
        EXPECT_EQ(results[0].AsNumber(), 42);
        EXPECT_EQ(results[1].AsNumber(), 0.5);
    }

    script::Bindings broken;
    broken.AddChunk("broken", "error('no')");
    // The chunk runs while the state is being constructed, so its error leaves the constructor as
    // an exception. The message names the chunk twice, once from the wrapper and once as the
    // script position.
    try {
        script::LuaState state(broken);
        ADD_FAILURE() << "a failing chunk opened a state";
    } catch (const script::LuaException& error) {
        EXPECT_EQ(error.Message(), "Failed to run the binding chunk 'broken': broken:1: no");
    }
}

} // namespace
} // namespace script_test
