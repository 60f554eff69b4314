#pragma once
// File operations of the update steps. A step never writes an installed file in place: new
// bytes are copied or rebuilt into a staging folder beside the data directory, flushed to disk
// with one file-system sync, and renamed over the installed files; syncing the folders that
// changed puts the renames and deletions on disk before the record that vouches for them
// ("version.txt"). A kill or a
// power cut at any moment leaves every installed file either its old or its new whole self, and
// no temporary among them. Failures name the file and the cause.

#include <string>
#include <string_view>

#include "engine/status.h"

namespace host::install {

// Syncs a folder, so that renames and deletions in it are on disk.
engine::Status SyncDirectory(const std::string& path);
// Flushes every pending write of the file system that holds path.
engine::Status SyncFileSystem(const std::string& path);
// Copies from to a new file to (which must not exist), without syncing it.
engine::Status CopyNewFile(const std::string& from, const std::string& to);
// Deletes a file (never a folder); a missing file is success.
engine::Status DeleteFile(const std::string& path);

// A fresh random name of eight letters or digits, a dot and three more ("k3j5x9q2.4fz").
std::string RandomFileName();

// A relative path that names a file below the data directory: not empty, not rooted, no ".."
// segment. Separators are "/" or "\".
bool IsSafeRelativePath(std::string_view path);

} // namespace host::install
