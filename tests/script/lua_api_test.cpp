#include <gmock/gmock.h>
#include <pthread.h>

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

// Endless recursion inside LuaJIT's own C functions (no host frame between the levels) fails as
// a script error while C stack is left, on the state's thread and on a thread with a small stack
// of its own; the state stays usable, and the guarded functions still work and name themselves
// in their errors.
TEST_F(ErrorTest, EndlessRecursionInsideTheRuntimesCFunctionsFailsWithCStackOverflow) {
    Run(R"(
function viaGsub()
    local s = 'ab'
    local function f(c) return (s:gsub('.', f)) end
    return s:gsub('.', f)
end
function viaResume()
    local function nest()
        local ok, e = coroutine.resume(coroutine.create(nest))
        if not ok then error(e, 0) end
    end
    nest()
end
function viaWrap()
    local function nest() return coroutine.wrap(nest)() end
    nest()
end
function viaSort()
    local function less(a, b) table.sort({2, 1}, less) return a < b end
    table.sort({3, 2, 1}, less)
end
function viaPrint()
    local t = setmetatable({}, {__tostring = function(t) print(t) return 'x' end})
    print(t)
end)");
    const int top = lua_gettop(state.L());
    auto expectOverflow = [&](const char* entry, const char* text) {
        try {
            state.GetFunction(entry).Call();
            ADD_FAILURE() << "no error";
        } catch (const script::LuaException& e) {
            EXPECT_NE(e.Message().find(text), std::string::npos) << e.Message();
        }
    };
    struct Case {
        const char* entry;
        const char* text;
    };
    // Sorting and printing use enough Lua stack per level to meet Lua's own bound first.
    for (const Case& c :
         {Case{"viaGsub", "C stack overflow"}, Case{"viaResume", "C stack overflow"},
          Case{"viaWrap", "C stack overflow"}, Case{"viaSort", "stack overflow"},
          Case{"viaPrint", "stack overflow"}}) {
        SCOPED_TRACE(c.entry);
        expectOverflow(c.entry, c.text);
        EXPECT_EQ(lua_gettop(state.L()), top);
    }
    // A thread whose stack is a tenth of the main one's.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, size_t{2} << 20);
    pthread_t thread;
    auto run = [](void* self) -> void* {
        static_cast<decltype(expectOverflow)*>(self)->operator()("viaGsub", "C stack overflow");
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &expectOverflow), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);

    auto results = Run(R"(
local n = 0
local s = ('abc'):gsub('%w', function(c) n = n + 1 return c:upper() end)
local t = {3, 1, 2}
table.sort(t)
local ok, v = coroutine.resume(coroutine.create(function(a) return a * 2 end), 21)
local gen = coroutine.wrap(function() coroutine.yield(7) end)
local e = select(2, pcall(string.gsub))
local dead = coroutine.wrap(function() end)
dead()
local deadError = select(2, pcall(function() dead() end))
local innerError = select(2, pcall(coroutine.wrap(function() error("inner") end)))
return s, n, t[1] .. t[2] .. t[3], v, gen(), e, deadError, innerError)");
    EXPECT_EQ(results.at(0).AsString(), "ABC");
    EXPECT_EQ(results.at(1).AsNumber(), 3);
    EXPECT_EQ(results.at(2).AsString(), "123");
    EXPECT_EQ(results.at(3).AsNumber(), 42);
    EXPECT_EQ(results.at(4).AsNumber(), 7);
    EXPECT_NE(results.at(5).AsString().find("'gsub'"), std::string::npos)
        << results.at(5).AsString();
    // A wrapped routine's errors carry the location of the line that resumed it.
    EXPECT_THAT(results.at(6).AsString(),
                testing::MatchesRegex(".*:[0-9]+: cannot resume dead coroutine"));
    EXPECT_THAT(results.at(7).AsString(), testing::HasSubstr("inner"));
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
