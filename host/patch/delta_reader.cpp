/*
 * Parses a delta file front to back from a file descriptor: a checked header first, then one
 * command at a time. The caller runs ReadHeader, then Next until it returns nullopt, and may call
 * ReadData repeatedly after a data command to fetch its bytes. Everything hangs on m_position, the
 * file offset of the next unread byte; the buffer is just a window on the file starting at
 * m_bufferOffset, refilled when m_position lies outside it. m_dataRemaining links Next, ReadData
 * and SkipData. Bad, truncated or unreadable input throws DeltaError.
 */
#include "host/patch/delta_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/patch/binary_format.h"

namespace host {

namespace {

constexpr size_t kReadBufferSize = 64 * 1024;
constexpr const char* kCorrupt = "The delta file appears to be corrupt.";

// Keeps an untrusted name printable and short enough for a one-line message.
std::string Printable(const std::string& text) {
    std::string out;
    for (char c : text.substr(0, 64)) {
        // Unsigned, so that bytes from 0x80 up compare and print as 128 to 255 instead of negative
        // numbers. A line feed comes out as \x0a.
        auto u = static_cast<unsigned char>(c);
        out += (u >= 0x20 && u < 0x7f) ? std::string(1, c) : fmt::format("\\x{:02x}", u);
    }
    return text.size() > 64 ? out + "..." : out;
}

} // namespace

DeltaReader::DeltaReader(int fd) : m_fd(fd), m_buffer(kReadBufferSize) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        throw DeltaError(fmt::format("Failed to read the delta file: {}.", std::strerror(errno)));
    }
    // Taken once: later bounds checks use this size, and a file that shrinks afterwards is noticed
    // only when pread returns 0.
    m_size = info.st_size;
}

void DeltaReader::Fill() {
    // The window restarts at m_position, dropping whatever it held. m_bufferSize grows with each
    // successful read, so after a failure it still describes only bytes really read.
    m_bufferOffset = m_position;
    m_bufferSize = 0;
    size_t want = static_cast<size_t>(std::min<int64_t>(Remaining(), int64_t(m_buffer.size())));
    while (m_bufferSize < want) {
        ssize_t got = ::pread(m_fd, m_buffer.data() + m_bufferSize, want - m_bufferSize,
                              m_bufferOffset + int64_t(m_bufferSize));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw DeltaError(
                fmt::format("Failed to read the delta file: {}.", std::strerror(errno)));
        }
        if (got == 0) {
            // The file shrank while we read it.
            throw DeltaError(fmt::format("The delta file ended early, at offset {}.",
                                         m_bufferOffset + int64_t(m_bufferSize)));
        }
        m_bufferSize += size_t(got);
    }
}

void DeltaReader::ReadExact(void* out, size_t size, const char* what) {
    // Checked for the whole size up front, so a truncated field throws before any of it is
    // consumed.
    if (int64_t(size) > Remaining()) {
        throw DeltaError(
            fmt::format("The delta file is truncated: {} at offset {} needs {} bytes, {} remain.",
                        what, m_position, size, Remaining()));
    }
    auto* dst = static_cast<uint8_t*>(out);
    while (size > 0) {
        int64_t inBuffer = m_bufferOffset + int64_t(m_bufferSize) - m_position;
        // Outside the window, either behind it after ReadHeader rewinds or past its end. With a
        // window of 0 to 65536 and m_position 65530, an 8-byte read copies 6 bytes, refills at
        // 65536 and copies 2 more.
        if (m_position < m_bufferOffset || inBuffer <= 0) {
            Fill();
            continue;
        }
        size_t n = std::min(size, size_t(inBuffer));
        std::memcpy(dst, m_buffer.data() + (m_position - m_bufferOffset), n);
        dst += n;
        size -= n;
        m_position += int64_t(n);
    }
}

