/*
 * Converts between message fields and the bytes on the wire. A frame is a 16-bit payload length,
 * high byte first, followed by the payload, which starts with a message id and holds its numbers
 * and string lengths low byte first. MessageWriter builds such a frame, FrameSplitter cuts the
 * incoming stream back into payloads, and MessageReader takes the fields out in the order in which
 * they were written.
 */
#include "messages.h"

#include <algorithm>
#include <cstring>

namespace demo_server {

MessageWriter::MessageWriter(MessageId id) {
    const auto value = static_cast<uint16_t>(id);
    m_payload = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
}

MessageWriter& MessageWriter::Byte(uint8_t value) {
    m_payload.push_back(value);
    return *this;
}

MessageWriter& MessageWriter::Int(int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) {
        m_payload.push_back(static_cast<uint8_t>(bits >> shift));
    }
    return *this;
}

MessageWriter& MessageWriter::String(std::string_view value) {
    // min keeps the subtraction from wrapping when the payload is already full. With room for 2
    // bytes, "a" followed by a two-byte character starts at length 2, finds a continuation byte
    // there and backs up to write just "a".
    const size_t room = kMaxPayload - std::min(kMaxPayload, m_payload.size() + 2);
    size_t length = std::min(value.size(), room);
    // Never split a UTF-8 sequence: back up over continuation bytes.
    while (length < value.size() && length > 0 &&
           (static_cast<uint8_t>(value[length]) & 0xC0) == 0x80) {
        --length;
    }
    m_payload.push_back(static_cast<uint8_t>(length & 0xFF));
    m_payload.push_back(static_cast<uint8_t>(length >> 8));
    m_payload.insert(m_payload.end(), value.begin(),
                     value.begin() + static_cast<ptrdiff_t>(length));
    return *this;
}

std::vector<uint8_t> MessageWriter::Frame() const {
    // The two length bytes carry up to 65535, so kMaxPayload must not exceed that. A payload of
    // 300 bytes is announced as 0x01 0x2C.
    const size_t length = std::min(m_payload.size(), kMaxPayload);
    std::vector<uint8_t> frame;
    frame.reserve(length + 2);
    frame.push_back(static_cast<uint8_t>(length >> 8));
    frame.push_back(static_cast<uint8_t>(length & 0xFF));
    frame.insert(frame.end(), m_payload.begin(),
                 m_payload.begin() + static_cast<ptrdiff_t>(length));
    return frame;
}

std::optional<uint16_t> MessageReader::Id() {
    // m_offset never passes the payload's end, so the subtraction cannot wrap.
    if (m_payload.size() - m_offset < 2) {
        return std::nullopt;
    }
    const auto value = static_cast<uint16_t>(m_payload[m_offset] | (m_payload[m_offset + 1] << 8));
    m_offset += 2;
    return value;
}

std::optional<uint8_t> MessageReader::Byte() {
    if (m_offset == m_payload.size()) {
        return std::nullopt;
    }
    return m_payload[m_offset++];
}

std::optional<int32_t> MessageReader::Int() {
    if (m_payload.size() - m_offset < 4) {
        return std::nullopt;
    }
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) {
        bits |= static_cast<uint32_t>(m_payload[m_offset + static_cast<size_t>(i)]) << (8 * i);
    }
    m_offset += 4;
    return static_cast<int32_t>(bits);
}

std::optional<std::string> MessageReader::String() {
    const auto length = Id(); // the same 16-bit little-endian count
    if (!length || m_payload.size() - m_offset < *length) {
        return std::nullopt;
    }
    std::string value(reinterpret_cast<const char*>(m_payload.data() + m_offset), *length);
    m_offset += *length;
    return value;
}

void FrameSplitter::Append(std::span<const uint8_t> bytes) {
    // Drop what has been consumed before growing, so that the buffer holds at most one frame and
    // one read.
    if (m_start > 0 && m_start == m_buffer.size()) {
        m_buffer.clear();
        m_start = 0;
    } else if (m_start > kMaxPayload) {
        // Erasing shifts the remaining bytes, so it waits until more than kMaxPayload bytes have
        // been consumed; until then m_start just moves on.
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<ptrdiff_t>(m_start));
        m_start = 0;
    }
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
}

std::optional<std::vector<uint8_t>> FrameSplitter::Next() {
    if (Buffered() < 2) {
        return std::nullopt;
    }
    const size_t length = (size_t{m_buffer[m_start]} << 8) | m_buffer[m_start + 1];
    // An incomplete frame consumes nothing, so its length is read again after the next Append. A
    // length of zero gives an empty payload, not nullopt.
    if (Buffered() < 2 + length) {
        return std::nullopt;
    }
    const auto begin = m_buffer.begin() + static_cast<ptrdiff_t>(m_start + 2);
    std::vector<uint8_t> payload(begin, begin + static_cast<ptrdiff_t>(length));
    m_start += 2 + length;
    return payload;
}

} // namespace demo_server
