#pragma once
// Builds delta files (host/patch/binary_format.h) from a basis file and a new file.
//
// The basis is indexed by a rolling hash of every aligned block; the new file is scanned at every
// byte offset, so a copy is found wherever a basis range reappears, moved or shifted. Each hit is
// extended forwards and backwards byte by byte, so copies start and end exactly where the files
// differ. The same inputs always give the same bytes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace tools {

struct DeltaEncoderOptions {
    // Bytes per indexed basis block; 0 picks one from the basis size (16 and up, a power of two,
    // keeping the index near 4 million blocks).
    size_t blockSize = 0;
    // Told, now and then, of a range [from, to) of the basis (inBasis) or of the target that the
    // encoder has read and will not need again soon: the caller may drop its pages (MakeDeltaFile
    // does, so that its memory is the index and a window, not the two files).
    std::function<void(bool inBasis, size_t from, size_t to)> pagesRead;
};

struct DeltaStats {
    uint64_t copyCommands = 0;
    uint64_t copiedBytes = 0;
    uint64_t dataCommands = 0;
    uint64_t dataBytes = 0;
    uint64_t deltaBytes = 0;
};

using DeltaWriter = std::function<void(std::span<const uint8_t>)>;

// Streams the delta of `target` against `basis` to `write`, header first.
DeltaStats EncodeDelta(std::span<const uint8_t> basis, std::span<const uint8_t> target,
                       const DeltaWriter& write, const DeltaEncoderOptions& options = {});

std::vector<uint8_t> EncodeDelta(std::span<const uint8_t> basis, std::span<const uint8_t> target,
                                 const DeltaEncoderOptions& options = {});

// Writes the delta file through a temporary name beside deltaPath, so a failure leaves no partial
// file there. Throws std::runtime_error naming the file that failed.
DeltaStats MakeDeltaFile(const std::string& basisPath, const std::string& newPath,
                         const std::string& deltaPath, const DeltaEncoderOptions& options = {});

} // namespace tools
