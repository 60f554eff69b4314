#pragma once
// Socket events on their way from the I/O thread to the main thread: appended under a lock by
// the socket's completions, once per read, and taken all at once by the per-frame drain.
//
// The events live in chunks of their own pages, each event a small header and its bytes, one
// after the other: the socket thread copies a read's frames in behind the last ones, the drain
// walks them where they lie and gives each chunk back as soon as it has walked past it. Nothing
// is allocated per event, and the chunks are mapped and unmapped whole (a few kept for reuse), so
// a flood leaves no allocator slack behind.
//
// The bound (Capacity) counts every page the queue has mapped, kept ones included, plus what the
// frames handed to the scripts still hold until their script values are collected (Handed). The
// socket stops reading while the queue says it is full, so that a flooding server meets a closed
// TCP window instead of filling the host's memory: full is a quarter of the bound short of it,
// the share left for the scripts' uncollected frames; past that share the drain collects them
// (ScriptsHoldTheirShare).

#include <algorithm>
#include <any>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "host/net/byte_buffer.h"
#include "host/net/socket_events.h"

namespace host {

// The body of a "DispatchMessage" message: an event key (0 for a frame, or a Protocal code)
// and its bytes for the scripts, either as a buffer or, for a frame straight from the socket,
// as bytes valid while the message is handled (the scripts then get a buffer made for them).
struct SocketMessage {
    int key = 0;
    std::shared_ptr<ByteBuffer> buffer;
    std::span<const uint8_t> bytes;
    // `bytes` is the event; a buffer made of them is counted against this until collected.
    bool fresh = false;
    class HandedBytes* handed = nullptr;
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

// What the frames handed to the scripts may still hold. Their script values have no finalizer
// (that work per frame would cost more than the rest of the path), so collection is seen per
// garbage collection cycle instead: a sentinel value, made when frames are handed and none is
// waiting, is finalized at the end of the first cycle that began after it was made; by then every
// frame handed before it is gone unless the scripts keep it (then it is theirs, like any value
// they keep). The count is the frames handed since the sentinel before the last one collected.
//
// Changed on the main thread only (pushes, finalizers, collections), read by the socket thread.
// Outlives its queue while a sentinel still points at it.
class HandedBytes {
public:
    // What a script value costs beyond the bytes it asked for: the runtime's header and the
    // allocator's.
    static constexpr size_t kOverhead = 64;

    size_t Get() const { return m_total.load(std::memory_order_relaxed); }
    void Add(size_t bytes) {
        m_newer += bytes;
        Publish();
    }
    // Whether a sentinel is waiting for its cycle; the caller makes one when not.
    bool HasSentinel() const { return m_sentinel; }
    // A sentinel was made now.
    void SentinelMade();
    // The sentinel was finalized (the state's cycle ended, or the state closed).
    void SentinelCollected();
    // A full collection ran: only what the scripts keep is left.
    void Collected();
    // The queue is gone: the sentinel's finalizer frees this.
    void Orphan();

private:
    void Publish() { m_total.store(m_older + m_newer, std::memory_order_relaxed); }

    size_t m_older = 0; // handed before the waiting sentinel was made
    size_t m_newer = 0; // since
    bool m_sentinel = false;
    bool m_orphaned = false;
    std::atomic<size_t> m_total{0};
};

class SocketEventQueue {
public:
    static constexpr size_t kDefaultCapacity = size_t{8} << 20;
    // One chunk's pages; a larger event gets a chunk of its own size.
    static constexpr size_t kChunkBytes = size_t{64} << 10;

    SocketEventQueue();
    ~SocketEventQueue();
    SocketEventQueue(const SocketEventQueue&) = delete;
    SocketEventQueue& operator=(const SocketEventQueue&) = delete;

    // Copies the events' bytes; any thread. False once the queue is full: the caller stops
    // adding until HasRoom says otherwise.
    bool Add(const SocketEvents& events);
    // Queues a buffer as it is; any thread. Never refused.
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

    // The bound in bytes, at least kMinCapacity.
    void SetCapacity(size_t bytes);
    size_t Capacity() const;
    // What the queue holds now, counted as the bound counts it: its mapped pages and Handed().
    size_t HeldBytes() const;
    // The counter for frames handed to the scripts; lives as long as anything counted in it.
    HandedBytes& Handed() { return *m_handed; }
    // The scripts' uncollected frames have used up their share of the bound: time to collect.
    bool ScriptsHoldTheirShare() const;

