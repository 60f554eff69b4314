#pragma once
// Socket events on their way from the I/O thread to the main thread: appended under a lock by
// the socket's completions, taken all at once by the per-frame drain.

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "host/core/byte_buffer.h"

namespace host {

// The body of a "DispatchMessage" message: an event key (0 for a frame, or a Protocal code)
// and the bytes for the scripts.
struct SocketMessage {
    int key = 0;
    std::shared_ptr<ByteBuffer> buffer;
};

class SocketEventQueue {
public:
    void Add(int key, std::shared_ptr<ByteBuffer> buffer) {
        std::scoped_lock lock(m_mutex);
        m_events.push_back({key, std::move(buffer)});
    }
    // Every queued event, in arrival order; the queue is empty afterwards.
    std::vector<SocketMessage> TakeAll() {
        std::vector<SocketMessage> events;
        std::scoped_lock lock(m_mutex);
        events.swap(m_events);
        return events;
    }
    void Clear() {
        std::scoped_lock lock(m_mutex);
        m_events.clear();
    }
    bool Empty() const {
        std::scoped_lock lock(m_mutex);
        return m_events.empty();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<SocketMessage> m_events;
};

} // namespace host
