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
    EXPECT_EQ(probe->onClick.Count(), 1u);
}

} // namespace
} // namespace script_test