int64_t DeltaReader::ReadInt64(const char* what) {
    uint8_t bytes[8];
    ReadExact(bytes, sizeof bytes, what);
    uint64_t value = 0;
    // Starts at the last byte, the most significant one: 00 01 followed by six zero bytes gives
    // 256. Negative results are passed on, and Next rejects them.
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | bytes[i];
    }
    return static_cast<int64_t>(value);
}

DeltaHeader DeltaReader::ReadHeader() {
    DeltaHeader header;
    // Rewinds, so the header can be read again after commands were walked.
    m_position = 0;
    std::array<uint8_t, BinaryFormat::kDeltaHeader.size()> magic{};
    // Without this test a file shorter than the magic would get ReadExact's truncation message
    // instead of the general corrupt one.
    if (Remaining() < int64_t(magic.size())) {
        throw DeltaError(kCorrupt);
    }
    ReadExact(magic.data(), magic.size(), "the magic");
    if (magic != BinaryFormat::kDeltaHeader) {
        throw DeltaError(kCorrupt);
    }
    ReadExact(&header.formatVersion, 1, "the format version");
    if (header.formatVersion != BinaryFormat::kVersion) {
        throw DeltaError("The delta file uses a newer file format than this program can handle.");
    }

    // The name's byte count in 7-bit groups; at most five groups fit the 32-bit count it stands
    // for.
    uint32_t nameLength = 0;
    for (int group = 0;; ++group) {
        uint8_t byte = 0;
        ReadExact(&byte, 1, "the hash algorithm name");
        // The fifth group is shifted by 28, so allowing only its low three bits caps the length at
        // 2^31 - 1. The mask also covers the continuation bit, which ends the loop here at the
        // latest.
        if (group == 4 && (byte & 0xF8) != 0) {
            throw DeltaError(fmt::format(
                "The delta file is corrupt: the hash algorithm name's length at offset {} is "
                "too large.",
                m_position - 1));
        }
        // Low group first: the bytes C8 01 give 72 + (1 << 7) = 200.
        nameLength |= uint32_t(byte & 0x7F) << (7 * group);
        if ((byte & 0x80) == 0) {
            break;
        }
    }
    // Sized only if the bytes can be there, so a huge declared length in a small file throws below
    // without allocating for it.
    std::string name(nameLength > Remaining() ? 0 : nameLength, '\0');
    if (nameLength > Remaining()) {
        throw DeltaError(fmt::format(
            "The delta file is truncated: the hash algorithm name at offset {} needs {} bytes, "
            "{} remain.",
            m_position, nameLength, Remaining()));
    }
    ReadExact(name.data(), name.size(), "the hash algorithm name");
    if (name != BinaryFormat::kHashAlgorithm) {
        throw DeltaError(fmt::format("The delta file uses the hash algorithm '{}', which this "
                                     "program cannot handle; it supports only SHA1.",
                                     Printable(name)));
    }
    header.hashAlgorithm = name;

    uint8_t lengthBytes[4];
    ReadExact(lengthBytes, sizeof lengthBytes, "the hash length");
    auto hashLength =
        static_cast<int32_t>(uint32_t(lengthBytes[0]) | uint32_t(lengthBytes[1]) << 8 |
                             uint32_t(lengthBytes[2]) << 16 | uint32_t(lengthBytes[3]) << 24);
    if (hashLength != BinaryFormat::kHashLength) {
        throw DeltaError(
            fmt::format("The delta file is corrupt: its SHA1 hash length is {}, it must be {}.",
                        hashLength, BinaryFormat::kHashLength));
    }
    header.expectedHash.resize(size_t(hashLength));
    ReadExact(header.expectedHash.data(), header.expectedHash.size(), "the expected hash");

    std::array<uint8_t, BinaryFormat::kEndOfMetadata.size()> marker{};
    if (Remaining() < int64_t(marker.size())) {
        throw DeltaError(kCorrupt);
    }
    ReadExact(marker.data(), marker.size(), "the end of the header");
    if (marker != BinaryFormat::kEndOfMetadata) {
        throw DeltaError(kCorrupt);
    }
    header.commandsOffset = m_position;
    // Forgets data left over from before a rewind; otherwise Next would skip that many bytes of
    // the command area.
    m_dataRemaining = 0;
    return header;
}

