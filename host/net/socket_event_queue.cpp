#include "host/net/socket_event_queue.h"

#include <algorithm>

#include "host/net/frame_decoder.h"

namespace host {

namespace {

// What one event costs the bound beyond its bytes: its entry in the queue.
constexpr size_t kEntryCost = 64;

} // namespace

bool SocketEventQueue::Add(const SocketEvents& events) {
    std::scoped_lock lock(m_mutex);
    size_t total = 0;
    for (size_t i = 0; i < events.Size(); ++i) {
        total += events.Bytes(i).size();
    }
    // Doubling up to kKeptArena; past it, room for the whole bound at once, as address space
    // only: a burst then never copies a full arena into a larger one (both resident for the copy).
    if (m_pending.bytes.size() + total > m_pending.bytes.capacity()) {
        const size_t needed = m_pending.bytes.size() + total;
        const size_t doubled = 2 * m_pending.bytes.capacity();
        m_pending.bytes.reserve(std::max(
            needed, doubled <= kKeptArena ? doubled : m_capacity + FrameDecoder::kCapacity));
    }
    const size_t entries = m_pending.entries.size() + events.Size();
    if (entries > m_pending.entries.capacity()) {
        const size_t doubled = 2 * m_pending.entries.capacity();
        m_pending.entries.reserve(
            std::max(entries, doubled * sizeof(Entry) <= kKeptArena
                                  ? doubled
                                  : m_capacity / kEntryCost + FrameDecoder::kReadChunk));
    }
    for (size_t i = 0; i < events.Size(); ++i) {
        std::span<const uint8_t> bytes = events.Bytes(i);
        m_pending.entries.push_back(
            {events.Key(i), true, m_pending.bytes.size(), bytes.size(), nullptr});
        m_pending.bytes.insert(m_pending.bytes.end(), bytes.begin(), bytes.end());
        m_pending.held += bytes.size() + kEntryCost;
    }
    return m_pending.held + m_drainingHeld < m_capacity;
}

void SocketEventQueue::Add(int key, std::shared_ptr<ByteBuffer> buffer) {
    std::scoped_lock lock(m_mutex);
    m_pending.held += (buffer ? buffer->Length() : 0) + kEntryCost;
    m_pending.entries.push_back({key, false, 0, 0, std::move(buffer)});
}

bool SocketEventQueue::HasRoom() const {
    std::scoped_lock lock(m_mutex);
    return m_pending.held + m_drainingHeld < m_capacity;
}

bool SocketEventQueue::TakeInto(Batch& batch) {
    batch.Clear();
    std::scoped_lock lock(m_mutex);
    if (m_pending.entries.empty()) {
        return false;
    }
    std::swap(m_pending, batch);
    m_drainingHeld += batch.held;
    return true;
}

void SocketEventQueue::Taken(Batch& batch) {
    {
        std::scoped_lock lock(m_mutex);
        m_drainingHeld -= batch.held;
    }
    batch.Clear();
    if (batch.bytes.capacity() > kKeptArena) {
        batch.bytes = {};
    }
    if (batch.entries.capacity() * sizeof(Entry) > kKeptArena) {
        batch.entries = {};
    }
}

std::vector<SocketMessage> SocketEventQueue::TakeAll() {
    std::vector<SocketMessage> events;
    TakeAll(events);
    return events;
}

void SocketEventQueue::TakeAll(std::vector<SocketMessage>& events) {
    events.clear();
    TakeEach([&events](int key, std::span<const uint8_t> bytes,
                       std::shared_ptr<ByteBuffer>* queued) {
        events.push_back(
            {key, queued != nullptr ? std::move(*queued) : std::make_shared<ByteBuffer>(bytes)});
    });
}

void SocketEventQueue::Clear() {
    std::scoped_lock lock(m_mutex);
    m_pending.Clear();
}

bool SocketEventQueue::Empty() const {
    std::scoped_lock lock(m_mutex);
    return m_pending.entries.empty();
}

void SocketEventQueue::SetCapacity(size_t bytes) {
    std::scoped_lock lock(m_mutex);
    // Below one read's frames the socket would stop after every read.
    m_capacity = std::max(bytes, FrameDecoder::kCapacity);
}

size_t SocketEventQueue::Capacity() const {
    std::scoped_lock lock(m_mutex);
    return m_capacity;
}

size_t SocketEventQueue::HeldBytes() const {
    std::scoped_lock lock(m_mutex);
    return m_pending.held + m_drainingHeld;
}

} // namespace host
