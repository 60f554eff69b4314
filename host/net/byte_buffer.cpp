/*
 * Encodes values onto the end of an owned byte vector and decodes them from a read position that
 * moves through that vector or a borrowed view. Each write passes CheckWritable, directly or
 * through WriteLittle, before it adds a byte; each read goes through Take, which checks the bounds
 * and advances the position. Writing does not move the read position, so a buffer can be filled
 * and then read back from its start.
 */
#include "host/net/byte_buffer.h"

#include <bit>
#include <cstring>

#include <fmt/format.h>

namespace host {
namespace {

// Returned, not thrown, because the caller has to put its read position back first.
ByteBufferError ShortCount(const char* what, size_t count, size_t start, size_t left) {
    return ByteBufferError(
        fmt::format("ByteBuffer: {} of {} bytes at position {} runs past the end: only {} left",
                    what, count, start, left));
}

} // namespace

void ByteBuffer::CheckWritable() const {
    // Without this a write would land in m_data, which Bytes() and Length() ignore while a view is
    // set.
    if (m_view != nullptr) {
        throw ByteBufferError("ByteBuffer: a received buffer is for reading only");
    }
}

template <typename T>
void ByteBuffer::WriteLittle(T value) {
    CheckWritable();
    using U = std::make_unsigned_t<T>;
    // Shifts on the unsigned form give the same byte order on any machine: the int16_t -2 is
    // 0xFFFE and goes out as FE, FF.
    auto bits = static_cast<U>(value);
    for (size_t i = 0; i < sizeof(T); ++i) {
        m_data.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
}

template <typename T>
T ByteBuffer::ReadLittle() {
    using U = std::make_unsigned_t<T>;
    auto bytes = Take(sizeof(T), "integer");
    U bits = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
        // The outer cast is needed because narrow types are promoted to int by the shift. FE, FF
        // gives 0x00FE | 0xFF00 = 0xFFFE, which is -2 as int16_t.
        bits |= static_cast<U>(static_cast<U>(bytes[i]) << (8 * i));
    }
    return static_cast<T>(bits);
}

std::span<const uint8_t> ByteBuffer::Take(size_t count, const char* what) {
    // Comparing with what remains, instead of adding count to the position, keeps a huge count
    // from wrapping round.
    if (count > Remaining()) {
        throw ByteBufferError(fmt::format("ByteBuffer: cannot read {} of {} bytes at position {}: "
                                          "only {} left",
                                          what, count, m_position, Remaining()));
    }
    // The span points into the buffer's storage, so readers use or copy it at once, before a write
    // can move the vector.
    std::span<const uint8_t> bytes = Bytes().subspan(m_position, count);
    m_position += count;
    return bytes;
}

void ByteBuffer::WriteByte(uint8_t value) {
    CheckWritable();
    m_data.push_back(value);
}
void ByteBuffer::WriteShort(int16_t value) {
    WriteLittle(value);
}
void ByteBuffer::WriteInt(int32_t value) {
    WriteLittle(value);
}
void ByteBuffer::WriteLong(int64_t value) {
    WriteLittle(value);
}

// Floating-point numbers go out in network order: the little-endian bytes reversed.
void ByteBuffer::WriteFloat(float value) {
    CheckWritable();
    auto bits = std::bit_cast<uint32_t>(value);
    // Counts down from the top byte: 1.0f is 0x3F800000 and goes out as 3F, 80, 00, 00.
    for (int i = 3; i >= 0; --i) {
        m_data.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
}

void ByteBuffer::WriteDouble(double value) {
    CheckWritable();
    auto bits = std::bit_cast<uint64_t>(value);
    for (int i = 7; i >= 0; --i) {
        m_data.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
}

void ByteBuffer::WriteString(std::string_view value) {
    if (value.size() > 0xFFFF) {
        throw ByteBufferError(
            fmt::format("ByteBuffer: string of {} bytes is longer than 65535", value.size()));
    }
    WriteLittle(static_cast<uint16_t>(value.size()));
    m_data.insert(m_data.end(), value.begin(), value.end());
}

void ByteBuffer::WriteBytes(std::span<const uint8_t> value) {
    if (value.size() > 0x7FFFFFFF) {
        throw ByteBufferError("ByteBuffer: byte array longer than 2147483647");
    }
    // The limit above is the largest int32_t, so this cast cannot produce the negative count that
    // ReadBytes refuses.
    WriteLittle(static_cast<int32_t>(value.size()));
    m_data.insert(m_data.end(), value.begin(), value.end());
}

uint8_t ByteBuffer::ReadByte() {
    return Take(1, "byte")[0];
}
int16_t ByteBuffer::ReadShort() {
    return ReadLittle<int16_t>();
}
int32_t ByteBuffer::ReadInt() {
    return ReadLittle<int32_t>();
}
int64_t ByteBuffer::ReadLong() {
    return ReadLittle<int64_t>();
}

float ByteBuffer::ReadFloat() {
    auto bytes = Take(4, "float");
    uint32_t bits = 0;
    for (uint8_t b : bytes) {
        bits = (bits << 8) | b;
    }
    return std::bit_cast<float>(bits);
}

double ByteBuffer::ReadDouble() {
    auto bytes = Take(8, "double");
    uint64_t bits = 0;
    for (uint8_t b : bytes) {
        bits = (bits << 8) | b;
    }
    return std::bit_cast<double>(bits);
}

// A counted read takes nothing unless the count and its bytes are all there.
std::string ByteBuffer::ReadString() {
    size_t start = m_position;
    // The cast back to unsigned keeps lengths above 32767: bytes 00, 80 read as -32768 and become
    // 32768.
    auto count = static_cast<uint16_t>(ReadLittle<int16_t>());
    if (count > Remaining()) {
        m_position = start;
        throw ShortCount("string", count, start, Remaining());
    }
    auto bytes = Take(count, "string");
    return std::string(bytes.begin(), bytes.end());
}

std::vector<uint8_t> ByteBuffer::ReadBytes() {
    size_t start = m_position;
    int32_t count = ReadLittle<int32_t>();
    // Tested before the cast to size_t, which would turn -1 into an enormous count.
    if (count < 0) {
        m_position = start;
        throw ByteBufferError(
            fmt::format("ByteBuffer: negative byte array count {} at position {}", count, start));
    }
    if (static_cast<size_t>(count) > Remaining()) {
        m_position = start;
        throw ShortCount("byte array", static_cast<size_t>(count), start, Remaining());
    }
    auto bytes = Take(static_cast<size_t>(count), "byte array");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void ByteBuffer::Close() {
    m_view = nullptr;
    m_viewSize = 0;
    m_data.clear();
    m_data.shrink_to_fit();
    // Must go back to 0 with the content, or Remaining() would subtract a larger position from a
    // length of 0 and wrap.
    m_position = 0;
}

} // namespace host
