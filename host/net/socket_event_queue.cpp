/*
 * Moves socket events from a producing thread to one consumer through a linked list of mapped
 * chunks, and counts the bytes that script values may still hold. Add copies events in behind
 * m_tail. TakeRange moves m_taken up to that point, so the consumer can walk the range without the
 * lock while new events land after it. Finish, called once per successful TakeRange, gives the
 * walked chunks back. m_mutex guards the list, the cursor and the totals, while HandedBytes
 * publishes its sum through an atomic.
 */
#include "host/net/socket_event_queue.h"

#include <algorithm>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace host {

void HandedBytes::SentinelMade() {
    // The frame that led to this sentinel was added first, so it counts as older: 0 older and 300
    // newer bytes become 300 and 0. The sum is unchanged, hence no Publish.
    m_older += m_newer;
    m_newer = 0;
    m_sentinel = true;
}

void HandedBytes::SentinelCollected() {
    // m_newer stays: this cycle proves nothing about frames pushed after the sentinel was made.
    m_older = 0;
    m_sentinel = false;
    Publish();
    if (m_orphaned) {
        delete this;
    }
}

void HandedBytes::Collected() {
    m_older = 0;
    m_newer = 0;
    Publish();
}

void HandedBytes::Orphan() {
    // The waiting finalizer still holds a raw pointer to this object, so it can only be freed in
    // SentinelCollected.
    if (m_sentinel) {
        m_orphaned = true;
    } else {
        delete this;
    }
}

SocketEventQueue::SocketEventQueue() : m_handed(new HandedBytes) {}

SocketEventQueue::~SocketEventQueue() {
    // Clear takes the non-recursive m_mutex itself, so it must run before the lock below.
    Clear();
    std::scoped_lock lock(m_mutex);
    ReleaseBefore(nullptr);
    for (Chunk* chunk : m_kept) {
        m_mapped -= chunk->size;
        ::munmap(chunk, chunk->size);
    }
    m_handed->Orphan();
}

SocketEventQueue::Chunk* SocketEventQueue::NewChunk(size_t needed) {
    Chunk* chunk = nullptr;
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: with 4096-byte pages and a 24-byte Chunk, 70000 needed bytes map
    // 73728.
    const size_t size = std::max(kChunkBytes, (sizeof(Chunk) + needed + page - 1) / page * page);
    if (size == kChunkBytes && !m_kept.empty()) {
        // m_mapped is not raised here, because a kept chunk never left it.
        chunk = m_kept.back();
        m_kept.pop_back();
    } else {
        void* pages =
            ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) {
            throw std::bad_alloc();
        }
        chunk = new (pages) Chunk;
        chunk->size = size;
        m_mapped += size;
    }
    chunk->next = nullptr;
    chunk->used = 0;
    if (m_tail != nullptr) {
        m_tail->next = chunk;
    } else {
        m_head = chunk;
        m_taken = {chunk, 0};
    }
    m_tail = chunk;
    return chunk;
}

void SocketEventQueue::Unmap(Chunk* chunk) {
    if (chunk->size == kChunkBytes && m_kept.size() < KeptChunks()) {
        m_kept.push_back(chunk);
        return;
    }
    m_mapped -= chunk->size;
    ::munmap(chunk, chunk->size);
}

void SocketEventQueue::ReleaseBefore(Chunk* chunk) {
    while (m_head != nullptr && m_head != chunk) {
        // Read before Unmap, since the link lies inside the pages that may go.
        Chunk* next = m_head->next;
        if (m_head == m_tail) {
            m_tail = nullptr;
            m_taken = {};
        }
        Unmap(m_head);
        m_head = next;
    }
}

uint8_t* SocketEventQueue::Append(int key, size_t length, uint32_t flags) {
    // Strides are multiples of 8, which keeps a shared_ptr built in place aligned: 5 bytes take 16
    // with their header, an empty event 8.
    const size_t stride = Stride(length);
    if (m_tail == nullptr || m_tail->Room() < stride) {
        NewChunk(stride);
    }
    uint8_t* entry = m_tail->Data() + m_tail->used;
    const Header header{static_cast<int32_t>(key), static_cast<uint32_t>(length) | flags};
    std::memcpy(entry, &header, sizeof header);
    m_tail->used += stride;
    return entry + sizeof(Header);
}

bool SocketEventQueue::Add(const SocketEvents& events) {
    std::scoped_lock lock(m_mutex);
    for (size_t i = 0; i < events.Size(); ++i) {
        std::span<const uint8_t> bytes = events.Bytes(i);
        uint8_t* to = Append(events.Key(i), bytes.size(), 0);
        if (!bytes.empty()) {
            std::memcpy(to, bytes.data(), bytes.size());
        }
    }
    return RoomLocked();
}

