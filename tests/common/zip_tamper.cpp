/*
 * Edits a zip archive in memory and writes it back only after the entry was found and both of its
 * headers were changed. A failed assertion returns early and leaves the file as it was.
 */
#include "tests/common/zip_tamper.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/files/file_util.h"

namespace vantrok::test {

namespace {

// Zip numbers are little-endian: the bytes 50 4b 01 02 read as 0x02014b50.
uint32_t Read32(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

uint16_t Read16(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

void Write32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
}

} // namespace

void SetDeclaredSize(const std::string& archivePath, const std::string& name, uint32_t size) {
    auto read = engine::ReadFileBytes(archivePath);
    ASSERT_TRUE(read.ok()) << read.error();
    std::vector<uint8_t> bytes = *std::move(read);
    bool found = false;
    // 46 bytes is the fixed part of a central directory header. The scan tries each offset, so the
    // name is compared too before anything is written.
    for (size_t at = 0; at + 46 <= bytes.size(); ++at) {
        if (Read32(bytes, at) != 0x02014b50) {
            continue;
        }
        const size_t nameLength = Read16(bytes, at + 28);
        if (at + 46 + nameLength > bytes.size() ||
            std::string(reinterpret_cast<const char*>(&bytes[at + 46]), nameLength) != name) {
            continue;
        }
        Write32(bytes, at + 24, size);
        // The central header stores where the local header starts; its signature is checked before
        // the second write.
        const size_t local = Read32(bytes, at + 42);
        ASSERT_LT(local + 30, bytes.size());
        ASSERT_EQ(Read32(bytes, local), 0x04034b50u);
        Write32(bytes, local + 22, size);
        found = true;
    }
    ASSERT_TRUE(found) << name << " is not in " << archivePath;
    ASSERT_TRUE(engine::WriteFileAtomic(archivePath, bytes).ok());
}

} // namespace vantrok::test
