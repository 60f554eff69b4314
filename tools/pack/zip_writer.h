#pragma once
// Builds zip archives whose bytes depend only on the entries given: entries in the order given,
// one fixed timestamp, fixed attributes, deflate at a fixed level. Published deltas between two
// content builds then stay as small as the content change.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/status.h"

namespace tools {

struct ZipEntryData {
    std::string name; // "/" separators, no leading "/"
    std::vector<uint8_t> bytes;
    bool store = false; // true: no compression (for data that is already compressed)
};

// The archive's bytes; nullopt with the reason in *error.
std::optional<std::vector<uint8_t>> ZipBytes(const std::vector<ZipEntryData>& entries,
                                             std::string* error);
// Writes the archive to path through a temporary name.
engine::Status WriteZip(const std::string& path, const std::vector<ZipEntryData>& entries);

} // namespace tools
