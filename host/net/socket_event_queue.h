#pragma once
// Socket events on their way from the I/O thread to the main thread: appended under a lock by
// the socket's completions, taken all at once by the per-frame drain.
//
// The socket thread only appends a read's frames to a byte arena, once per read; the buffers for
// the scripts are made by the consumer. Memory is then allocated and freed on one thread, and
// the two arenas trade places at each drain, so neither side allocates once they have grown.
//
// The queue holds at most about Capacity() bytes, the events being drained included: Add reports
// when it is full, and the socket then stops reading until a drain makes room, so that a flooding
// server meets a closed TCP window instead of filling the host's memory. An arena grown past
// kKeptArena by a burst is let go after its drain.

#include <any>
#include <cstddef>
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
    // The buffer was made for this event alone: nothing else has or will get a script value
    // for it.
    bool fresh = false;
};

// The event a "DispatchMessage" body holds: a SocketMessage, or a pointer to one (the drain's,
// valid while the message is handled, so that a drain sets no new body per event). Null for any
// other body.
inline const SocketMessage* SocketMessageOf(const std::any& body) {
    if (const auto* pointer = std::any_cast<SocketMessage*>(&body)) {
        return *pointer;
    }
    return std::any_cast<SocketMessage>(&body);
}

class SocketEventQueue {
public:
    static constexpr size_t kDefaultCapacity = size_t{8} << 20;
    static constexpr size_t kKeptArena = size_t{1} << 20;

    // Copies the events' bytes; any thread. False once the queue is full: the caller stops
    // adding until HasRoom says otherwise.
    bool Add(const SocketEvents& events);
    // Queues a buffer as it is; any thread. Counted at its length, never refused.
    void Add(int key, std::shared_ptr<ByteBuffer> buffer);
    bool HasRoom() const;

    // Calls each(int key, std::span<const uint8_t> bytes, std::shared_ptr<ByteBuffer>* queued)
    // for every queued event in arrival order and returns how many; the queue is empty
    // afterwards. For the socket's own events queued is null and the bytes are valid during the
    // call only; for a buffer queued as it is, queued points at it (null included).
    // One consumer; a call from inside each() takes what arrived since, in a batch of its own.
    template <typename Each>
    size_t TakeEach(Each&& each);
    // Every queued event as a buffer of its own; the queue is empty afterwards.
    std::vector<SocketMessage> TakeAll();
    void TakeAll(std::vector<SocketMessage>& out);
    void Clear();
    bool Empty() const;

    // The bound in bytes (the events' bytes and their bookkeeping), at least one read's worth.
    void SetCapacity(size_t bytes);
    size_t Capacity() const;
    // What the queue holds now, counted as the bound counts it.
    size_t HeldBytes() const;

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
        size_t held = 0;
        void Clear() {
            entries.clear();
            bytes.clear();
            held = 0;
        }
    };
    bool TakeInto(Batch& batch);
    void Taken(Batch& batch);

    mutable std::mutex m_mutex;
    Batch m_pending;
    Batch m_taken; // the consumer's; swapped with m_pending under the lock
    bool m_taking = false;
    size_t m_capacity = kDefaultCapacity;
    size_t m_drainingHeld = 0; // the bound's count of the batches being drained
};

template <typename Each>
size_t SocketEventQueue::TakeEach(Each&& each) {
    // A nested drain (a dispatch that drains again) must not swap the batch being walked.
    Batch nested;
    const bool outer = !m_taking;
    Batch& batch = outer ? m_taken : nested;
    if (!TakeInto(batch)) {
        return 0;
    }
    struct Done {
        SocketEventQueue& queue;
        Batch& batch;
        bool outer;
        ~Done() {
            queue.Taken(batch);
            if (outer) {
                queue.m_taking = false;
            }
        }
    } done{*this, batch, outer};
    if (outer) {
        m_taking = true;
    }
    for (Entry& entry : batch.entries) {
        std::span<const uint8_t> bytes;
        if (entry.inArena) {
            bytes = {batch.bytes.data() + entry.offset, entry.length};
        }
        each(entry.key, bytes, entry.inArena ? nullptr : &entry.buffer);
    }
    return batch.entries.size();
}

} // namespace host
