#pragma once
// The ".vantrok" bundle container: a fixed header, an index of entries (kind, name, offset, size,
// MD5 of the entry's bytes), then the entries' bytes. Layout (all integers little-endian):
//
//   0   8  magic "VTKBNDL1"
//   8   4  format version (1)
//   12  4  entry count
//   16  8  index size in bytes
//   24  8  data size in bytes          file size = 48 + index size + data size
//   32 16  MD5 of the index bytes
//   48     index: u16 bundle name length, bundle name, then per entry
//                            u16 kind length, kind, u16 name length, name,
//                            u64 offset (from the start of the data), u64 size, 16-byte MD5
//   ...    data
//
// The writer sorts entries by name, so the same entries always give the same bytes. The reader
// checks the whole structure at open and each entry's MD5 when it is read.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/hash128.h"
#include "engine/status.h"

namespace engine {

struct BundleEntryInfo {
    std::string kind; // asset kind, e.g. "Texture2D", "GameObject"
    std::string name; // unique within the bundle
    uint64_t offset = 0;
    uint64_t size = 0;
    std::array<uint8_t, 16> md5{};
};

class BundleFileWriter {
public:
    // The bundle's own name ("ui/panel.vantrok"), by which assets in other bundles refer to it.
    void SetName(std::string name) { m_name = std::move(name); }
    // Replaces an entry of the same name.
    void Add(std::string kind, std::string name, std::vector<uint8_t> bytes);
    void Add(std::string kind, std::string name, std::string_view bytes);
    // The whole file, entries in name order.
    std::vector<uint8_t> Finish() const;

private:
    struct Pending {
        std::string kind;
        std::string name;
        std::vector<uint8_t> bytes;
    };
    std::string m_name;
    std::vector<Pending> m_entries;
};

// An opened bundle file: its index in memory, the bytes read on demand from the file (or taken
// from a buffer). Immutable after Open, so it can be shared.
class BundleFile {
public:
    static constexpr std::string_view kMagic = "VTKBNDL1";
    static constexpr uint32_t kVersion = 1;
    static constexpr size_t kHeaderSize = 48;

    // A failure says what is wrong, not the path: callers name the file.
    static Result<std::unique_ptr<BundleFile>> OpenFile(const std::string& path);
    static Result<std::unique_ptr<BundleFile>>
    OpenBytes(std::shared_ptr<const std::vector<uint8_t>> bytes);

    // The name the bundle was written with; "" when none was given.
    const std::string& Name() const { return m_name; }
    const std::vector<BundleEntryInfo>& Entries() const { return m_entries; }
    // Exact name match; nullptr when absent.
    const BundleEntryInfo* Find(std::string_view name) const;
    // The entry's bytes after checking their MD5.
    Result<std::vector<uint8_t>> Read(const BundleEntryInfo& entry) const;
    // Bytes of index and data held in memory (the index always; the data for OpenBytes).
    size_t MemorySize() const;

private:
    BundleFile() = default;
    Status Parse(std::span<const uint8_t> header, std::span<const uint8_t> index,
                 uint64_t totalSize);

    std::string m_path;                                  // file-backed when not empty
    std::shared_ptr<const std::vector<uint8_t>> m_bytes; // memory-backed otherwise
    uint64_t m_dataStart = 0;
    std::string m_name;
    std::vector<BundleEntryInfo> m_entries; // name order
    size_t m_indexBytes = 0;
};

} // namespace engine