std::optional<DeltaCommand> DeltaReader::Next() {
    // The caller may leave a data command's bytes partly or wholly unread; the next command starts
    // after them.
    if (m_dataRemaining > 0) {
        SkipData();
    }
    if (Remaining() == 0) {
        return std::nullopt;
    }
    DeltaCommand command;
    command.offset = m_position;
    ReadExact(&command.byte, 1, "a command");
    if (command.byte == BinaryFormat::kCopyCommand) {
        command.kind = DeltaCommand::Kind::Copy;
        command.start = ReadInt64("a copy command's start offset");
        command.length = ReadInt64("a copy command's length");
        // Only the signs are checked, since the reader does not know the size of the basis file.
        if (command.start < 0 || command.length < 0) {
            throw DeltaError(fmt::format(
                "The delta file is corrupt: the copy command at offset {} has start offset {} "
                "and length {}; neither may be negative.",
                command.offset, command.start, command.length));
        }
    } else if (command.byte == BinaryFormat::kDataCommand) {
        command.kind = DeltaCommand::Kind::Data;
        command.length = ReadInt64("a data command's length");
        if (command.length < 0) {
            throw DeltaError(fmt::format(
                "The delta file is corrupt: the data command at offset {} has the negative "
                "length {}.",
                command.offset, command.length));
        }
        // SkipData and ReadData rely on this check: m_dataRemaining never starts out larger than
        // the rest of the file.
        if (command.length > Remaining()) {
            throw DeltaError(fmt::format(
                "The delta file is truncated: the data command at offset {} declares {} bytes, "
                "{} remain.",
                command.offset, command.length, Remaining()));
        }
        m_dataRemaining = command.length;
    }
    return command;
}

size_t DeltaReader::ReadData(uint8_t* out, size_t capacity) {
    // May return less than asked, so callers loop until 0. For 200000 data bytes, a large capacity
    // and 65000 of them already buffered, the calls return 65000, 135000 and 0.
    size_t n = size_t(std::min<int64_t>(m_dataRemaining, int64_t(capacity)));
    if (n == 0) {
        return 0;
    }
    int64_t inBuffer = m_bufferOffset + int64_t(m_bufferSize) - m_position;
    if (m_position >= m_bufferOffset && inBuffer > 0) {
        // Limited to what is buffered, so ReadExact copies without a refill and the next call can
        // take the direct path.
        n = std::min(n, size_t(inBuffer));
        ReadExact(out, n, "a data command's bytes");
    } else if (n >= m_buffer.size()) {
        // Large pieces go straight to the caller's buffer.
        size_t done = 0;
        while (done < n) {
            ssize_t got = ::pread(m_fd, out + done, n - done, m_position + int64_t(done));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                throw DeltaError(got < 0 ? fmt::format("Failed to read the delta file: {}.",
                                                       std::strerror(errno))
                                         : fmt::format("The delta file ended early, at offset {}.",
                                                       m_position + int64_t(done)));
            }
            done += size_t(got);
        }
        // Advanced only once the whole piece has arrived. The buffer keeps its old window, which
        // now ends before m_position, so the next buffered read refills it.
        m_position += int64_t(n);
    } else {
        ReadExact(out, n, "a data command's bytes");
    }
    m_dataRemaining -= int64_t(n);
    return n;
}

void DeltaReader::SkipData() {
    // No reading happens here; a later read refills the buffer if the new position is outside it.
    m_position += m_dataRemaining; // Next() checked that the bytes are there
    m_dataRemaining = 0;
}

} // namespace host
