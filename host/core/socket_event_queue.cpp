#include "host/core/socket_event_queue.h"

namespace host {

void SocketEventQueue::Add(const SocketEvents& events) {
    std::scoped_lock lock(m_mutex);
    for (size_t i = 0; i < events.Size(); ++i) {
        auto bytes = events.Bytes(i);
        m_pending.entries.push_back({events.Key(i), m_pending.bytes.size(), bytes.size(), nullptr});
        m_pending.bytes.insert(m_pending.bytes.end(), bytes.begin(), bytes.end());
    }
}

void SocketEventQueue::Add(int key, std::shared_ptr<ByteBuffer> buffer) {
    std::scoped_lock lock(m_mutex);
    m_pending.entries.push_back({key, 0, 0, std::move(buffer)});
}

std::vector<SocketMessage> SocketEventQueue::TakeAll() {
    {
        std::scoped_lock lock(m_mutex);
        std::swap(m_pending, m_spare);
    }
    std::vector<SocketMessage> events;
    events.reserve(m_spare.entries.size());
    for (auto& entry : m_spare.entries) {
        auto buffer = entry.buffer ? std::move(entry.buffer)
                                   : std::make_shared<ByteBuffer>(std::span<const uint8_t>(
                                         m_spare.bytes.data() + entry.offset, entry.length));
        events.push_back({entry.key, std::move(buffer)});
    }
    m_spare.entries.clear();
    m_spare.bytes.clear();
    return events;
}

void SocketEventQueue::Clear() {
    std::scoped_lock lock(m_mutex);
    m_pending.entries.clear();
    m_pending.bytes.clear();
}

bool SocketEventQueue::Empty() const {
    std::scoped_lock lock(m_mutex);
    return m_pending.entries.empty();
}

} // namespace host
