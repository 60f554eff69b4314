#pragma once
// The delta file: a header naming the digest of the file it rebuilds, then commands that copy
// ranges of the basis file or insert new bytes. All integers are little-endian.
//
//   offset 0      9 bytes   magic "OCTODELTA"
//          9      1 byte    format version, 0x01
//          10     varint n  hash algorithm name length (7-bit groups, low group first)
//                 n bytes   hash algorithm name, "SHA1"
//                 int32     hash length h (20)
//                 h bytes   SHA-1 of the complete new file
//                 3 bytes   end of header ">>>"
//   commands, up to the end of the file:
//                 0x60  int64 start  int64 length     copy basis[start, start + length)
//                 0x80  int64 length  length bytes    insert the bytes
//                 other                               ignored

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace host {

struct BinaryFormat {
    static constexpr std::array<uint8_t, 9> kDeltaHeader = {0x4F, 0x43, 0x54, 0x4F, 0x44,
                                                            0x45, 0x4C, 0x54, 0x41};
    static constexpr std::array<uint8_t, 3> kEndOfMetadata = {0x3E, 0x3E, 0x3E};
    static constexpr uint8_t kVersion = 0x01;
    static constexpr uint8_t kCopyCommand = 0x60;
    static constexpr uint8_t kDataCommand = 0x80;
    static constexpr std::string_view kHashAlgorithm = "SHA1";
    static constexpr int32_t kHashLength = 20;
    // Copies and inserted data move through one buffer of this size, whatever the file size.
    static constexpr size_t kPieceSize = 4194304;
};

} // namespace host