void SocketEventQueue::Add(int key, std::shared_ptr<ByteBuffer> buffer) {
    std::scoped_lock lock(m_mutex);
    uint8_t* to = Append(key, sizeof(std::shared_ptr<ByteBuffer>), kQueuedFlag);
    new (to) std::shared_ptr<ByteBuffer>(std::move(buffer));
}

bool SocketEventQueue::RoomLocked() const {
    // With a capacity of 8 MiB this turns false once 6 MiB are held.
    return m_mapped + m_handed->Get() + m_capacity / 4 < m_capacity;
}

bool SocketEventQueue::HasRoom() const {
    std::scoped_lock lock(m_mutex);
    return RoomLocked();
}

bool SocketEventQueue::ScriptsHoldTheirShare() const {
    std::scoped_lock lock(m_mutex);
    return m_handed->Get() >= m_capacity / 4;
}

bool SocketEventQueue::TakeRange(Cursor& from, Cursor& to) {
    std::scoped_lock lock(m_mutex);
    if (m_tail == nullptr || (m_taken.chunk == m_tail && m_taken.at == m_tail->used)) {
        return false;
    }
    from = m_taken;
    to = {m_tail, m_tail->used};
    m_taken = to;
    ++m_walks;
    return true;
}

void SocketEventQueue::Finish() {
    std::scoped_lock lock(m_mutex);
    // An outer walk may still be reading these chunks, so only the last one to end releases or
    // rewinds them.
    if (--m_walks > 0) {
        return;
    }
    ReleaseBefore(m_taken.chunk);
    // Everything taken: the last chunk is written again from its start.
    if (m_tail != nullptr && m_taken.chunk == m_tail && m_taken.at == m_tail->used) {
        m_tail->used = 0;
        m_taken.at = 0;
    }
}

void SocketEventQueue::DropQueued(Cursor from, const Cursor& to) {
    while (from.chunk != nullptr) {
        // Events past to.at in the last chunk belong to a later walk and must stay untouched.
        const size_t end = from.chunk == to.chunk ? to.at : from.chunk->used;
        while (from.at < end) {
            Header header{};
            uint8_t* entry = from.chunk->Data() + from.at;
            std::memcpy(&header, entry, sizeof header);
            if (header.length & kQueuedFlag) {
                std::launder(reinterpret_cast<std::shared_ptr<ByteBuffer>*>(entry + sizeof(Header)))
                    ->~shared_ptr();
                from.at += Stride(sizeof(std::shared_ptr<ByteBuffer>));
            } else {
                from.at += Stride(header.length);
            }
        }
        if (from.chunk == to.chunk) {
            return;
        }
        from = {from.chunk->next, 0};
    }
}

std::vector<SocketMessage> SocketEventQueue::TakeAll() {
    std::vector<SocketMessage> events;
    TakeAll(events);
    return events;
}

void SocketEventQueue::TakeAll(std::vector<SocketMessage>& events) {
    events.clear();
    TakeEach(
        [&events](int key, std::span<const uint8_t> bytes, std::shared_ptr<ByteBuffer>* queued) {
            SocketMessage message;
            message.key = key;
            message.buffer =
                queued != nullptr ? std::move(*queued) : std::make_shared<ByteBuffer>(bytes);
            events.push_back(std::move(message));
        });
}

void SocketEventQueue::Clear() {
    std::scoped_lock lock(m_mutex);
    if (m_tail == nullptr) {
        return;
    }
    const Cursor end{m_tail, m_tail->used};
    DropQueued(m_taken, end);
    m_taken = end;
    // During a walk the chunks stay mapped, as its spans point into them; Finish releases them
    // later.
    if (m_walks == 0) {
        ReleaseBefore(nullptr);
    }
}

bool SocketEventQueue::Empty() const {
    std::scoped_lock lock(m_mutex);
    return m_tail == nullptr || (m_taken.chunk == m_tail && m_taken.at == m_tail->used);
}

void SocketEventQueue::SetCapacity(size_t bytes) {
    std::scoped_lock lock(m_mutex);
    m_capacity = std::max(bytes, kMinCapacity);
}

size_t SocketEventQueue::Capacity() const {
    std::scoped_lock lock(m_mutex);
    return m_capacity;
}

size_t SocketEventQueue::HeldBytes() const {
    std::scoped_lock lock(m_mutex);
    return m_mapped + m_handed->Get();
}

} // namespace host
