#include "host/net/socket_event_queue.h"

namespace host {

void SocketEventQueue::Add(const SocketEvents& events) {
    std::scoped_lock lock(m_mutex);
    for (size_t i = 0; i < events.Size(); ++i) {
        std::span<const uint8_t> bytes = events.Bytes(i);
        m_pending.entries.push_back(
            {events.Key(i), true, m_pending.bytes.size(), bytes.size(), nullptr});
        m_pending.bytes.insert(m_pending.bytes.end(), bytes.begin(), bytes.end());
    }
}

void SocketEventQueue::Add(int key, std::shared_ptr<ByteBuffer> buffer) {
    std::scoped_lock lock(m_mutex);
    m_pending.entries.push_back({key, false, 0, 0, std::move(buffer)});
}

std::vector<SocketMessage> SocketEventQueue::TakeAll() {
    std::vector<SocketMessage> events;
    TakeAll(events);
    return events;
}

void SocketEventQueue::TakeAll(std::vector<SocketMessage>& events) {
    events.clear();
    {
        std::scoped_lock lock(m_mutex);
        if (m_pending.entries.empty()) {
            return;
        }
        std::swap(m_pending, m_taken);
    }
    events.reserve(m_taken.entries.size());
    for (Entry& entry : m_taken.entries) {
        if (entry.inArena) {
            entry.buffer = std::make_shared<ByteBuffer>(
                std::span<const uint8_t>(m_taken.bytes.data() + entry.offset, entry.length));
        }
        events.push_back({entry.key, std::move(entry.buffer)});
    }
    m_taken.Clear();
}

void SocketEventQueue::Clear() {
    std::scoped_lock lock(m_mutex);
    m_pending.Clear();
}

bool SocketEventQueue::Empty() const {
    std::scoped_lock lock(m_mutex);
    return m_pending.entries.empty();
}

} // namespace host
