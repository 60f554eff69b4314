#pragma once
// A whole file mapped read-only. The encoder needs random access to both of its inputs, and
// releases what it has read so that its memory does not grow with the files.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tools {

class MappedFile {
public:
    // Throws std::runtime_error naming the file when it cannot be opened or mapped.
    explicit MappedFile(const std::string& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<const uint8_t> Bytes() const { return {m_data, m_size}; }
    // Drops the mapped pages of [offset, offset + length) from this process's memory; they come
    // back from the page cache when read again. Pages only partly inside stay.
    void Release(size_t offset, size_t length) const;

private:
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

} // namespace tools
