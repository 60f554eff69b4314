#pragma once
// The installed package as the activity stand-in reads it, internal to sdk/android: its files in
// either package form, the shipped content archive, and the archive's extraction.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "engine/status.h"
#include "engine/zip/zip_reader.h"

namespace sdk::android_detail {

// A file of the installed package, named by its path in the directory form ("package.json").
// In the archive form everything is read from the package archive.
engine::Result<std::vector<uint8_t>> ReadPackageFile(const std::string& packagePath,
                                                     std::string_view relative);

// The archive fileName of the package content directory: "StreamingAssets/" in the directory
// form, "assets/" inside the archive form, where it is read in place (the package stores it
// uncompressed). fileName must name a file of that directory.
engine::Result<std::unique_ptr<engine::ZipReader>>
OpenContentArchive(const std::string& packagePath, const std::string& fileName);

// Syncs everything below staged to disk and replaces the folder target by it, whole, through
// the rename journal target + ".journal".
engine::Status ReplaceFolder(const std::string& staged, const std::string& target);

// Extracts every entry below targetDir in archive order, calling onEntry after each one (folder
// and empty-named entries included, so the calls add up to the entry count). Nothing is written
// when any entry name is unsafe; a stop request ends it between entries with an error.
engine::Status ExtractArchive(const engine::ZipReader& archive, const std::string& targetDir,
                              std::stop_token stop, const std::function<void()>& onEntry);

} // namespace sdk::android_detail
