/*
 * Exercises the host's handles to script functions and tables against a live state. Most tests
 * define globals through Run, fetch them with GetFunction or GetTable, then call, read or write
 * them from C++ and check the outcome there or with another Run. Failures come back in two ways: a
 * lookup that finds nothing usable yields an invalid handle, nil or an empty optional, while an
 * error raised by script code arrives as LuaException. Several tests use the same state again
 * after an error, to show that it still works.
 */
#include <functional>

#include "tests/script/script_fixture.h"

namespace script_test {
namespace {

using HandleTest = ScriptTest;

TEST_F(HandleTest, FunctionsTakeTheListedArgumentKinds) {
    Run(R"(
        got = {}
        function record(...)
            local kinds = {}
            for i = 1, select('#', ...) do
                local v = select(i, ...)
                local mt = getmetatable(v)
                kinds[i] = type(v) == "table" and mt and mt.__name or type(v)
                if type(v) == "userdata" then kinds[i] = tostring(v):match("^[%w.]+") end
            end
            got[#got + 1] = table.concat(kinds, ",")
        end
        function color() return Color.New(1, 0, 0, 1) end
        function vec() return Vector3.New(1, 2, 3) end
        function greet(name) return "hi " .. name end
    )");
    script::LuaFunction record = state.GetFunction("record");
    script::LuaTable table = Run("return {}")[0].AsTable();
    auto probe = std::make_shared<Probe>();
    // The call without arguments appends an empty string to got, which is why the joined text
    // expected below begins with a bare '|'.
    EXPECT_TRUE(record.Call());
    EXPECT_TRUE(record.Call(1));
    EXPECT_TRUE(record.Call(1.5f, true));
    EXPECT_TRUE(record.Call(std::string("s"), table, probe.get()));
    EXPECT_TRUE(record.Call(glm::vec3(1, 2, 3), script::Color{}, glm::vec2(), glm::vec4()));
    EXPECT_EQ(Run("return table.concat(got, '|')")[0].AsString(),
              "|number|number,boolean|string,table,Probe|Vector3,Color,Vector2,Vector4");
    EXPECT_EQ(state.GetFunction("color").Invoke<script::Color>(), (script::Color{1, 0, 0, 1}));
    EXPECT_EQ(state.GetFunction("vec").Invoke<glm::vec3>(), glm::vec3(1, 2, 3));
    EXPECT_EQ(state.GetFunction("greet").Invoke<std::string>(std::string("ann")), "hi ann");
}

TEST_F(HandleTest, TablesReadAndWriteFieldsByKey) {
    Run("lang = {title = 'Vantrok', n = 3, sub = {}, f = function() return 1 end}");
    script::LuaTable lang = state.GetTable("lang");
    ASSERT_TRUE(lang);
    EXPECT_EQ(lang.Get("title").AsString(), "Vantrok");
    EXPECT_EQ(lang.Get("n").AsNumber(), 3);
    EXPECT_TRUE(lang.Get("missing").IsNil());
    EXPECT_TRUE(lang.GetTable("sub"));
    EXPECT_TRUE(lang.GetFunction("f"));
    EXPECT_FALSE(lang.GetFunction("title")); // not a function: null
    lang.Set("added", std::string("yes"));
    lang.Set("count", 7);
    EXPECT_EQ(Run("return lang.added, lang.count")[0].AsString(), "yes");
    EXPECT_EQ(lang.GetAs<int>("count"), 7);
    // A number that no int holds does not fit, as for a bound parameter.
    lang.Set("huge", 3e10);
    // 3e10 is above 2147483647, the largest 32-bit int, so the read gives an empty optional
    // instead of a truncated number.
    EXPECT_EQ(lang.GetAs<int>("huge"), std::nullopt);
    EXPECT_EQ(lang.GetAs<uint16_t>("count"), 7);
}

// Metamethods that raise (a read-only table, a host object's unknown member) fail the host's read
// or write with LuaException and leave the stack as it was.
TEST_F(HandleTest, MetamethodErrorsOfReadsAndWritesReachTheHost) {
    Run("readOnly = setmetatable({}, {\n"
        "  __index = function(_, k) error('no field ' .. k) end,\n"
        "  __newindex = function(_, k) error('read-only ' .. k) end})\n"
        "probe = Probe.New()");
    script::LuaTable readOnly = state.GetTable("readOnly");
    const int top = lua_gettop(state.L());
    struct Case {
        const char* what;
        std::function<void()> access;
        const char* message;
    };
    const Case cases[] = {
        {"Get", [&] { readOnly.Get("x"); }, "test.lua:2: no field x"},
        {"Set", [&] { readOnly.Set("y", 1); }, "test.lua:3: read-only y"},
        {"GetGlobal", [&] { state.GetFunction("readOnly.z"); }, "test.lua:2: no field z"},
        {"GetGlobal of an object", [&] { state.GetFunction("probe.missing"); },
         "Failed to get 'Probe.missing': no such member."},
        // Last: a strict globals table, as script libraries that catch typos install.
        {"SetGlobal",
         [&] {
             // __newindex fires only for keys the table lacks, so "fresh" must not exist yet.
             // Reads are unaffected, which lets the lookup of tostring after the loop succeed.
             Run("setmetatable(_G, {__newindex = function(_, k) error('undeclared ' .. k) end})");
             state.SetGlobal("fresh", 1);
         },
         "test.lua:1: undeclared fresh"},
    };
    for (const Case& c : cases) {
        try {
            c.access();
            ADD_FAILURE() << c.what << " raised nothing";
        } catch (const script::LuaException& e) {
            EXPECT_NE(e.Message().find(c.message), std::string::npos) << c.what << ": " << e.what();
        }
        // Checked outside the try block, so the stack height is compared whether the access raised
        // or not.
        EXPECT_EQ(lua_gettop(state.L()), top) << c.what;
    }
    EXPECT_EQ(state.GetFunction("tostring").Invoke<std::string>(3), "3");
}

// Covers a method found directly, through a class chain and through an __index function. For
// setmetatable({}, Sub) the lookup goes from the empty table to Sub, then through Sub's metatable
// to Class, where Update is f. The key "count" takes the same path but ends at the number 3, so
// the handle is invalid.
TEST_F(HandleTest, FindFunctionReadsAsIndexingDoes) {
    Run(R"(
        function f() return "f" end
        Class = {Update = f, count = 3}
        Class.__index = Class
        Sub = setmetatable({}, Class)
        Sub.__index = Sub
        byFunction = setmetatable({}, {__index = function(_, key)
            if key == "Update" then return f end
        end})
        byUserdata = setmetatable({}, {__index = newproxy(false)})
        loop = {}
        setmetatable(loop, {__index = loop})
        deep = setmetatable({}, {__index = setmetatable({}, {__index = function()
            error("missing")
        end})})
    )");
    const script::LuaKey update("Update");
    const struct {
        const char* table;
        const char* key;
        bool found;
    } cases[] = {
        {"{Update = f}", "Update", true},
        {"{Update = 42}", "Update", false},
        {"{}", "Update", false},
        {"setmetatable({}, Sub)", "Update", true},
        {"setmetatable({}, Sub)", "count", false},
        {"setmetatable({}, {})", "Update", false},
        {"byFunction", "Update", true},
        {"byFunction", "Start", false},
        {"setmetatable({Update = f}, Sub)", "Update", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.table) + "." + c.key);
        script::LuaTable table = Run(std::string("return ") + c.table)[0].AsTable();
        script::LuaFunction found = table.FindFunction(c.key);
        EXPECT_EQ(found.IsValid(), c.found);
        if (c.found) {
            EXPECT_EQ(found.Invoke<std::string>(), "f");
        }
        // The prepared key only spells "Update", so the "count" and "Start" cases are checked by
        // string alone.
        if (std::string(c.key) == "Update") {
            EXPECT_EQ(table.FindFunction(update).IsValid(), c.found); // the interned key
        }
    }
    // A userdata's __index fails as indexing would; a chain that loops or a failing __index
    // function reaches the host as the script error.
    EXPECT_THROW(Run("return byUserdata")[0].AsTable().FindFunction(update), script::LuaException);
    // loop is its own __index and lacks Update, so following the chain never reaches an end; Lua
    // gives up with an error.
    EXPECT_THROW(Run("return loop")[0].AsTable().FindFunction(update), script::LuaException);
    EXPECT_THROW(Run("return deep")[0].AsTable().FindFunction(update), script::LuaException);
    EXPECT_EQ(Run("return 1")[0].AsNumber(), 1); // the stack as it was
}

TEST_F(HandleTest, GlobalLookupByDottedName) {
    Run("RedDotManager = {regist = function(x) return x * 2 end}");
    EXPECT_TRUE(state.GetFunction("RedDotManager.regist"));
    EXPECT_EQ(state.GetFunction("RedDotManager.regist").Invoke<int>(4), 8);
    EXPECT_FALSE(state.GetFunction("RedDotManager.missing"));
    // Nope itself is nil, so a path that breaks at its first part gives an invalid handle rather
    // than an indexing error.
    EXPECT_FALSE(state.GetFunction("Nope.deeper.still"));
    // The global exists but is a table: asking for the wrong kind gives an invalid handle, while
    // GetTable on the same name succeeds.
    EXPECT_FALSE(state.GetFunction("RedDotManager"));
    EXPECT_TRUE(state.GetTable("RedDotManager"));
}

// A table's metamethod runs script code below the host's top level without a protected call of
// the host's; a host call made from it that calls back must still report the callback's error.
TEST_F(HandleTest, CallbacksFromMetamethodsOfHostAccessReportTheirErrors) {
    Run("p = Probe.New()\n"
        "t = setmetatable({}, {__newindex = function(_, k, v)\n"
        "  ok, message = pcall(p.CallBack, p, function() got = v; error('no ' .. k) end)\n"
        "end})");
    // Set runs __newindex, which calls the host's CallBack, which calls the script closure. The
    // closure stores 5 in got and then raises "no x"; the pcall around CallBack catches that, so
    // Set returns normally and ok is false.
    state.GetTable("t").Set("x", 5);
    auto r = Run("return got, ok, message");
    EXPECT_EQ(r.at(0).AsNumber(), 5);
    EXPECT_FALSE(r.at(1).AsBoolean());
    // rfind with position 0 can match only at the start, so this tests for a prefix and allows
    // further text after it.
    EXPECT_EQ(r.at(2).AsString().rfind("test.lua:3: no x", 0), 0u) << r.at(2).AsString();
    // The top level still finds its handler in the base slot.
    EXPECT_EQ(state.GetFunction("tostring").Invoke<std::string>(2), "2");
}

TEST_F(HandleTest, HandlesAreInvalidAndSafeAfterDisposeAndClose) {
    Run("function f() return 1 end; t = {a = 1}");
    script::LuaFunction f = state.GetFunction("f");
    script::LuaFunction copy = f;
    script::LuaTable t = state.GetTable("t");
    f.Dispose();
    EXPECT_FALSE(f);
    EXPECT_FALSE(f.Call());
    EXPECT_TRUE(copy); // a copy holds its own reference
    // Closing the state invalidates handles that are still held. From here on calls return false,
    // an empty optional or no results, reads give nil, and nothing throws.
    state.Close();
    EXPECT_FALSE(copy);
    EXPECT_FALSE(t);
    EXPECT_FALSE(copy.Call(1, 2));
    EXPECT_EQ(copy.Invoke<int>(), std::nullopt);
    EXPECT_TRUE(copy.CallResults().empty());
    EXPECT_TRUE(t.Get("a").IsNil());
    t.Set("a", 2); // nothing happens
    EXPECT_FALSE(t.GetFunction("a"));
    script::LuaFunction moved = std::move(copy);
    EXPECT_FALSE(moved);
    // Disposing a moved-from handle, and one that was already invalid, must both be harmless.
    copy.Dispose();
    moved.Dispose();
    EXPECT_FALSE(state.GetFunction("f"));
    state.Close(); // twice is fine
}

} // namespace
} // namespace script_test

