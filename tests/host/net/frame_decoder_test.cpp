#include <algorithm>

#include <gtest/gtest.h>

#include "host/net/frame_decoder.h"

namespace {

using host::FrameDecoder;
using Bytes = std::vector<uint8_t>;

// The delivered form of a frame: a 32-bit little-endian N + 2, then the frame itself.
Bytes Delivered(const Bytes& payload) {
    auto total = static_cast<uint32_t>(payload.size() + 2);
    Bytes out(6 + payload.size());
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(total >> (8 * i));
    }
    out[4] = static_cast<uint8_t>(payload.size() >> 8);
    out[5] = static_cast<uint8_t>(payload.size());
    std::copy(payload.begin(), payload.end(), out.begin() + 6);
    return out;
}

// Sized once: growing a vector built from a brace list trips a false array-bounds warning in
// optimised GCC 12 builds.
Bytes Wire(const Bytes& payload) {
    Bytes out(2 + payload.size());
    out[0] = static_cast<uint8_t>(payload.size() >> 8);
    out[1] = static_cast<uint8_t>(payload.size());
    std::copy(payload.begin(), payload.end(), out.begin() + 2);
    return out;
}

TEST(FrameDecoder, CutsTheStreamIntoFramesAcrossAnySplit) {
    struct Case {
        const char* name;
        std::vector<Bytes> reads;
        std::vector<Bytes> frames; // delivered after the last read
        size_t buffered;
    };
    const Bytes a{1, 2, 3};
    const Bytes b{4};
    Bytes both = Wire(a);
    Bytes wb = Wire(b);
    both.insert(both.end(), wb.begin(), wb.end());
    const std::vector<Case> cases = {
        {"two frames in one read", {both}, {Delivered(a), Delivered(b)}, 0},
        {"length split from payload", {{0x00}, {0x03, 1, 2}, {3}}, {Delivered(a)}, 0},
        {"frame and a partial one", {{0, 3, 1, 2, 3, 0, 5, 9}}, {Delivered(a)}, 3},
        // A length is read only while more than 2 bytes are buffered.
        {"empty frame waits for one more byte", {{0, 0}}, {}, 2},
        {"empty frame then the next byte", {{0, 0}, {0}}, {Delivered({})}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameDecoder decoder;
        std::vector<Bytes> frames;
        for (const auto& read : c.reads) {
            decoder.Feed(
                read, [&](std::span<const uint8_t> f) { frames.emplace_back(f.begin(), f.end()); });
        }
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(decoder.Buffered(), c.buffered);
    }
}

TEST(FrameDecoder, ByteByByteDeliversTheFrameOnceAfterItsLastByte) {
    FrameDecoder decoder;
    Bytes wire = Wire({7, 8, 9, 10});
    std::vector<Bytes> frames;
    for (size_t i = 0; i < wire.size(); ++i) {
        decoder.Feed(std::span(wire).subspan(i, 1),
                     [&](std::span<const uint8_t> f) { frames.emplace_back(f.begin(), f.end()); });
        EXPECT_EQ(frames.size(), i + 1 == wire.size() ? 1u : 0u);
    }
    EXPECT_EQ(frames.front(), Delivered({7, 8, 9, 10}));
}

// Whatever a peer sends, the buffer holds less than one largest frame after every read.
TEST(FrameDecoder, GarbageFloodNeverOutgrowsOneFramePlusOneRead) {
    FrameDecoder decoder;
    Bytes flood(FrameDecoder::kReadChunk, 0xFF);
    size_t frames = 0;
    size_t deliveredBytes = 0;
    for (int i = 0; i < 64; ++i) {
        decoder.Feed(flood, [&](std::span<const uint8_t> f) {
            ++frames;
            deliveredBytes += f.size() - 4;
        });
        ASSERT_LT(decoder.Buffered(), FrameDecoder::kMaxFrame);
    }
    // 0xFFFF lengths: every byte lands in a largest frame or is still buffered.
    EXPECT_EQ(deliveredBytes + decoder.Buffered(), 64 * FrameDecoder::kReadChunk);
    EXPECT_EQ(frames, 64 * FrameDecoder::kReadChunk / FrameDecoder::kMaxFrame);
}

} // namespace
