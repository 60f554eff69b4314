/*
 * Binds a small struct to Lua in a Bindings of its own and checks that field reads and method
 * calls act on one object: total 3, then 10.
 */
#include <gtest/gtest.h>

#include "script/lua_state.h"

namespace {
struct Counter {
    double total = 0;
    int Add(double a, double b) { total += a + b; return static_cast<int>(total); }
};
TEST(Smoke, Basic) {
    script::Bindings b;
    b.Class<Counter>("Test.Counter").Constructor<>().Method("Add", &Counter::Add).Field("total", &Counter::total);
    script::LuaState state(b);
    auto r = state.DoString("local c = Test.Counter.New(); c:Add(1, 2); return c.total, c:Add(3, 4)");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].AsNumber(), 3);
    EXPECT_EQ(r[1].AsNumber(), 10);
}
}
