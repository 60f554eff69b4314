#pragma once
// Damage to a written zip archive that no writer would make, for tests of hostile archives.

#include <cstdint>
#include <string>

namespace vantrok::test {

// Rewrites the uncompressed size that the local header and the central directory declare for
// entry `name` (archives without zip64 records). Fails the running test when there is no such
// entry.
void SetDeclaredSize(const std::string& archivePath, const std::string& name, uint32_t size);

} // namespace vantrok::test
