#include "tests/script/script_fixture.h"

namespace script_test {
namespace {

using ErrorTest = ScriptTest;

TEST_F(ErrorTest, ScriptErrorsReachTheHostWithMessageAndTraceback) {
    Run("function inner() error('boom') end\n"
        "function outer()\n"
        "  inner()\n"
        "end\n"
        "function co() local c = coroutine.create(function() coroutine.yield() error('in co') "
        "end)\n"
        "  coroutine.resume(c); local ok, e = coroutine.resume(c); error(e, 0) end\n");
    struct Case {
        const char* function;
        const char* message;
        const char* traceLine; // a frame the traceback must name
    };
    const Case cases[] = {
        {"outer", "test.lua:1: boom", "test.lua:3: in function"},
        {"co", "test.lua:5: in co", "test.lua:6: in function"},
    };
    for (const Case& c : cases) {
        try {
            state.GetFunction(c.function).Call();
            ADD_FAILURE() << c.function << " raised nothing";
        } catch (const script::LuaException& e) {
            EXPECT_EQ(e.Message(), c.message);
            EXPECT_NE(e.Traceback().find("stack traceback:"), std::string::npos);
            EXPECT_NE(e.Traceback().find(c.traceLine), std::string::npos) << e.Traceback();
        }
    }
}

TEST_F(ErrorTest, HostErrorsReachScriptsAsErrorsWithTheirLine) {
    auto r = Run("local p = Probe.New()\n"
                 "local function f() p:Throw() end\n"
                 "local ok, e = pcall(f)\n"
                 "local co = coroutine.create(function()\n"
                 "  coroutine.yield()\n"
                 "  Probe.EchoInt('x')\n"
                 "end)\n"
                 "coroutine.resume(co)\n"
                 "local ok2, e2 = coroutine.resume(co)\n"
                 "return ok, e, ok2, e2, debug.traceback(co)");
    EXPECT_FALSE(r[0].AsBoolean());
    EXPECT_EQ(r[1].AsString(), "test.lua:2: Probe.Throw: disk on fire");
    EXPECT_FALSE(r[2].AsBoolean());
    EXPECT_EQ(r[3].AsString(),
              "test.lua:6: bad argument #1 to 'Probe.EchoInt' (integer expected, got string)");
    EXPECT_NE(r[4].AsString().find("test.lua:6"), std::string::npos) << r[4].AsString();
}

TEST_F(ErrorTest, TheBoundaryUnwindsHostFramesBeforeRaising) {
    Probe::destructorRuns = 0;
    const int top = lua_gettop(state.L());
    // A C++ exception, and a script error thrown through a host frame that called back.
    Run("local p = Probe.New(); pcall(p.Throw, p)");
    EXPECT_EQ(Probe::destructorRuns, 1);
    auto r = Run("local p = Probe.New()\n"
                 "return pcall(p.CallBack, p, function(n) error('from callback ' .. n) end)");
    EXPECT_EQ(Probe::destructorRuns, 2);
    EXPECT_FALSE(r[0].AsBoolean());
    EXPECT_EQ(r[1].AsString().rfind("test.lua:2: from callback 1", 0), 0u) << r[1].AsString();
    // The state is still usable and balanced.
    EXPECT_EQ(lua_gettop(state.L()), top);
    EXPECT_EQ(Run("return Probe.Twice(21)")[0].AsNumber(), 42);
}

TEST_F(ErrorTest, TooManyValuesFailWithStackOverflow) {
    Run("function count(...) return select('#', ...) end");
    script::LuaFunction count = state.GetFunction("count");
    const int top = lua_gettop(state.L());
    std::vector<script::LuaValue> few(10);
    EXPECT_EQ(count.CallWith(few).at(0).AsNumber(), 10);
    std::vector<script::LuaValue> many(100000);
    try {
        count.CallWith(many);
        ADD_FAILURE() << "no error";
    } catch (const script::LuaException& e) {
        EXPECT_EQ(e.Message(), "stack overflow");
    }
    EXPECT_EQ(lua_gettop(state.L()), top);
}

// Endless recursion through host calls (a callback calling the host that calls it back, or a
// table read whose metamethod reads it again) fails as a script error before the C stack runs out.
TEST_F(ErrorTest, EndlessRecursionThroughTheHostFailsWithStackOverflow) {
    Run("probe = Probe.New()\n"
        "function viaCallback() probe:CallBack(viaCallback) end\n"
        "looping = setmetatable({}, {__index = function(t, k) return Probe.Read(t, k) end})\n"
        "function viaTableRead() return looping.x end");
    const int top = lua_gettop(state.L());
    for (const char* entry : {"viaCallback", "viaTableRead"}) {
        SCOPED_TRACE(entry);
        try {
            state.GetFunction(entry).Call();
            ADD_FAILURE() << "no error";
        } catch (const script::LuaException& e) {
            EXPECT_NE(e.Message().find("C stack overflow"), std::string::npos) << e.Message();
        }
        EXPECT_EQ(lua_gettop(state.L()), top);
    }
    EXPECT_EQ(Run("return Probe.Twice(21)")[0].AsNumber(), 42);
}

TEST_F(ErrorTest, SyntaxErrorsNameTheChunk) {
    try {
        state.DoString("x = = 1", "@broken.lua");
        ADD_FAILURE();
    } catch (const script::LuaException& e) {
        EXPECT_EQ(e.Message().rfind("broken.lua:1:", 0), 0u) << e.Message();
    }
}

} // namespace
} // namespace script_test
