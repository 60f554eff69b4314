#include "engine/log.h"
#include "tests/script/script_fixture.h"

namespace script_test {
namespace {

using RuntimeTest = ScriptTest;

// A script's finalizer (ffi.gc, a metatype's or a proxy's __gc) that raises runs at whatever moment
// the collector picks: inside compiled code, or inside host code with no protected call. Its error
// is logged, and neither the running code nor the host sees it.
TEST_F(RuntimeTest, FinalizerErrorsAreLoggedNotRaised) {
    auto sink = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scoped(sink);
    Run("ffi = require('ffi')\n"
        "ffi.cdef('typedef struct { int n; } Finalized;')\n"
        "Finalized = ffi.metatype('Finalized', {__gc = function(f) error('metatype ' .. f.n) "
        "end})\n"
        "function garbage(n)\n"
        "  for i = 1, n do\n"
        "    ffi.gc(ffi.new('int[1]'), function() error('ffi.gc ' .. i) end)\n"
        "    Finalized(i)\n"
        "    getmetatable(newproxy(true)).__gc = function() error('proxy ' .. i) end\n"
        "  end\n"
        "end");
    // Collected by the host at its top level, then in a loop hot enough to be compiled.
    Run("garbage(3)");
    state.CollectGarbage();
    Run("garbage(3); local t = {}; for i = 1, 200000 do t[i % 64] = {i} end");
    EXPECT_TRUE(sink->ContainsSubstring("Failed to run a finalizer: test.lua:6: ffi.gc 1"));
    EXPECT_TRUE(sink->ContainsSubstring("Failed to run a finalizer: test.lua:3: metatype 2"));
    EXPECT_TRUE(sink->ContainsSubstring("Failed to run a finalizer: test.lua:8: proxy 3"));
    EXPECT_EQ(state.GetFunction("tostring").Invoke<std::string>(1), "1");
}

} // namespace
} // namespace script_test
