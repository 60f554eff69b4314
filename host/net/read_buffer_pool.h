#pragma once
// Buffers for received frames, handed to the scripts one per frame. A buffer comes back to the
// pool, its storage kept, when its last owner lets go (the scripts' value for it collected, no
// host code keeping it), and so does the shared pointer's control block: a steady stream of
// frames cycles through the same few buffers instead of allocating per frame. Bounded: at most
// kMaxPooled idle buffers holding at most kMaxIdleBytes; frames over kMaxPooledBytes get buffers
// of their own.
//
// Main thread only: the buffers must also be released there (the scripts' finalizers are).

#include <cstddef>
#include <memory>
#include <span>

#include "host/net/byte_buffer.h"

namespace host {

class ReadBufferPool {
public:
    static constexpr size_t kMaxPooled = 4096;
    static constexpr size_t kMaxPooledBytes = 2048;
    static constexpr size_t kMaxIdleBytes = size_t{1} << 20;

    ReadBufferPool();
    // Buffers still out keep what they need; the rest goes now.
    ~ReadBufferPool();
    ReadBufferPool(const ReadBufferPool&) = delete;
    ReadBufferPool& operator=(const ReadBufferPool&) = delete;

    // A buffer for reading over a copy of bytes, held by nothing else.
    std::shared_ptr<ByteBuffer> Take(std::span<const uint8_t> bytes);
    // Idle buffers waiting for reuse.
    size_t Idle() const;

private:
    struct Shared;
    struct Recycle;
    template <class T>
    struct BlockAllocator;
    Shared* m_shared;
};

} // namespace host
