#pragma once
// The demo game's messages over the socket channel. Every frame is a 16-bit big-endian length N
// and N payload bytes; a payload is a 16-bit little-endian message id and its fields, encoded as
// the scripts' byte buffer encodes them (integers little-endian, a string as a 16-bit
// little-endian byte count and its UTF-8 bytes).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace demo_server {

enum class MessageId : uint16_t {
    Hello = 1,      // client: name            server: motd, players online
    Chat = 2,       // client: text            server: from, text
    OrderCheck = 3, // client: order, product, token   server: order, granted (byte), gems
    Ping = 4,       // client: number          server: the same number
};

inline constexpr size_t kMaxPayload = 0xFFFF;

class MessageWriter {
public:
    explicit MessageWriter(MessageId id);

    MessageWriter& Byte(uint8_t value);
    MessageWriter& Int(int32_t value);
    // Longer strings are cut at a character boundary so that the frame stays within its length.
    MessageWriter& String(std::string_view value);

    // The whole frame, length bytes included.
    std::vector<uint8_t> Frame() const;

private:
    std::vector<uint8_t> m_payload;
};

// Reads the fields of one payload; every read fails (nullopt) past its end.
class MessageReader {
public:
    explicit MessageReader(std::span<const uint8_t> payload) : m_payload(payload) {}

    std::optional<uint16_t> Id();
    std::optional<uint8_t> Byte();
    std::optional<int32_t> Int();
    std::optional<std::string> String();
    bool AtEnd() const { return m_offset == m_payload.size(); }

private:
    std::span<const uint8_t> m_payload;
    size_t m_offset = 0;
};

// Takes whole frames off the front of a stream of bytes.
class FrameSplitter {
public:
    void Append(std::span<const uint8_t> bytes);
    // The next whole frame's payload, nullopt until its last byte has come.
    std::optional<std::vector<uint8_t>> Next();
    size_t Buffered() const { return m_buffer.size() - m_start; }

private:
    std::vector<uint8_t> m_buffer;
    size_t m_start = 0;
};

} // namespace demo_server
