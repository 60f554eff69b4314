#pragma once
// Writing zip archives (libzip) for the content tools: stored or deflated files, folder entries.
//
// Entries are collected in memory or by file path and written on Commit, which builds the archive
// under a temporary name and renames it into place, so a failed or abandoned writer leaves no
// partial archive behind. Every entry carries the same fixed time stamp, so the same input gives
// the same archive bytes.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/status.h"

struct zip;

namespace engine {

enum class ZipMethod { Stored, Deflate };

class ZipWriter {
public:
    // Truncates an existing archive at path on Commit, not before.
    explicit ZipWriter(std::string path);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Why the archive could not be started.
    const Status& State() const { return m_state; }

    // Names use "/" separators and must pass IsSafeEntryName; a name given twice fails.
    Status AddBytes(std::string_view name, std::span<const uint8_t> bytes,
                    ZipMethod method = ZipMethod::Deflate);
    Status AddBytes(std::string_view name, std::string_view bytes,
                    ZipMethod method = ZipMethod::Deflate);
    // The file is read on Commit.
    Status AddFile(std::string_view name, const std::string& sourcePath,
                   ZipMethod method = ZipMethod::Deflate);
    // A folder entry; the trailing "/" is added when missing.
    Status AddDirectory(std::string_view name);

    // Writes the archive; the writer is spent afterwards.
    Status Commit();

private:
    Status CheckName(std::string_view name) const;
    Status Finish(int64_t index, std::string_view name, ZipMethod method);

    std::string m_path;
    zip* m_archive = nullptr;
    Status m_state;
};

} // namespace engine
