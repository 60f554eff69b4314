// The socket's framing and the scripts' reads over whatever a server sends: input bytes are cut
// into reads of varying size, every frame is checked against its own length and then read as a
// ByteBuffer in an order the input picks.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "host/net/byte_buffer.h"
#include "host/net/frame_decoder.h"

namespace {

void ReadAll(std::span<const uint8_t> frame, uint8_t plan) {
    host::ByteBuffer buffer(frame);
    for (int step = 0; step < 64; ++step) {
        try {
            switch ((plan + step) % 8) {
            case 0:
                buffer.ReadByte();
                break;
            case 1:
                buffer.ReadShort();
                break;
            case 2:
                buffer.ReadInt();
                break;
            case 3:
                buffer.ReadLong();
                break;
            case 4:
                buffer.ReadFloat();
                break;
            case 5:
                buffer.ReadDouble();
                break;
            case 6:
                buffer.ReadString();
                break;
            default:
                buffer.ReadBytes();
                break;
            }
        } catch (const host::ByteBufferError&) {
            return;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    host::FrameDecoder decoder;
    size_t at = 0;
    while (at < size) {
        size_t chunk = 1 + data[at] * 37 % host::FrameDecoder::kReadChunk;
        ++at;
        chunk = std::min(chunk, size - at);
        decoder.Feed({data + at, chunk}, [&](std::span<const uint8_t> frame) {
            uint32_t total =
                frame[0] | frame[1] << 8 | frame[2] << 16 | static_cast<uint32_t>(frame[3]) << 24;
            size_t n = size_t{frame[4]} << 8 | frame[5];
            if (total != n + 2 || frame.size() != total + 4) {
                std::abort();
            }
            ReadAll(frame, frame.back());
        });
        if (decoder.Buffered() >= host::FrameDecoder::kMaxFrame) {
            std::abort();
        }
        at += chunk;
    }
    return 0;
}
