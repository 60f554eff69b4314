#pragma once
// Reads a delta file (layout in binary_format.h) from an open descriptor, validating every field
// before it is used: no read goes past the end of the file and every failure is a DeltaError.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace host {

// Any failure to read, apply or verify a delta file. what() is one line for people.
class DeltaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DeltaHeader {
    uint8_t formatVersion = 0;
    std::string hashAlgorithm;
    std::vector<uint8_t> expectedHash;
    int64_t commandsOffset = 0; // where the command list starts
};

struct DeltaCommand {
    enum class Kind { Copy, Data, Ignored };
    Kind kind = Kind::Ignored;
    int64_t offset = 0; // of the command byte in the delta file
    uint8_t byte = 0;
    int64_t start = 0;  // copy: offset in the basis file
    int64_t length = 0; // copy and data: byte count
};

class DeltaReader {
public:
    // Reads through pread: the descriptor's own position is neither used nor moved.
    explicit DeltaReader(int fd);
    DeltaReader(const DeltaReader&) = delete;
    DeltaReader& operator=(const DeltaReader&) = delete;

    int64_t Size() const { return m_size; }

    // Reads and checks the header; call once, first.
    DeltaHeader ReadHeader();
    // The next command, or nullopt at the end of the file. A data command's bytes must be taken
    // with ReadData or SkipData before the next call.
    std::optional<DeltaCommand> Next();
    // Up to `capacity` bytes of the current data command; 0 once it is used up.
    size_t ReadData(uint8_t* out, size_t capacity);
    void SkipData();

private:
    void Fill(); // refills the buffer at m_position
    void ReadExact(void* out, size_t size, const char* what);
    int64_t ReadInt64(const char* what);
    int64_t Remaining() const { return m_size - m_position; }

    int m_fd;
    int64_t m_size = 0;
    int64_t m_position = 0; // logical read position in the file
    std::vector<uint8_t> m_buffer;
    int64_t m_bufferOffset = 0; // file offset of m_buffer[0]
    size_t m_bufferSize = 0;    // valid bytes in m_buffer
    int64_t m_dataRemaining = 0;
};

} // namespace host
