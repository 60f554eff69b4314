/*
 * Drives the ByteBuffer binding from Lua: each test runs chunks in its own script state and checks
 * the values they return. One test writes a run of values and reads them back through a second
 * buffer; the other checks that bad calls surface as errors pcall can catch.
 */
#include <gtest/gtest.h>

#include "host/host_bindings.h"
#include "script/lua_state.h"

namespace {

class ByteBufferScript : public testing::Test {
protected:
    ByteBufferScript() : state((host::BindScriptClasses(), script::Bindings::Global())) {}
    std::vector<script::LuaValue> Run(const std::string& code) {
        return state.DoString(code, "=test.lua");
    }
    script::LuaState state;
};

TEST_F(ByteBufferScript, ScriptsWriteAndReadEveryKind) {
    auto r = Run(R"(
        local w = ByteBuffer.New()
        w:WriteByte(255) w:WriteShort(-2) w:WriteInt(70000) w:WriteLong(-5)
        w:WriteFloat(1.5) w:WriteDouble(-2.25) w:WriteString("检查") w:WriteBytes("a\0b")
        local bytes = w:ToBytes()
        local r = ByteBuffer.New(bytes)
        return #bytes, r:ReadByte(), r:ReadShort(), r:ReadInt(), r:ReadLong(), r:ReadFloat(),
               r:ReadDouble(), r:ReadString(), r:ReadBytes(), r.Remaining
    )");
    ASSERT_EQ(r.size(), 10u);
    // Strings carry a two-byte count and byte arrays a four-byte one, so the sum is 42.
    EXPECT_EQ(r[0].AsNumber(), 1 + 2 + 4 + 8 + 4 + 8 + (2 + 6) + (4 + 3));
    EXPECT_EQ(r[1].AsNumber(), 255);
    EXPECT_EQ(r[2].AsNumber(), -2);
    EXPECT_EQ(r[3].AsNumber(), 70000);
    EXPECT_EQ(r[4].AsNumber(), -5);
    EXPECT_EQ(r[5].AsNumber(), 1.5);
    EXPECT_EQ(r[6].AsNumber(), -2.25);
    EXPECT_EQ(r[7].AsString(), "检查");
    // The explicit length keeps the embedded zero byte, where a plain literal would stop after the
    // a.
    EXPECT_EQ(r[8].AsString(), std::string("a\0b", 3));
    EXPECT_EQ(r[9].AsNumber(), 0);
}

TEST_F(ByteBufferScript, BadReadsAndValuesAreScriptErrors) {
    const char* cases[] = {
        "ByteBuffer.New('\\1'):ReadInt()",
        "ByteBuffer.New('\\5\\0ab'):ReadString()",
        "ByteBuffer.New():WriteByte(256)",
    };
    for (const char* code : cases) {
        SCOPED_TRACE(code);
        auto r = Run(std::string("local ok, err = pcall(function() ") + code +
                     " end) return ok, tostring(err)");
        EXPECT_FALSE(r[0].AsBoolean());
        EXPECT_FALSE(r[1].AsString().empty());
    }
    // The failed ReadInt must leave both bytes in place; ReadShort then reads 01 02 low byte first
    // as 0x0201.
    auto r = Run("local b = ByteBuffer.New('\\1\\2') pcall(b.ReadInt, b) return b:ReadShort()");
    EXPECT_EQ(r[0].AsNumber(), 0x0201);
}

} // namespace
