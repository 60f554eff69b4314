#pragma once
// A whole file mapped read-only. The encoder needs random access to both of its inputs.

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

private:
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

} // namespace tools
