#pragma once
// Socket events on their way from the I/O thread to the main thread: appended under a lock by
// the socket's completions, taken all at once by the per-frame drain.
//
// The socket thread only appends a read's frames to a byte arena, once per read; the buffers for
// the scripts are made by the consumer. Memory is then allocated and freed on one thread, and
// the two arenas trade places at each drain, so neither side allocates once they have grown.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "host/net/byte_buffer.h"
#include "host/net/socket_events.h"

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
    // The same into out (emptied first), keeping its capacity.
    void TakeAll(std::vector<SocketMessage>& out);
    void Clear();
    bool Empty() const;

private:
    // An event's bytes in the arena, or a buffer queued as it is (null included).
    struct Entry {
        int key = 0;
        bool inArena = false;
        size_t offset = 0;
        size_t length = 0;
        std::shared_ptr<ByteBuffer> buffer;
    };
    struct Batch {
        std::vector<Entry> entries;
        std::vector<uint8_t> bytes;
        void Clear() {
            entries.clear();
            bytes.clear();
        }
    };

    mutable std::mutex m_mutex;
    Batch m_pending;
    Batch m_taken; // the consumer's; swapped with m_pending under the lock
};

} // namespace host
