/*
 * Checks how delegates on a host object hold and call Lua functions. Scripts add and remove
 * callbacks with + and -, the host fires the delegate, and a Lua table or counter records which
 * callbacks ran and in what order.
 */
#include "script/delegate.h"
#include "tests/script/script_fixture.h"

namespace script_test {
namespace {

using DelegateTest = ScriptTest;

TEST_F(DelegateTest, DelegatesHoldScriptFunctionsUntilTheStateCloses) {
    auto probe = std::make_shared<Probe>();
    state.SetGlobal("probe", probe.get());
    Run("hits = 0; probe.onClick = probe.onClick + function() hits = hits + 1 end");
    probe->Fire(1);
    EXPECT_EQ(Run("return hits")[0].AsNumber(), 1);
    state.Close();
    probe->Fire(2); // the callback's handle is invalid: nothing runs, nothing crashes
    // Closing the state disables the callback but does not take its entry out of the list.
    EXPECT_EQ(probe->onClick.Count(), 1u);
}

TEST_F(DelegateTest, AWalkKeepsTheListItBeganWithAndSelfComesFirst) {
    auto probe = std::make_shared<Probe>();
    state.SetGlobal("probe", probe.get());
    Run(R"(
        calls = {}
        t = {name = "t"}
        function t:method(n, what) calls[#calls + 1] = self.name .. n .. what end
        function late() calls[#calls + 1] = "late" end
        -- The first callback adds one and removes the second: this walk still calls the second,
        -- and not the new one.
        function first(n) calls[#calls + 1] = "first" probe.onClick = probe.onClick + late
                          probe.onClick = probe.onClick - second end
        function second(n) calls[#calls + 1] = "second" end
        probe.onClick = probe.onClick + first
        probe.onClick = probe.onClick + second
    )");
    // This walk runs over [first, second]. Inside it, first turns the stored list into [first,
    // second, late] and then [first, late], which only the next Fire sees.
    probe->Fire(1);
    EXPECT_EQ(Run("return table.concat(calls, ' ')")[0].AsString(), "first second");
    Run("calls = {} probe.onClick = probe.onClick - first");
    probe->Fire(2);
    EXPECT_EQ(Run("return table.concat(calls, ' ')")[0].AsString(), "late");

    // A function with its self, and a host callback, in the order added.
    script::LuaFunction method = Run("return t.method")[0].AsFunction();
    script::LuaTable self = Run("return t")[0].AsTable();
    probe->onClick.Clear();
    // The self given here is passed ahead of the delegate's own arguments, so method builds "t" ..
    // 3 .. "fired".
    probe->onClick.Add(method, self);
    probe->onClick.Add([&](int n, std::string what) { probe->counter += n * int(what.size()); });
    Run("calls = {}");
    probe->Fire(3);
    EXPECT_EQ(Run("return table.concat(calls, ' ')")[0].AsString(), "t3fired");
    // The host callback adds 3 times the length of "fired", 3 * 5 = 15.
    EXPECT_EQ(probe->counter, 15);
    // Remove finds the entry by its function alone, although it was added with a self. The second
    // call finds nothing, and the host callback stays.
    EXPECT_TRUE(probe->onClick.Remove(method));
    EXPECT_FALSE(probe->onClick.Remove(method));
    EXPECT_EQ(probe->onClick.Count(), 1u);
}

} // namespace
} // namespace script_test
