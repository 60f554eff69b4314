/*
 * Checks the API description generated from the test bindings: the text must contain a set of
 * expected declarations, and the file written from the same bindings must hold exactly that text.
 */
#include "engine/files/file_util.h"
#include "script/script_api.h"
#include "tests/common/temp_dir.h"
#include "tests/script/script_fixture.h"

namespace script_test {
namespace {

TEST(ScriptApi, ListsClassesMembersAndSignatures) {
    std::string text = script::ScriptApiText(TestBindings());
    // Each fragment is searched for separately, so their order here is free. Those spanning
    // several lines also pin which annotations directly precede a function.
    for (const char* expected : {
             "---@class Geo.Square : Geo.Shape\n",
             "---@field side number\n",
             "---@field id string read-only\n",
             "---@field onClick ScriptEvent\n",
             "---@operator add(function): ScriptEvent\n",
             "---@param a number\n---@param b number\n---@return number\nfunction "
             "Probe:Add(a, b) end\n",
             // A binding without names gets placeholders (the host's own bindings all have names).
             "---@overload fun(self, arg1: string): string\n",
             "---@param arg1? string\n",
             "function Probe.Twice(x) end\n",
             "function Vector3.New(x, y, z) end\n",
             "function coroutine.wait(seconds) end\n",
             "function Update(deltaTime, unscaledDeltaTime) end\n",
             "---@enum Geo.Mode\nGeo.Mode = {\n",
             "    Busy = 2,\n",
             "Cstolua = {}\n",
             "---@class Cstolua.Tools\n",
             "---@param arg1 integer|ffi.cdata*\n",
             "---@field position Vector3\n",
         }) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    }
    vantrok::test::TempDir dir;
    ASSERT_TRUE(script::WriteScriptApi(TestBindings(), dir / "api.lua").ok());
    // A failed read becomes an empty string, so it shows up as a mismatch with the generated text.
    EXPECT_EQ(engine::ReadFileText(dir / "api.lua").value_or(""), text);
}

} // namespace
} // namespace script_test