    // Room for the largest event in a chunk of its own, and for the scripts' share beside it.
    static constexpr size_t kMinCapacity = size_t{256} << 10;

private:
    struct Chunk {
        Chunk* next = nullptr;
        size_t size = 0; // mapped bytes, this header included
        size_t used = 0; // bytes of events after the header
        uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
        size_t Room() const { return size - sizeof(Chunk) - used; }
    };
    // Before each event's bytes: key, and length with kQueuedFlag for a buffer queued as it is
    // (a std::shared_ptr<ByteBuffer> made in place of the bytes).
    struct Header {
        int32_t key;
        uint32_t length;
    };
    static constexpr uint32_t kQueuedFlag = 0x8000'0000U;
    static constexpr size_t Stride(size_t length) {
        return sizeof(Header) + ((length + 7) & ~size_t{7});
    }
    // Where a walk stands, and where it ends.
    struct Cursor {
        Chunk* chunk = nullptr;
        size_t at = 0;
    };
    // The events between two cursors, walked by TakeEach; gives back the chunks walked past.
    struct Walk;

    // Emptied chunks kept for reuse, so that bursts map and fault in nothing: up to a quarter of
    // the bound, at least one chunk. They count against it, yet take no room from the events:
    // a growing queue uses them first. Under the lock.
    size_t KeptChunks() const { return std::max<size_t>(1, m_capacity / 4 / kChunkBytes); }
    uint8_t* Append(int key, size_t length, uint32_t flags); // under the lock
    Chunk* NewChunk(size_t needed);                          // under the lock
    void Unmap(Chunk* chunk);                                // under the lock
    void ReleaseBefore(Chunk* chunk);                        // under the lock
    bool RoomLocked() const;
    bool TakeRange(Cursor& from, Cursor& to);
    void Finish();
    static void DropQueued(Cursor from, const Cursor& to);

    mutable std::mutex m_mutex;
    Chunk* m_head = nullptr; // oldest chunk still mapped
    Chunk* m_tail = nullptr; // where the socket thread appends
    Cursor m_taken;          // the first event not yet taken
    std::vector<Chunk*> m_kept;
    size_t m_mapped = 0; // every chunk's size, kept ones included
    int m_walks = 0;     // TakeEach calls under way (nested ones included)
    size_t m_capacity = kDefaultCapacity;
    HandedBytes* m_handed;
};

struct SocketEventQueue::Walk {
    SocketEventQueue& queue;
    Cursor at;
    Cursor end;
    bool outer;

    // The next event, or false at the end. Chunks walked past go back at once by the outermost
    // walk (a nested one starts where the outer one ends, so never behind it).
    bool Next(Header& header, uint8_t*& bytes) {
        while (at.chunk != end.chunk && at.at >= at.chunk->used) {
            Chunk* next = at.chunk->next;
            at = {next, 0};
            if (outer) {
                std::scoped_lock lock(queue.m_mutex);
                queue.ReleaseBefore(next);
            }
        }
        if (at.chunk == nullptr || (at.chunk == end.chunk && at.at >= end.at)) {
            return false;
        }
        uint8_t* entry = at.chunk->Data() + at.at;
        std::memcpy(&header, entry, sizeof header);
        bytes = entry + sizeof(Header);
        at.at += Stride(header.length & kQueuedFlag ? sizeof(std::shared_ptr<ByteBuffer>)
                                                    : header.length);
        return true;
    }

    ~Walk() {
        // An exception from each(): the buffers queued in the rest of the walk are let go.
        DropQueued(at, end);
        queue.Finish();
    }
};

template <typename Each>
size_t SocketEventQueue::TakeEach(Each&& each) {
    Cursor from;
    Cursor to;
    if (!TakeRange(from, to)) {
        return 0;
    }
    Walk walk{*this, from, to, m_walks == 1};
    size_t count = 0;
    Header header{};
    uint8_t* bytes = nullptr;
    while (walk.Next(header, bytes)) {
        ++count;
        if (header.length & kQueuedFlag) {
            auto* slot = std::launder(reinterpret_cast<std::shared_ptr<ByteBuffer>*>(bytes));
            std::shared_ptr<ByteBuffer> queued = std::move(*slot);
            slot->~shared_ptr();
            each(static_cast<int>(header.key), std::span<const uint8_t>{}, &queued);
        } else {
            each(static_cast<int>(header.key), std::span<const uint8_t>(bytes, header.length),
                 static_cast<std::shared_ptr<ByteBuffer>*>(nullptr));
        }
    }
    return count;
}

} // namespace host
