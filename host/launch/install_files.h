#pragma once
// File operations of the content stages that must survive a kill or a power cut. A file is
// always either its old or its new whole self: new bytes go to a temporary, are synced, and one
// rename puts them in place. Renames and deletions reach the disk with the next SyncFileSystem,
// which a caller runs before it writes the record that vouches for them (the extraction marker,
// "version.txt"); until then a power cut may undo some of them, which only makes the interrupted
// step run again. Failures name the file and the cause.

#include <string>
#include <string_view>

#include "engine/status.h"

namespace host::install {

// Syncs a folder, so that renames and deletions in it are on disk.
engine::Status SyncDirectory(const std::string& path);
// Flushes every pending write of the file system that holds path.
engine::Status SyncFileSystem(const std::string& path);
// Copies from over to: the bytes go to a fresh file in `staging` (a folder on to's file system,
// outside the installed tree, so that a kill leaves no stray temporary among the installed
// files), are synced, and one rename puts them in place. Creates to's folders.
engine::Status CopyFileDurable(const std::string& from, const std::string& to,
                               const std::string& staging);
// Syncs from and renames it over to in one step. Across file systems the bytes are copied as
// CopyFileDurable does and from is deleted.
engine::Status ReplaceFileDurable(const std::string& from, const std::string& to,
                                  const std::string& staging);
// Deletes a file (never a folder); a missing file is success.
engine::Status DeleteFile(const std::string& path);

// A fresh random name of eight letters or digits, a dot and three more ("k3j5x9q2.4fz").
std::string RandomFileName();

// A relative path that names a file below the data directory: not empty, not rooted, no ".."
// segment. Separators are "/" or "\".
bool IsSafeRelativePath(std::string_view path);

} // namespace host::install
