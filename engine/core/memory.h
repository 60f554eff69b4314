#pragma once
// Garbage collection: caches that keep memory for things no longer in use (pixels of textures
// whose owner is gone, rendered text runs, scratch buffers) register a collector here, and
// Collect gives that memory back at once instead of when the caches would next trim themselves.
// The full clean-up of the host (engine/assets/asset_system.h, CleanUpMemory) runs it before it
// unloads unused assets. Main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace engine {

class GarbageCollector {
public:
    using CollectorId = uint64_t;
    // collect returns how many items it released.
    static CollectorId Add(std::function<size_t()> collect);
    static void Remove(CollectorId id);
    // Runs every collector in the order added; returns the items they released.
    static size_t Collect();
    // How many times Collect has run in this process.
    static int64_t CollectionCount();
};

} // namespace engine