namespace script_test {
namespace {

// Owned by scripts; its destructor calls back into them, from inside the box's finalizer.
struct CallsBackWhenGone {
    script::LuaFunction onGone;
    // Not owned. It must be set before an onGone that raises can run, because the destructor
    // writes through it without a null check, and the string must outlive the object.
    std::string* error = nullptr;
    // Destructors are noexcept by default, so a LuaException leaving this one would terminate the
    // program; the text is stored for the test to read instead.
    ~CallsBackWhenGone() {
        try {
            onGone.Call();
        } catch (const script::LuaException& e) {
            *error = e.what();
        }
    }
};

TEST(HandleInFinalizerTest, ScriptErrorsKeepTheirTraceback) {
    // Static storage lets the captureless constructor lambda below name it, and keeps it alive
    // until after the state and its objects are gone.
    static std::string error;
    script::Bindings bindings;
    bindings.Class<CallsBackWhenGone>("CallsBackWhenGone")
        .Constructor([](script::LuaFunction onGone) {
            auto object = std::make_shared<CallsBackWhenGone>();
            object->onGone = std::move(onGone);
            object->error = &error;
            return object;
        });
    script::LuaState state(bindings);
    // The local goes out of scope when the chunk ends, leaving the object unreachable, so the
    // collection below finalizes it and its destructor calls the raising function.
    state.DoString("local gone = CallsBackWhenGone.New(function() error('gone!') end)",
                   "=test.lua");
    state.CollectGarbage();
    // The destructor stored what(), so the error's position and its traceback are both looked for
    // in one string.
    EXPECT_NE(error.find("test.lua:1: gone!"), std::string::npos) << error;
    EXPECT_NE(error.find("stack traceback:"), std::string::npos) << error;
    // The host's top level still finds the handler in the base slot.
    EXPECT_EQ(state.GetFunction("tostring").Invoke<std::string>(1), "1");
}

} // namespace
} // namespace script_test
