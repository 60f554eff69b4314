/*
 * Checks the byte layout ByteBuffer writes and how it fails. A table pairs each kind of value with
 * its exact bytes: integers and counts go out low byte first, floats and doubles high byte first,
 * with a two-byte count before strings and a four-byte count before byte arrays. Values carry no
 * type tag, so reads must follow the order of the writes. The remaining tests cover refused reads
 * and writes, which must leave the buffer as it was, closing, and views over bytes owned
 * elsewhere.
 */
#include <cstring>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "host/net/byte_buffer.h"

namespace {

using host::ByteBuffer;
using host::ByteBufferError;
using Bytes = std::vector<uint8_t>;

// One row of the encoding table: write fills an empty buffer, bytes is the whole expected output,
// and readBack gets a new buffer over that output.
struct EncodingCase {
    const char* name;
    std::function<void(ByteBuffer&)> write;
    Bytes bytes;
    // Reads the value back and checks it.
    std::function<void(ByteBuffer&)> readBack;
};

const std::vector<EncodingCase>& Cases() {
    static const std::vector<EncodingCase> cases = {
        {"byte",
         [](ByteBuffer& b) { b.WriteByte(0xAB); },
         {0xAB},
         [](ByteBuffer& b) { EXPECT_EQ(b.ReadByte(), 0xAB); }},
        {"short",
         [](ByteBuffer& b) { b.WriteShort(0x1234); },
         {0x34, 0x12},
         [](ByteBuffer& b) { EXPECT_EQ(b.ReadShort(), 0x1234); }},
        {"negative short",
         [](ByteBuffer& b) { b.WriteShort(-2); },
         {0xFE, 0xFF},
         [](ByteBuffer& b) { EXPECT_EQ(b.ReadShort(), -2); }},
        {"int",
         [](ByteBuffer& b) { b.WriteInt(0x01020304); },
         {0x04, 0x03, 0x02, 0x01},
         [](ByteBuffer& b) { EXPECT_EQ(b.ReadInt(), 0x01020304); }},
        {"int minimum",
         [](ByteBuffer& b) { b.WriteInt(std::numeric_limits<int32_t>::min()); },
         {0x00, 0x00, 0x00, 0x80},
         [](ByteBuffer& b) { EXPECT_EQ(b.ReadInt(), std::numeric_limits<int32_t>::min()); }},
        {"long",
         [](ByteBuffer& b) { b.WriteLong(0x0102030405060708); },
         {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01},
         [](ByteBuffer& b) { EXPECT_EQ(b.ReadLong(), 0x0102030405060708); }},
        {"negative long", [](ByteBuffer& b) { b.WriteLong(-1); }, Bytes(8, 0xFF),
         [](ByteBuffer& b) { EXPECT_EQ(b.ReadLong(), -1); }},
        // Floats go out big-endian: 1.5f is 0x3FC00000.
        {"float",
         [](ByteBuffer& b) { b.WriteFloat(1.5f); },
         {0x3F, 0xC0, 0x00, 0x00},
         [](ByteBuffer& b) { EXPECT_EQ(b.ReadFloat(), 1.5f); }},
        {"negative float",
         [](ByteBuffer& b) { b.WriteFloat(-0.25f); },
         {0xBE, 0x80, 0x00, 0x00},
         [](ByteBuffer& b) { EXPECT_EQ(b.ReadFloat(), -0.25f); }},
        // 1.5 is 0x3FF8000000000000.
        {"double",
         [](ByteBuffer& b) { b.WriteDouble(1.5); },
         {0x3F, 0xF8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
         [](ByteBuffer& b) { EXPECT_EQ(b.ReadDouble(), 1.5); }},
        {"string",
         [](ByteBuffer& b) { b.WriteString("abc"); },
         {0x03, 0x00, 'a', 'b', 'c'},
         [](ByteBuffer& b) { EXPECT_EQ(b.ReadString(), "abc"); }},
        {"utf-8 string counts bytes",
         [](ByteBuffer& b) { b.WriteString("检查"); },
         {0x06, 0x00, 0xE6, 0xA3, 0x80, 0xE6, 0x9F, 0xA5},
         [](ByteBuffer& b) { EXPECT_EQ(b.ReadString(), "检查"); }},
        {"empty string",
         [](ByteBuffer& b) { b.WriteString(""); },
         {0x00, 0x00},
         [](ByteBuffer& b) { EXPECT_EQ(b.ReadString(), ""); }},
        {"bytes",
         [](ByteBuffer& b) {
             // The count 2 takes four bytes, 02 00 00 00, where a string of the same size would
             // take two, 02 00.
             b.WriteBytes(Bytes{9, 8});
         },
         {0x02, 0x00, 0x00, 0x00, 9, 8},
         [](ByteBuffer& b) {
             // The parentheses keep the preprocessor from splitting the braced list at its comma
             // into an extra macro argument.
             EXPECT_EQ(b.ReadBytes(), (Bytes{9, 8}));
         }},
        {"empty bytes",
         [](ByteBuffer& b) { b.WriteBytes(Bytes{}); },
         {0, 0, 0, 0},
         [](ByteBuffer& b) { EXPECT_TRUE(b.ReadBytes().empty()); }},
    };
    return cases;
}

TEST(ByteBuffer, EncodesEachKindToExactBytesAndReadsItBack) {
    for (const auto& c : Cases()) {
        SCOPED_TRACE(c.name);
        ByteBuffer writer;
        c.write(writer);
        EXPECT_EQ(writer.ToBytes(), c.bytes);

        // A new buffer over the written bytes starts reading at 0, so the check does not depend on
        // where the writer's position stands.
        ByteBuffer reader(writer.ToBytes());
        c.readBack(reader);
        EXPECT_EQ(reader.Remaining(), 0u);
    }
}

TEST(ByteBuffer, MixedMessageReadsBackInOrder) {
    ByteBuffer writer;
    // The message comes to 21 bytes: 2 for the short, 2 + 4 for the string, 4 for the int, 8 for
    // the double and 1 for the byte.
    writer.WriteShort(1001);
    writer.WriteString("hero");
    writer.WriteInt(-7);
    writer.WriteDouble(-2.75);
    writer.WriteByte(1);
    ByteBuffer reader(writer.ToBytes());
    EXPECT_EQ(reader.ReadShort(), 1001);
    EXPECT_EQ(reader.ReadString(), "hero");
    EXPECT_EQ(reader.ReadInt(), -7);
    EXPECT_EQ(reader.ReadDouble(), -2.75);
    EXPECT_EQ(reader.ReadByte(), 1);
    EXPECT_EQ(reader.Remaining(), 0u);
}

// Every read that runs past the end fails and consumes nothing, so a script can see the
// error and the buffer stays as it was.
TEST(ByteBuffer, ReadPastTheEndFailsAndKeepsThePosition) {
    struct Short {
        const char* name;
        Bytes bytes;
        std::function<void(ByteBuffer&)> read;
    };
    // In the string and byte array rows the count is complete but the body is not, so a failed
    // read must leave the position in front of the count too. The last row's FF FF FF FF is -1 as
    // a signed count.
    const std::vector<Short> cases = {
        {"byte from empty", {}, [](ByteBuffer& b) { b.ReadByte(); }},
        {"short from one byte", {1}, [](ByteBuffer& b) { b.ReadShort(); }},
        {"int from three bytes", {1, 2, 3}, [](ByteBuffer& b) { b.ReadInt(); }},
        {"long from seven bytes", Bytes(7, 0), [](ByteBuffer& b) { b.ReadLong(); }},
        {"float from two bytes", {1, 2}, [](ByteBuffer& b) { b.ReadFloat(); }},
        {"double from four bytes", Bytes(4, 0), [](ByteBuffer& b) { b.ReadDouble(); }},
        {"string longer than its bytes", {5, 0, 'a', 'b'}, [](ByteBuffer& b) { b.ReadString(); }},
        {"byte array longer than its bytes", {3, 0, 0, 0, 1}, [](ByteBuffer& b) { b.ReadBytes(); }},
        {"negative byte array count",
         {0xFF, 0xFF, 0xFF, 0xFF, 1},
         [](ByteBuffer& b) { b.ReadBytes(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteBuffer reader(c.bytes);
        EXPECT_THROW(c.read(reader), ByteBufferError);
        EXPECT_EQ(reader.Position(), 0u);
    }
}

TEST(ByteBuffer, StringLongerThanItsCountCanHoldIsRefused) {
    ByteBuffer writer;
    // 0xFFFF is the largest value a two-byte count holds, so this is the longest string that fits;
    // one byte more would wrap the count to 0.
    writer.WriteString(std::string(0xFFFF, 'x'));
    EXPECT_EQ(writer.Length(), 2u + 0xFFFF);
    EXPECT_THROW(writer.WriteString(std::string(0x10000, 'x')), ByteBufferError);
    // The refused write added neither a count nor text: the length is still 65537.
    EXPECT_EQ(writer.Length(), 2u + 0xFFFF);
}

TEST(ByteBuffer, CloseEmptiesTheBuffer) {
    ByteBuffer buffer(Bytes{1, 2, 3});
    // Reading one byte first means Close runs with the position at 1, past the start of what
    // becomes an empty buffer.
    buffer.ReadByte();
    buffer.Close();
    EXPECT_EQ(buffer.Length(), 0u);
    EXPECT_THROW(buffer.ReadByte(), ByteBufferError);
}

// A view reads the bytes it was made over, never copies them, and refuses every write.
TEST(ByteBuffer, AViewReadsItsBytesAndRefusesWrites) {
    // The vector must outlive the view, which reads it in place. It holds the short 0x1234, then
    // the count 2 and the text ok.
    const Bytes bytes{0x34, 0x12, 2, 0, 'o', 'k'};
    ByteBuffer view = ByteBuffer::View(bytes);
    EXPECT_EQ(view.Bytes().data(), bytes.data());
    EXPECT_EQ(view.ToBytes(), bytes);
    EXPECT_EQ(view.ReadShort(), 0x1234);
    EXPECT_EQ(view.ReadString(), "ok");
    EXPECT_EQ(view.Remaining(), 0u);
    const std::vector<std::function<void(ByteBuffer&)>> writes = {
        [](ByteBuffer& b) { b.WriteByte(1); },     [](ByteBuffer& b) { b.WriteShort(1); },
        [](ByteBuffer& b) { b.WriteInt(1); },      [](ByteBuffer& b) { b.WriteLong(1); },
        [](ByteBuffer& b) { b.WriteFloat(1); },    [](ByteBuffer& b) { b.WriteDouble(1); },
        [](ByteBuffer& b) { b.WriteString("x"); }, [](ByteBuffer& b) { b.WriteBytes(Bytes{1}); },
    };
    for (size_t i = 0; i < writes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_THROW(writes[i](view), ByteBufferError);
        // Compared after every attempt, so a write that changed the bytes before throwing would
        // show up against its index.
        EXPECT_EQ(view.ToBytes(), bytes);
    }
    view.Close();
    EXPECT_EQ(view.Length(), 0u);
}

} // namespace
