#pragma once
// Zip access for the activity stand-in, internal to sdk/android: files of the installed package in
// either form, and the check and extraction of the shipped content archive.

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "engine/status.h"

namespace sdk::android_detail {

// A file of the installed package, named by its path in the directory form ("package.json",
// "StreamingAssets/StreamingAssets.zip"). In the archive form the package content directory is
// stored under "assets/" and everything is read from the package archive. nullopt with the
// reason in *error.
std::optional<std::vector<uint8_t>> ReadPackageFile(const std::string& packagePath,
                                                    std::string_view relative,
                                                    std::string* error = nullptr);

// Not empty, not rooted ("/x", "\x", "C:x") and no ".." segment between "/" or "\" separators:
// such a name stays below the folder it is extracted into.
bool IsSafeEntryName(std::string_view name);

// Reads every entry of the archive to its end, which compares its bytes with the stored CRC.
// `what` names the archive in the error.
engine::Status CheckArchive(const std::vector<uint8_t>& bytes, std::string_view what);

// Extracts every entry below targetDir in archive order, calling onEntry after each one (folder
// and empty-named entries included, so the calls add up to the entry count). Nothing is written
// when any entry name is unsafe; a stop request ends it between entries with an error.
engine::Status ExtractArchive(const std::vector<uint8_t>& bytes, std::string_view what,
                              const std::string& targetDir, std::stop_token stop,
                              const std::function<void()>& onEntry);

} // namespace sdk::android_detail
