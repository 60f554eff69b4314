#include "engine/files/file_util.h"
#include "script/script_api.h"
#include "tests/common/temp_dir.h"
#include "tests/script/script_fixture.h"

namespace script_test {
namespace {

TEST(ScriptApi, ListsClassesMembersAndSignatures) {
    std::string text = script::ScriptApiText(TestBindings());
    for (const char* expected : {
             "---@class Geo.Square : Geo.Shape\n",
             "---@field side number\n",
             "---@field id string @ read-only\n",
             "---@field onClick any @ event: obj.x = obj.x + f / - f\n",
             "---@param arg1 number\n---@param arg2 number\n---@return number\nfunction "
             "Probe:Add(arg1, arg2) end\n",
             "---@overload fun(self, arg1: string): string\n",
             "function Probe.Twice(arg1) end\n",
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
    EXPECT_EQ(engine::ReadFileText(dir / "api.lua").value_or(""), text);
}

} // namespace
} // namespace script_test
