#pragma once
// File operations of the content stages that must survive a kill or a power cut: every write goes
// through a synced temporary beside its target and one rename, and deletions are synced, so a
// file is always either its old or its new whole self. Failures name the file and the cause.

#include <string>
#include <string_view>

#include "engine/status.h"

namespace host::install {

// Syncs a folder, so that renames and deletions in it are on disk.
engine::Status SyncDirectory(const std::string& path);
// Flushes every pending write of the file system that holds path.
engine::Status SyncFileSystem(const std::string& path);
// Copies from over to through a synced temporary beside it; creates to's folders.
engine::Status CopyFileDurable(const std::string& from, const std::string& to);
// Syncs from and renames it over to in one step, then syncs to's folder. Across file systems the
// bytes are copied the same way as CopyFileDurable and from is deleted.
engine::Status ReplaceFileDurable(const std::string& from, const std::string& to);
// Deletes a file (never a folder) and syncs its folder; a missing file is success.
engine::Status DeleteFileDurable(const std::string& path);

// A fresh random name of eight letters or digits, a dot and three more ("k3j5x9q2.4fz").
std::string RandomFileName();

// A relative path that names a file below the data directory: not empty, not rooted, no ".."
// segment. Separators are "/" or "\".
bool IsSafeRelativePath(std::string_view path);

} // namespace host::install
