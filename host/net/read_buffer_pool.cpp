#include "host/net/read_buffer_pool.h"

#include <vector>

namespace host {

// The free lists; freed with the pool, or after it by the last buffer still out.
struct ReadBufferPool::Shared {
    std::vector<ByteBuffer*> buffers;
    std::vector<void*> blocks; // control blocks, all of blockSize bytes
    size_t blockSize = 0;
    size_t blocksOut = 0;
    size_t idleBytes = 0; // the idle buffers' storage
    bool orphaned = false;

    ~Shared() {
        for (ByteBuffer* buffer : buffers) {
            delete buffer;
        }
        for (void* block : blocks) {
            ::operator delete(block);
        }
    }
};

// The deleter: back to the free list instead of destroyed.
struct ReadBufferPool::Recycle {
    Shared* shared;
    void operator()(ByteBuffer* buffer) const {
        // A script's writes may have grown it; idle buffers stay small.
        const size_t bytes = buffer->Capacity();
        if (shared->orphaned || shared->buffers.size() >= kMaxPooled || bytes > kMaxPooledBytes ||
            shared->idleBytes + bytes > kMaxIdleBytes) {
            delete buffer;
            return;
        }
        shared->idleBytes += bytes;
        shared->buffers.push_back(buffer);
    }
};

// Allocates the shared pointer's control block from the free list. The block goes back after
// the deleter ran, so it is the last use of Shared by a buffer.
template <class T>
struct ReadBufferPool::BlockAllocator {
    using value_type = T;
    Shared* shared;

    explicit BlockAllocator(Shared* owner) : shared(owner) {}
    template <class U>
    BlockAllocator(const BlockAllocator<U>& other) : shared(other.shared) {} // NOLINT

    T* allocate(size_t n) {
        const size_t size = n * sizeof(T);
        ++shared->blocksOut;
        if (size == shared->blockSize && !shared->blocks.empty()) {
            void* block = shared->blocks.back();
            shared->blocks.pop_back();
            return static_cast<T*>(block);
        }
        if (shared->blockSize == 0) {
            shared->blockSize = size;
        }
        return static_cast<T*>(::operator new(size));
    }

    void deallocate(T* block, size_t n) {
        Shared* owner = shared;
        if (!owner->orphaned && n * sizeof(T) == owner->blockSize &&
            owner->blocks.size() < kMaxPooled) {
            owner->blocks.push_back(block);
        } else {
            ::operator delete(block);
        }
        if (--owner->blocksOut == 0 && owner->orphaned) {
            delete owner;
        }
    }

    template <class U>
    bool operator==(const BlockAllocator<U>& other) const {
        return shared == other.shared;
    }
};

ReadBufferPool::ReadBufferPool() : m_shared(new Shared) {}

ReadBufferPool::~ReadBufferPool() {
    if (m_shared->blocksOut == 0) {
        delete m_shared;
        return;
    }
    m_shared->orphaned = true;
    for (ByteBuffer* buffer : m_shared->buffers) {
        delete buffer;
    }
    m_shared->buffers.clear();
    m_shared->idleBytes = 0;
}

std::shared_ptr<ByteBuffer> ReadBufferPool::Take(std::span<const uint8_t> bytes) {
    if (bytes.size() > kMaxPooledBytes) {
        return std::make_shared<ByteBuffer>(bytes);
    }
    ByteBuffer* buffer = nullptr;
    if (!m_shared->buffers.empty()) {
        buffer = m_shared->buffers.back();
        m_shared->buffers.pop_back();
        m_shared->idleBytes -= buffer->Capacity();
        buffer->Assign(bytes);
    } else {
        buffer = new ByteBuffer(bytes);
    }
    return std::shared_ptr<ByteBuffer>(buffer, Recycle{m_shared},
                                       BlockAllocator<ByteBuffer>(m_shared));
}

size_t ReadBufferPool::Idle() const {
    return m_shared->buffers.size();
}

} // namespace host
