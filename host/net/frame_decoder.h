#pragma once
// Cuts the game server's byte stream into frames.
//
//   +----------+----------------+
//   | N: u16be | N payload bytes|     one frame on the wire
//   +----------+----------------+
//
// A length is read only while more than 2 bytes are buffered, so a frame with N = 0 waits for
// one more byte after it. Each frame is handed on as a 32-bit little-endian N + 2 followed by the
// whole frame, length bytes included.
//
// The buffer has a fixed capacity of one largest frame plus one read: after every Drain fewer
// than a whole frame stays buffered, so a read of kReadChunk bytes always fits and the buffer
// never grows, whatever a peer sends.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace host {

class FrameDecoder {
public:
    static constexpr size_t kReadChunk = 8192;
    static constexpr size_t kMaxFrame = 2 + 0xFFFF;
    static constexpr size_t kCapacity = kMaxFrame + kReadChunk;

    FrameDecoder() : m_buffer(std::make_unique<std::array<uint8_t, kCapacity>>()) {}

    // Where the next read goes: always kReadChunk bytes.
    std::span<uint8_t> ReadSpace() { return {m_buffer->data() + m_size, kReadChunk}; }
    // Counts `count` bytes just read into ReadSpace(), then calls
    // onFrame(std::span<const uint8_t>) with the delivered form of every complete frame, in
    // order, and keeps the rest. The span is valid during the call only.
    template <typename OnFrame>
    void Commit(size_t count, OnFrame&& onFrame);
    // Appends bytes from elsewhere (tests, fuzzing): the same as reads of up to kReadChunk.
    template <typename OnFrame>
    void Feed(std::span<const uint8_t> bytes, OnFrame&& onFrame);

    size_t Buffered() const { return m_size; }
    void Reset() { m_size = 0; }

private:
    std::unique_ptr<std::array<uint8_t, kCapacity>> m_buffer;
    size_t m_size = 0;
    // The delivered form of the current frame, reused so that cutting frames allocates nothing.
    std::vector<uint8_t> m_out;
};

template <typename OnFrame>
void FrameDecoder::Commit(size_t count, OnFrame&& onFrame) {
    m_size += count < kReadChunk ? count : kReadChunk;
    uint8_t* data = m_buffer->data();
    size_t start = 0;
    while (m_size - start > 2) {
        size_t n = (size_t{data[start]} << 8) | data[start + 1];
        if (m_size - start - 2 < n) {
            break;
        }
        size_t frame = n + 2;
        auto total = static_cast<uint32_t>(frame);
        m_out.resize(4 + frame);
        for (size_t i = 0; i < 4; ++i) {
            m_out[i] = static_cast<uint8_t>(total >> (8 * i));
        }
        std::copy(data + start, data + start + frame, m_out.begin() + 4);
        start += frame;
        onFrame(std::span<const uint8_t>(m_out));
    }
    if (start > 0) {
        std::copy(data + start, data + m_size, data);
        m_size -= start;
    }
}

template <typename OnFrame>
void FrameDecoder::Feed(std::span<const uint8_t> bytes, OnFrame&& onFrame) {
    while (!bytes.empty()) {
        size_t count = bytes.size() < kReadChunk ? bytes.size() : kReadChunk;
        std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count),
                  ReadSpace().begin());
        Commit(count, onFrame);
        bytes = bytes.subspan(count);
    }
}

} // namespace host
