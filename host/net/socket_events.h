#pragma once
// A run of socket events in arrival order, their bytes kept in one arena: the socket hands over
// one read's worth of frames at a time, so the queue takes its lock once per read.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace host {

class SocketEvents {
public:
    void Add(int key, std::span<const uint8_t> bytes) {
        m_entries.push_back({key, m_bytes.size(), bytes.size()});
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    }
    // Empties the run and keeps its capacity.
    void Clear() {
        m_entries.clear();
        m_bytes.clear();
    }
    size_t Size() const { return m_entries.size(); }
    bool Empty() const { return m_entries.empty(); }
    int Key(size_t index) const { return m_entries[index].key; }
    std::span<const uint8_t> Bytes(size_t index) const {
        return {m_bytes.data() + m_entries[index].offset, m_entries[index].length};
    }

private:
    struct Entry {
        int key;
        size_t offset;
        size_t length;
    };
    std::vector<Entry> m_entries;
    std::vector<uint8_t> m_bytes;
};

} // namespace host
