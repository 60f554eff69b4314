#pragma once
// Socket events on their way from the I/O thread to the main thread: appended under a lock by
// the socket's completions, taken all at once by the per-frame drain.
//
// The bytes of queued events go into one arena that the drain swaps out and hands back, so the
// I/O thread allocates nothing once the arena has grown to a frame's worth of traffic, and
// every buffer the scripts see is made on the main thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "host/core/byte_buffer.h"
#include "host/core/socket_events.h"

namespace host {

// The body of a "DispatchMessage" message: an event key (0 for a frame, or a Protocal code)
// and the bytes for the scripts.
struct SocketMessage {
    int key = 0;
    std::shared_ptr<ByteBuffer> buffer;
};

class SocketEventQueue {
public:
    // Copies the events' bytes; any thread.
    void Add(const SocketEvents& events);
    // Queues a buffer as it is; any thread.
    void Add(int key, std::shared_ptr<ByteBuffer> buffer);
    // Every queued event, in arrival order; the queue is empty afterwards. One consumer only.
    std::vector<SocketMessage> TakeAll();
    void Clear();
    bool Empty() const;

private:
    struct Entry {
        int key;
        size_t offset;
        size_t length;
        std::shared_ptr<ByteBuffer> buffer; // set for events queued as a buffer
    };
    struct Batch {
        std::vector<Entry> entries;
        std::vector<uint8_t> bytes;
    };

    mutable std::mutex m_mutex;
    Batch m_pending;
    // Touched by the consumer only: the last batch, emptied, kept for its capacity.
    Batch m_spare;
};

} // namespace host
