#pragma once
// Reading zip archives (libzip): entries in archive order, whole or streamed reads of one entry,
// a CRC check of every entry, and extraction that never writes outside its target folder.
//
// Every read holds an entry to its declared size: one that inflates past it is refused as soon as
// the excess arrives, so a small archive cannot fill the disk or the memory. An extraction is
// refused before its first write when the sum of the declared sizes would not fit in the free
// space of the target's file system.
//
// Extraction writes regular files and folders only (links and permissions stored in an archive
// are ignored). Each file goes through a temporary name and a rename, so a failed entry leaves the
// file it would have replaced as it was; entries extracted before a failure stay written.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/files/file_util.h"
#include "engine/status.h"

struct zip;
struct zip_file;

namespace engine {

struct ZipEntry {
    uint64_t index = 0; // position in the archive
    std::string name;
    uint64_t size = 0;
    uint64_t compressedSize = 0;
    uint32_t crc = 0;
    bool isDirectory = false; // the name ends with "/"
};

// Whether extraction and the writer accept an entry name: not empty, not rooted ("/x", "\x",
// "C:x"), and with no ".." segment between "/" or "\" separators. A refusal says why.
Status CheckEntryName(std::string_view name);

// A forward-only read of one entry's uncompressed bytes. Keeps its reader's archive in use, so it
// must not outlive the reader.
class ZipEntryStream {
public:
    ~ZipEntryStream();
    ZipEntryStream(const ZipEntryStream&) = delete;
    ZipEntryStream& operator=(const ZipEntryStream&) = delete;

    // Bytes copied into buffer, 0 at the end of the entry; fails on a read error (a corrupt
    // entry fails here, at the latest when its end is reached and the CRC does not match).
    Result<size_t> Read(void* buffer, size_t size);

private:
    friend class ZipReader;
    ZipEntryStream(zip_file* file, std::string description);
    zip_file* m_file;
    std::string m_description;
};

class ZipReader {
public:
    // The reader, or why the archive cannot be opened. Not thread-safe: one reader serves one
    // thread at a time.
    static Result<std::unique_ptr<ZipReader>> Open(const std::string& path);
    static Result<std::unique_ptr<ZipReader>> OpenBytes(std::vector<uint8_t> bytes);
    // The archive stored as entry `name` of the archive at outerPath, read in place through the
    // outer archive: nothing of it is held in memory. The entry must be stored, not deflated (a
    // deflated archive cannot be read out of order); such an entry is refused.
    static Result<std::unique_ptr<ZipReader>> OpenStoredInner(const std::string& outerPath,
                                                              std::string_view name);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // The archive's path, or "(memory)"; used in error texts.
    const std::string& Source() const { return m_source; }
    const std::vector<ZipEntry>& Entries() const { return m_entries; }
    // The entry with exactly this name, or null.
    const ZipEntry* Find(std::string_view name) const;

    Result<std::unique_ptr<ZipEntryStream>> OpenEntry(const ZipEntry& entry) const;
    // The whole entry; an entry declared or inflating larger than limit is refused.
    Result<std::vector<uint8_t>> Read(const ZipEntry& entry, uint64_t limit = UINT64_MAX) const;
    // Streams the entry to sink in chunks of at most chunkSize bytes; a failing sink stops it.
    Status ReadChunks(const ZipEntry& entry,
                      const std::function<Status(std::span<const uint8_t>)>& sink,
                      size_t chunkSize = 64 * 1024) const;

    // The sum of the entries' declared sizes.
    uint64_t DeclaredSize() const;
    // Fails, naming both figures, when the declared sizes with a margin for folders and blocks
    // would not fit in the free space of targetDir's file system (the nearest existing folder).
    Status CheckRoom(const std::string& targetDir) const;

    // Reads every entry and compares its bytes with the stored CRC; the first bad entry fails it.
    Status CheckIntegrity() const;

    // Writes one entry below targetDir (a folder entry creates the folder; parents are created;
    // an empty name is skipped). A name that is unsafe or resolves outside targetDir, through a
    // link already there for instance, is refused with an error that names the entry.
    Status ExtractEntry(const ZipEntry& entry, const std::string& targetDir,
                        Durability durability = Durability::Fast) const;
    // Every entry in archive order, after CheckRoom; stops at the first failure.
    Status ExtractAll(const std::string& targetDir, Durability durability = Durability::Fast) const;

private:
    ZipReader(std::string source, std::vector<uint8_t> bytes);
    Status Load();
    Status ExtractInto(const ZipEntry& entry, const std::string& targetDir,
                       const std::string& canonicalTarget, Durability durability) const;

    zip* m_archive = nullptr;
    std::string m_source;
    std::vector<uint8_t> m_bytes;       // what a memory archive reads from
    std::unique_ptr<ZipReader> m_outer; // what an inner archive reads through
    std::vector<ZipEntry> m_entries;
};

} // namespace engine
