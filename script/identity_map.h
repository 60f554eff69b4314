#pragma once
// Object address -> slot of its script value in the state's weak slot table.
//
// Open addressing with linear probing and backward-shift deletion: every push of a host object
// looks its address up, every collected box erases its entry, so both stay a few loads and no
// allocation once the table has grown.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace script {

class IdentityMap {
public:
    // The slot of key, or 0 when it has none.
    uint32_t Find(const void* key) const {
        if (m_count == 0) {
            return 0;
        }
        for (size_t i = Home(key);; i = (i + 1) & m_mask) {
            const Entry& e = m_entries[i];
            if (e.key == key) {
                return e.slot;
            }
            if (e.key == nullptr) {
                return 0;
            }
        }
    }

    // Sets key's slot (slot != 0), replacing any earlier one.
    void Set(const void* key, uint32_t slot) {
        if ((m_count + 1) * 4 > m_entries.size() * 3) {
            Grow();
        }
        size_t i = Home(key);
        while (m_entries[i].key != nullptr && m_entries[i].key != key) {
            i = (i + 1) & m_mask;
        }
        if (m_entries[i].key == nullptr) {
            ++m_count;
        }
        m_entries[i] = {key, slot};
    }

    // Removes key's entry if it is slot.
    void EraseIf(const void* key, uint32_t slot) {
        if (m_count == 0) {
            return;
        }
        size_t i = Home(key);
        while (m_entries[i].key != key) {
            if (m_entries[i].key == nullptr) {
                return;
            }
            i = (i + 1) & m_mask;
        }
        if (m_entries[i].slot != slot) {
            return;
        }
        // Shift later members of the probe run back so that no lookup stops early.
        for (size_t j = (i + 1) & m_mask; m_entries[j].key != nullptr; j = (j + 1) & m_mask) {
            size_t home = Home(m_entries[j].key);
            bool movable = i <= j ? (home <= i || home > j) : (home <= i && home > j);
            if (movable) {
                m_entries[i] = m_entries[j];
                i = j;
            }
        }
        m_entries[i] = {};
        --m_count;
    }

    size_t Size() const { return m_count; }

private:
    struct Entry {
        const void* key = nullptr;
        uint32_t slot = 0;
    };

    size_t Home(const void* key) const {
        // Fibonacci hashing spreads aligned addresses over the table.
        auto bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key));
        return static_cast<size_t>((bits * 0x9E37'79B9'7F4A'7C15ULL) >> m_shift) & m_mask;
    }

    void Grow() {
        std::vector<Entry> old = std::move(m_entries);
        size_t capacity = old.empty() ? 64 : old.size() * 2;
        m_entries.assign(capacity, Entry{});
        m_mask = capacity - 1;
        m_shift = 64 - std::countr_zero(capacity);
        m_count = 0;
        for (const Entry& e : old) {
            if (e.key != nullptr) {
                Set(e.key, e.slot);
            }
        }
    }

    std::vector<Entry> m_entries;
    size_t m_mask = 0;
    int m_shift = 64;
    size_t m_count = 0;
};

} // namespace script
