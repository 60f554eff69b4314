#pragma once
// Writing zip archives (libzip) for the content tools: stored or deflated files, folder entries.
//
// Entries are collected in memory or by file path and written on Commit, which builds the archive
// under a temporary name and renames it into place, so a failed or abandoned writer leaves no
// partial archive behind; or built in memory and handed over by CommitToBytes. The bytes depend
// only on the entries: they go in the order added, with one fixed time stamp, one file mode and
// deflate at its best level, so the same input gives the same archive and a delta between two
// builds stays as small as the change.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/status.h"

struct zip;
struct zip_source;

namespace engine {

enum class ZipMethod { Stored, Deflate };

class ZipWriter {
public:
    // Truncates an existing archive at path on Commit, not before.
    explicit ZipWriter(std::string path);
    // An archive built in memory, for CommitToBytes; `name` stands for it in error texts.
    struct InMemory {
        std::string name = "(memory)";
    };
    explicit ZipWriter(InMemory memory);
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
    // The archive's bytes, for a writer made without a path; the writer is spent afterwards.
    Result<std::vector<uint8_t>> CommitToBytes();

private:
    Status CheckName(std::string_view name) const;
    Status Finish(int64_t index, std::string_view name, ZipMethod method);
    // zip_close with its failure as a Status; the archive handle is gone afterwards.
    Status Close();

    std::string m_path; // the name of an archive built in memory
    zip* m_archive = nullptr;
    zip_source* m_memory = nullptr; // what an archive in memory is built into
    Status m_state;
};

} // namespace engine
