// Archives from the network or a damaged disk: opening, listing, reading every entry and the CRC
// check must fail cleanly, never crash or read out of bounds.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/zip/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto opened = engine::ZipReader::OpenBytes(std::vector<uint8_t>(data, data + size));
    if (!opened) {
        return 0;
    }
    const engine::ZipReader& reader = **opened;
    for (const engine::ZipEntry& entry : reader.Entries()) {
        (void)engine::CheckEntryName(entry.name);
        if (!entry.isDirectory && entry.size < (1u << 20)) {
            (void)reader.Read(entry);
        }
    }
    (void)reader.CheckIntegrity();
    return 0;
}
