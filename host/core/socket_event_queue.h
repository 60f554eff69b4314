#pragma once
// Socket events on their way from the I/O thread to the main thread: appended under a lock by
// the socket's completions, taken all at once by the per-frame drain.
//
// The lock is taken once per read, not per frame, and each frame's buffer is made by the socket
// thread before it takes the lock: the main thread's drain only hands the buffers on.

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
    mutable std::mutex m_mutex;
    std::vector<SocketMessage> m_pending;
};

} // namespace host
