#include <fmt/format.h>

#include "engine/core/engine.h"
#include "script/nil_compare.h"
#include "tests/script/script_fixture.h"

namespace script_test {
namespace {

// live and dead game objects, and a watched host object whose owner let it go.
class NilCompareTest : public ScriptTest {
protected:
    void SetUp() override {
        engine.Scenes().RegisterBuiltIn("Test", [](auto&) { return engine::Status::Success(); });
        ASSERT_TRUE(engine.Scenes().LoadScene("Test").ok());
        Run("live = GameObject.New('live'); dead = GameObject.New('dead'); "
            "Object.DestroyImmediate(dead)");
        auto owner = std::make_shared<Probe>();
        state.SetGlobal("watched", owner.get());
    }
    engine::Engine engine;
};

// Each expression is evaluated for a live object, a destroyed one, nil, false and a number, and
// must give what it would if a destroyed object were nil.
TEST_F(NilCompareTest, DestroyedObjectsEqualNilInEveryComparisonForm) {
    Run("holder = {o = dead}");
    struct Case {
        const char* expression; // of v
        const char* expected;   // for live, dead, nil, false, 1
    };
    const Case cases[] = {
        {"v == nil", "false true true false false"},
        {"v ~= nil", "true false false true true"},
        {"nil == v", "false true true false false"},
        {"nil ~= v", "true false false true true"},
        {"(v) == nil", "false true true false false"},
        {"not (v == nil)", "true false false true true"},
        {"({v})[1] == nil", "false true true false false"},
        {"v == nil and 'a' or 'b'", "b a a b b"},
        {"(function() return v end)() == nil", "false true true false false"},
    };
    for (const Case& c : cases) {
        std::string code = std::string("local out = {}\n") +
                           "for _, v in ipairs({live, dead, 'nil', false, 1}) do\n"
                           "  if v == 'nil' then v = nil end\n"
                           "  out[#out + 1] = tostring(" +
                           c.expression +
                           ")\n"
                           "end\nreturn table.concat(out, ' ')";
        EXPECT_EQ(Run(code).at(0).AsString(), c.expected) << c.expression;
    }
    // Chunks the scripts compile themselves, and fields of tables.
    auto r = Run("return loadstring('return dead == nil')(), load('return holder.o ~= nil')(),"
                 " dead == live");
    EXPECT_TRUE(r[0].AsBoolean());
    EXPECT_FALSE(r[1].AsBoolean());
    EXPECT_FALSE(r[2].AsBoolean());
}

TEST(NilCompare, RewritesOnlyWhatItCanDelimitAndKeepsLines) {
    struct Case {
        const char* source;
        const char* rewritten; // with "isnil(" for the call; nullptr: unchanged
    };
    const Case cases[] = {
        {"return x == nil", "return (isnil(x))"},
        {"return nil ~= f(x) and 1", "return (not isnil(f(x))) and 1"},
        {"return a and not b == nil", "return a and (isnil(not b))"},
        {"return f(a == nil) == nil", "return (isnil(f((isnil(a)))))"},
        {"if a.b[c]:d(e) ~= nil then end", "if (not isnil(a.b[c]:d(e))) then end"},
        {"local a = nil == b c = 1", "local a = (isnil(b)) c = 1"},
        {"return t[k] ==\n nil, 3", "return (isnil(t[k]))\n, 3"},
        {"local 变量 return 变量 == nil", "local 变量 return (isnil(变量))"},
        {"local s = 'a\\z\n b\\\r\nc' return s ~= nil",
         "local s = 'a\\z\n b\\\r\nc' return (not isnil(s))"},
        {"local s = 'x == nil' -- y == nil\nreturn [[z == nil]]", nullptr},
        {"return a == b == nil", nullptr},
        {"return x == nil .. 'y'", nullptr},
        {"return nil == nil", nullptr},
        {"return x ..\n== nil", nullptr}, // broken: the compiler reports line 2
        {"return nil ==\n* x", nullptr},
        {"\x1bLJ bytecode == nil", nullptr},
    };
    for (const Case& c : cases) {
        std::string out = script::RewriteNilComparisons(c.source);
        if (c.rewritten == nullptr) {
            EXPECT_EQ(out, c.source);
            continue;
        }
        std::string expected = c.rewritten;
        for (size_t at = expected.find("isnil("); at != std::string::npos;
             at = expected.find("isnil(", at + 1)) {
            std::string call = fmt::format("{}{}(", script::kIsNilPrefix, script::kIsNilName);
            expected.replace(at, 6, call);
            at += call.size() - 1;
        }
        EXPECT_EQ(out, expected) << c.source;
    }
}

// Rewritten chunks run as their own text would: after a byte order mark and a "#" line, in an
// environment of their own, and under the name loadstring and load give the text.
TEST_F(NilCompareTest, RewrittenChunksKeepTheirMeaningAndName) {
    struct Case {
        const char* code;
        const char* expected; // the result, or the error message
    };
    const Case cases[] = {
        {"\xEF\xBB\xBFreturn tostring(x == nil)", "true"},
        {"\xEF\xBB\xBF#!/usr/bin/lua\nreturn tostring(x ~= nil)", "false"},
        {"local f = loadstring('return y == nil'); setfenv(f, {}); return tostring(f())", "true"},
        {"return tostring(load('return y == nil', 'env', 't', {})())", "true"},
        {"return select(2, loadstring('x = nil == = 1'))", "[string \"x = nil == = 1\"]:1: "
                                                           "unexpected symbol near '='"},
        {"return select(2, pcall(loadstring('error(\"e\" .. tostring(x == nil))')))",
         "[string \"error(\"e\" .. tostring(x == nil))\"]:1: etrue"},
        {"local once = 'return nil == 1 + nil'\n"
         "return select(2, pcall(load(function() local s = once; once = nil; return s end)))",
         "(load):1: attempt to perform arithmetic on a nil value"},
    };
    for (const Case& c : cases) {
        std::string got;
        try {
            got = Run(c.code).at(0).AsString();
        } catch (const script::LuaException& e) {
            got = e.Message();
        }
        EXPECT_EQ(got, c.expected) << c.code;
    }
}

// The rewrite adds no local: a chunk already holding as many as the compiler allows loads, and
// is rewritten.
TEST_F(NilCompareTest, ChunksAtTheLocalLimitLoadRewritten) {
    std::string atLimit;
    for (int i = 0; i < 200; ++i) {
        atLimit += fmt::format("local v{} = {} ", i, i);
    }
    atLimit += "return tostring(v1 == nil) .. tostring(dead == nil)";
    EXPECT_EQ(Run(atLimit).at(0).AsString(), "falsetrue");
    state.SetGlobal("atLimit", atLimit);
    EXPECT_EQ(Run("return loadstring(atLimit)()").at(0).AsString(), "falsetrue");
    EXPECT_EQ(Run("return load(atLimit, 'limit', 't', {tostring = tostring, dead = dead})()")
                  .at(0)
                  .AsString(),
              "falsetrue");
    // One local too many fails as the text would by itself.
    EXPECT_EQ(ErrorOf("local v200 = 0 " + atLimit),
              "test.lua:1: main function has more than 200 local variables");
}

// The corners of the rewrite: each chunk returns what it would if a destroyed object were nil.
TEST_F(NilCompareTest, WorksWhereTheChunkLeavesItNoNameOfItsOwn) {
    std::string upvalues = "local u0";
    std::string sum = "u0";
    for (int i = 1; i < 60; ++i) {
        upvalues += fmt::format(", u{}", i);
        sum += fmt::format(" or u{}", i);
    }
    struct Case {
        const char* what;
        std::string code; // returns a string
        const char* expected;
    };
    const Case cases[] = {
        {"a strict environment",
         "local strict = setmetatable({tostring = tostring}, {__index = function(_, k) "
         "error('unknown global ' .. k) "
         "end})\n"
         "local f = loadstring('local v, w = ... return tostring(v == nil) .. tostring(w ~= "
         "nil)')\n"
         "setfenv(f, strict)\nreturn f(dead, live)",
         "truetrue"},
        {"strict globals",
         "setmetatable(_G, {__index = function(_, k) error('unknown global ' .. k) end})\n"
         "local ok, r = pcall(loadstring('return tostring(dead == nil)'))\n"
         "setmetatable(_G, nil)\nreturn r",
         "true"},
        {"a string.dump copy",
         "local f = function(v) return tostring(v == nil) end\n"
         "local copy = loadstring(string.dump(f))\n"
         "return copy(dead) .. copy(live) .. copy(nil)",
         "truefalsetrue"},
        {"a function at the upvalue limit",
         upvalues + "\nlocal function f(v) local _ = " + sum +
             " return tostring(v == nil) end\nreturn f(dead) .. f(live)",
         "truefalse"},
        {"the main chunk's locals",
         "local first = 1\nlocal name = debug.getlocal(1, 1)\n"
         "return name .. tostring(dead == nil)",
         "firsttrue"},
        {"a watched object", "return tostring(watched == nil) .. tostring(nil ~= watched)",
         "truefalse"},
        {"tables, strings and non-box userdata",
         "return tostring({} == nil) .. tostring('' == nil) .. tostring(newproxy(true) == nil) "
         ".. tostring(io.stdout == nil)",
         "falsefalsefalsefalse"},
    };
    for (const Case& c : cases) {
        std::string got;
        try {
            got = Run(c.code).at(0).AsString();
        } catch (const script::LuaException& e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

// A function that the rewrite would take past the compiler's register limit keeps its own
// comparisons; the chunk's other functions are still rewritten.
TEST_F(NilCompareTest, FallsBackPerFunction) {
    auto crowded = [](int args) {
        std::string code = "local function crowded(v)\n  local a0";
        for (int i = 1; i < 199; ++i) {
            code += fmt::format(", a{}", i);
        }
        code += "\n  return select(" + std::to_string(args + 1) + ", a0";
        for (int i = 1; i < args; ++i) {
            code += fmt::format(", a{}", i % 199);
        }
        return code + ", v == nil)\nend\n";
    };
    // The argument count where the text compiles and its rewrite does not.
    lua_State* plain = luaL_newstate();
    int args = 1;
    for (; args < 250; ++args) {
        std::string text = crowded(args);
        std::string rewritten = script::RewriteNilComparisons(text);
        bool textCompiles = luaL_loadbuffer(plain, text.data(), text.size(), "=t") == 0;
        bool rewriteCompiles =
            luaL_loadbuffer(plain, rewritten.data(), rewritten.size(), "=t") == 0;
        lua_settop(plain, 0);
        if (textCompiles && !rewriteCompiles) {
            break;
        }
    }
    lua_close(plain);
    ASSERT_LT(args, 250);
    std::string chunk = crowded(args) + "local function roomy(v) return v == nil end\n"
                                        ""
                                        "return tostring(crowded(dead)) .. tostring(roomy(dead))";
    EXPECT_EQ(Run(chunk).at(0).AsString(), "falsetrue");
    state.SetGlobal("chunk", chunk);
    EXPECT_EQ(Run("return loadstring(chunk)()").at(0).AsString(), "falsetrue");
}

TEST_F(NilCompareTest, ErrorsKeepTheirLines) {
    std::string message = ErrorOf("local x = nil\nif x ==\nnil then\nerror('line four') end");
    EXPECT_EQ(message, "test.lua:4: line four");
}

} // namespace
} // namespace script_test
