#include "host/core/socket_event_queue.h"

namespace host {

void SocketEventQueue::Add(const SocketEvents& events) {
    // The buffers are made on the calling (socket) thread, outside the lock, so the per-frame
    // drain on the main thread only hands them on.
    std::vector<SocketMessage> made;
    made.reserve(events.Size());
    for (size_t i = 0; i < events.Size(); ++i) {
        made.push_back({events.Key(i), std::make_shared<ByteBuffer>(events.Bytes(i))});
    }
    std::scoped_lock lock(m_mutex);
    if (m_pending.empty()) {
        m_pending.swap(made);
        return;
    }
    m_pending.insert(m_pending.end(), std::make_move_iterator(made.begin()),
                     std::make_move_iterator(made.end()));
}

void SocketEventQueue::Add(int key, std::shared_ptr<ByteBuffer> buffer) {
    std::scoped_lock lock(m_mutex);
    m_pending.push_back({key, std::move(buffer)});
}

std::vector<SocketMessage> SocketEventQueue::TakeAll() {
    std::vector<SocketMessage> events;
    std::scoped_lock lock(m_mutex);
    events.swap(m_pending);
    return events;
}

void SocketEventQueue::Clear() {
    std::scoped_lock lock(m_mutex);
    m_pending.clear();
}

bool SocketEventQueue::Empty() const {
    std::scoped_lock lock(m_mutex);
    return m_pending.empty();
}

} // namespace host
