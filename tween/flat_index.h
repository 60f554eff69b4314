#pragma once
// An open-addressing map from a nonzero 64-bit key to the first tween of a list: how the manager
// finds the tweens of one target or one id without looking at the others. Linear probing with
// backward-shift deletion, so no tombstones build up; it allocates only when it grows.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tween {

class Tween;

class FlatIndex {
public:
    // The head for key, or nullptr.
    Tween* Find(uint64_t key) const;
    // Sets (or replaces) the head for key; a null head erases the key.
    void Set(uint64_t key, Tween* head);
    size_t Size() const { return m_size; }

private:
    struct Entry {
        uint64_t key = 0; // 0: empty
        Tween* head = nullptr;
    };
    size_t SlotOf(uint64_t key) const;
    void Grow();
    void Erase(size_t slot);

    std::vector<Entry> m_entries;
    size_t m_size = 0;
};

} // namespace tween
