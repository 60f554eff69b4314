#include <fmt/format.h>

#include "engine/core/engine.h"
#include "script/nil_compare.h"
#include "tests/script/script_fixture.h"

namespace script_test {
namespace {

using NilCompareTest = ScriptTest;

// Each expression is evaluated for a live object, a destroyed one, nil, false and a number, and
// must give what it would if a destroyed object were nil.
TEST_F(NilCompareTest, DestroyedObjectsEqualNilInEveryComparisonForm) {
    engine::Engine engine;
    engine.Scenes().RegisterBuiltIn("Test", [](auto&) { return engine::Status::Success(); });
    ASSERT_TRUE(engine.Scenes().LoadScene("Test").ok());
    Run("live = GameObject.New('live'); dead = GameObject.New('dead'); "
        "Object.DestroyImmediate(dead)"
        "\nholder = {o = dead}");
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
        const char* rewritten; // after the one-line prefix; nullptr: unchanged
    };
    const Case cases[] = {
        {"return x == nil", "return (__vantrok_isnil(x))"},
        {"return nil ~= f(x) and 1", "return (not __vantrok_isnil(f(x))) and 1"},
        {"return a and not b == nil", "return a and (__vantrok_isnil(not b))"},
        {"return f(a == nil) == nil", "return (__vantrok_isnil(f((__vantrok_isnil(a)))))"},
        {"if a.b[c]:d(e) ~= nil then end", "if (not __vantrok_isnil(a.b[c]:d(e))) then end"},
        {"local a = nil == b c = 1", "local a = (__vantrok_isnil(b)) c = 1"},
        {"return t[k] ==\n nil, 3", "return (__vantrok_isnil(t[k]))\n, 3"},
        {"local 变量 return 变量 == nil", "local 变量 return (__vantrok_isnil(变量))"},
        {"local s = 'a\\z\n b\\\r\nc' return s ~= nil",
         "local s = 'a\\z\n b\\\r\nc' return (not __vantrok_isnil(s))"},
        {"local s = 'x == nil' -- y == nil\nreturn [[z == nil]]", nullptr},
        {"return a == b == nil", nullptr},
        {"return x == nil .. 'y'", nullptr},
        {"return nil == nil", nullptr},
        {"return x ..\n== nil", nullptr}, // broken: the compiler reports line 2
        {"return nil ==\n* x", nullptr},
        {"\x1bLJ bytecode == nil", nullptr},
    };
    const std::string prefix =
        "local __vantrok_isnil = __vantrok_isnil or function(v) return v == nil end; ";
    for (const Case& c : cases) {
        std::string out = script::RewriteNilComparisons(c.source);
        if (c.rewritten == nullptr) {
            EXPECT_EQ(out, c.source);
        } else {
            EXPECT_EQ(out, prefix + c.rewritten) << c.source;
        }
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

// The rewrite adds a local; a chunk already holding as many as the compiler allows still loads.
TEST_F(NilCompareTest, ChunksAtTheLocalLimitLoadAsWritten) {
    std::string atLimit;
    for (int i = 0; i < 200; ++i) {
        atLimit += fmt::format("local v{} = {} ", i, i);
    }
    atLimit += "return tostring(v1 == nil)";
    EXPECT_EQ(Run(atLimit).at(0).AsString(), "false");
    state.SetGlobal("atLimit", atLimit);
    EXPECT_EQ(Run("return loadstring(atLimit)()").at(0).AsString(), "false");
    EXPECT_EQ(Run("return load(atLimit, 'limit', 't', {tostring = tostring})()").at(0).AsString(),
              "false");
    // One local too many fails as the text would by itself.
    EXPECT_EQ(ErrorOf("local v200 = 0 " + atLimit),
              "test.lua:1: main function has more than 200 local variables");
}

TEST_F(NilCompareTest, ErrorsKeepTheirLines) {
    std::string message = ErrorOf("local x = nil\nif x ==\nnil then\nerror('line four') end");
    EXPECT_EQ(message, "test.lua:4: line four");
}

} // namespace
} // namespace script_test
