#pragma once
// File-system helpers: whole-file reads, atomic writes, directory creation and recursive delete,
// and plain string path joining. Paths are UTF-8 strings with "/" separators; every failure comes
// back as a Status whose text names the path and the system's reason.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/status.h"

namespace engine {

enum class Durability {
    // fsync the file before the rename and the folder after it: the new content survives a
    // power cut once the call returns.
    Durable,
    // Rename only: a crash leaves either the old or the new file, never a part, but the newest
    // content may be lost. For bulk writes guarded by a later marker file.
    Fast,
};

// Writes a file through a temporary name in the same folder, renamed over the target on Commit.
// Until then the target is untouched; a writer destroyed without Commit removes its temporary.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(std::string path, Durability durability = Durability::Durable);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Why the temporary could not be created, or why an earlier Write failed.
    const Status& State() const { return m_state; }
    Status Write(const void* data, size_t size);
    Status Write(std::span<const uint8_t> bytes) { return Write(bytes.data(), bytes.size()); }
    Status Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }
    // Flushes, renames into place and, when durable, syncs. The writer is spent afterwards.
    Status Commit();
    // Drops what was written; the target stays as it was.
    void Discard();

private:
    std::string m_path;
    std::string m_tempPath;
    Durability m_durability;
    int m_fd = -1;
    Status m_state;
};

Status WriteFileAtomic(const std::string& path, std::span<const uint8_t> bytes,
                       Durability durability = Durability::Durable);
Status WriteFileAtomic(const std::string& path, std::string_view bytes,
                       Durability durability = Durability::Durable);

// The whole file, or why it cannot be read.
Result<std::vector<uint8_t>> ReadFileBytes(const std::string& path);
Result<std::string> ReadFileText(const std::string& path);

// Creates the folder and any missing parents; an existing folder is success.
Status CreateDirectories(const std::string& path);
// Deletes a file, or a folder with everything below it; symbolic links are removed, never
// followed. A missing path is success.
Status RemoveAll(const std::string& path);
// Renames from over to, replacing a file there (same file system).
Status MoveFile(const std::string& from, const std::string& to);

bool PathExists(const std::string& path);
bool IsRegularFile(const std::string& path);
bool IsDirectory(const std::string& path);
// Size in bytes of a regular file; nullopt when it is missing or not a file.
std::optional<uint64_t> FileSize(const std::string& path);

// Bytes an unprivileged writer may still put on the file system that holds path (which must
// exist), or nullopt when the system does not say.
std::optional<uint64_t> FreeSpace(const std::string& path);

// Every regular file below root, as paths relative to it with "/" separators, sorted bytewise so
// that tools walking a tree produce the same output every time.
Result<std::vector<std::string>> ListFilesRecursive(const std::string& root);

// a + "/" + b with exactly one separator between them; when either side is empty, the other.
std::string JoinPath(std::string_view a, std::string_view b);
// Everything before the last "/" ("" when there is none; "/" for a file in the root).
std::string ParentPath(std::string_view path);
// Everything after the last "/".
std::string FileName(std::string_view path);

} // namespace engine
