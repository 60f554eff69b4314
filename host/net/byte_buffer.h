#pragma once
// The byte buffer in which scripts build socket messages and read received ones.
//
// Encodings: byte as 1 byte; 16-, 32- and 64-bit integers little-endian; 32- and 64-bit floats
// big-endian; a string as a 16-bit little-endian byte count and its UTF-8 bytes; a byte array as a
// 32-bit little-endian count and the bytes. A read past the end throws ByteBufferError and leaves
// the read position where it was.
//
// A buffer for reading may view bytes it does not own (a received frame kept beside it), which
// whoever made it keeps alive and unchanged while the buffer lives. Such a buffer is for reading
// only: a write throws ByteBufferError. It owns nothing, so it needs no destructor call.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace host {

class ByteBufferError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ByteBuffer {
public:
    // A buffer for writing, empty.
    ByteBuffer() = default;
    // A buffer for reading over the given bytes, read from the start.
    explicit ByteBuffer(std::vector<uint8_t> data) : m_data(std::move(data)) {}
    explicit ByteBuffer(std::span<const uint8_t> data) : m_data(data.begin(), data.end()) {}
    // A buffer for reading only, over bytes it does not own.
    static ByteBuffer View(std::span<const uint8_t> data) {
        ByteBuffer buffer;
        buffer.m_view = data.data();
        buffer.m_viewSize = data.size();
        return buffer;
    }

    void WriteByte(uint8_t value);
    void WriteShort(int16_t value);
    void WriteInt(int32_t value);
    void WriteLong(int64_t value);
    void WriteFloat(float value);
    void WriteDouble(double value);
    // Fails for a string of more than 65535 bytes: its count would not fit.
    void WriteString(std::string_view value);
    void WriteBytes(std::span<const uint8_t> value);

    uint8_t ReadByte();
    int16_t ReadShort();
    int32_t ReadInt();
    int64_t ReadLong();
    float ReadFloat();
    double ReadDouble();
    std::string ReadString();
    std::vector<uint8_t> ReadBytes();

    // Every byte of the buffer, whatever has been read.
    std::span<const uint8_t> Bytes() const {
        return m_view != nullptr ? std::span<const uint8_t>(m_view, m_viewSize)
                                 : std::span<const uint8_t>(m_data);
    }
    std::vector<uint8_t> ToBytes() const { return {Bytes().begin(), Bytes().end()}; }
    // A buffer of its own over the same bytes, at the same read position.
    ByteBuffer Copy() const {
        ByteBuffer copy(Bytes());
        copy.m_position = m_position;
        return copy;
    }
    size_t Length() const { return m_view != nullptr ? m_viewSize : m_data.size(); }
    size_t Position() const { return m_position; }
    size_t Remaining() const { return Length() - m_position; }
    // Drops the content; the buffer is empty afterwards.
    void Close();

private:
    template <typename T>
    void WriteLittle(T value);
    template <typename T>
    T ReadLittle();
    std::span<const uint8_t> Take(size_t count, const char* what);
    // Before a write.
    void CheckWritable() const;

    std::vector<uint8_t> m_data;
    const uint8_t* m_view = nullptr;
    size_t m_viewSize = 0;
    size_t m_position = 0;
};

} // namespace host
