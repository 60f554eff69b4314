/*
 * Keeps one process-wide list of callbacks that free cached memory, and Collect calls them in turn
 * and adds up the counts they return.
 */
#include "engine/core/memory.h"

#include <vector>

namespace engine {

namespace {
struct Collectors {
    struct Entry {
        GarbageCollector::CollectorId id;
        std::function<size_t()> collect;
    };
    std::vector<Entry> entries;
    GarbageCollector::CollectorId nextId = 1;
    int64_t collections = 0;
};
Collectors& State() {
    static Collectors state;
    return state;
}
} // namespace

GarbageCollector::CollectorId GarbageCollector::Add(std::function<size_t()> collect) {
    // Ids only count up, so a Remove with an old id finds nothing.
    CollectorId id = State().nextId++;
    State().entries.push_back({id, std::move(collect)});
    return id;
}

void GarbageCollector::Remove(CollectorId id) {
    std::erase_if(State().entries, [id](const Collectors::Entry& e) { return e.id == id; });
}

// The loop walks a copy, so a collector removed during the run is still called, and one added then
// waits for the next Collect.
size_t GarbageCollector::Collect() {
    ++State().collections;
    // A collector may add or remove collectors: run a copy of the list.
    const std::vector<Collectors::Entry> entries = State().entries;
    size_t released = 0;
    for (const auto& entry : entries) {
        released += entry.collect();
    }
    return released;
}

int64_t GarbageCollector::CollectionCount() {
    return State().collections;
}

} // namespace engine
