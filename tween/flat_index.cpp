#include "tween/flat_index.h"

namespace tween {

namespace {

// A strong mix of the key's bits (splitmix64's finalizer): packed handles differ mostly in
// their low bits.
uint64_t Mix(uint64_t key) {
    key ^= key >> 30;
    key *= 0xbf58476d1ce4e5b9ULL;
    key ^= key >> 27;
    key *= 0x94d049bb133111ebULL;
    key ^= key >> 31;
    return key;
}

} // namespace

size_t FlatIndex::SlotOf(uint64_t key) const {
    return static_cast<size_t>(Mix(key)) & (m_entries.size() - 1);
}

Tween* FlatIndex::Find(uint64_t key) const {
    if (m_size == 0) {
        return nullptr;
    }
    size_t mask = m_entries.size() - 1;
    for (size_t slot = SlotOf(key);; slot = (slot + 1) & mask) {
        const Entry& entry = m_entries[slot];
        if (entry.key == key) {
            return entry.head;
        }
        if (entry.key == 0) {
            return nullptr;
        }
    }
}

void FlatIndex::Set(uint64_t key, Tween* head) {
    if (head != nullptr && (m_size + 1) * 2 > m_entries.size()) {
        Grow();
    }
    if (m_entries.empty()) {
        return; // erasing from an empty index
    }
    size_t mask = m_entries.size() - 1;
    for (size_t slot = SlotOf(key);; slot = (slot + 1) & mask) {
        Entry& entry = m_entries[slot];
        if (entry.key == key) {
            if (head != nullptr) {
                entry.head = head;
            } else {
                Erase(slot);
            }
            return;
        }
        if (entry.key == 0) {
            if (head != nullptr) {
                entry = {key, head};
                ++m_size;
            }
            return;
        }
    }
}

void FlatIndex::Erase(size_t slot) {
    size_t mask = m_entries.size() - 1;
    m_entries[slot] = {};
    --m_size;
    // Pull back the entries after the hole that may not stay behind it.
    for (size_t next = (slot + 1) & mask; m_entries[next].key != 0; next = (next + 1) & mask) {
        size_t home = SlotOf(m_entries[next].key);
        // The entry may fill the hole when its home is not in (slot, next].
        bool between = slot <= next ? (home > slot && home <= next) : (home > slot || home <= next);
        if (!between) {
            m_entries[slot] = m_entries[next];
            m_entries[next] = {};
            slot = next;
        }
    }
}

void FlatIndex::Grow() {
    std::vector<Entry> old = std::move(m_entries);
    m_entries.assign(old.empty() ? 16 : old.size() * 2, Entry{});
    m_size = 0;
    size_t mask = m_entries.size() - 1;
    for (const Entry& entry : old) {
        if (entry.key == 0) {
            continue;
        }
        size_t slot = SlotOf(entry.key);
        while (m_entries[slot].key != 0) {
            slot = (slot + 1) & mask;
        }
        m_entries[slot] = entry;
        ++m_size;
    }
}

} // namespace tween
