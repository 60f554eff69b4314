#pragma once
// Bundles fetched from URLs, kept on disk under their 128-bit content hash, so that a bundle
// whose hash is unchanged is opened from the cache instead of being fetched again:
//
//   <root>/<32 lowercase hex digits of the hash>.vantrok
//
// A file enters the cache only after its bytes were checked against the hash (and the CRC-32
// when one is given), and it is written through a temporary name, so a cached file is always a
// whole, verified bundle.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/assets/bundle_file.h"
#include "engine/assets/hash128.h"
#include "engine/status.h"

namespace engine {

class BundleCache {
public:
    explicit BundleCache(std::string root);

    const std::string& Root() const { return m_root; }
    std::string PathFor(const Hash128& hash) const;
    bool Contains(const Hash128& hash) const;

    // Checks bytes against hash (a zero hash checks nothing) and crc (0: no CRC test), then
    // stores them. Fails, storing nothing, when either check fails.
    Status Store(const Hash128& hash, uint32_t crc, std::span<const uint8_t> bytes);
    // Opens the cached copy; fails when there is none or it cannot be opened.
    Result<std::shared_ptr<const BundleFile>> OpenCached(const Hash128& hash) const;
    // Fetched bytes of url -> verified, cached, opened. A zero hash bypasses the cache (the
    // bundle is opened from memory and not stored).
    Result<std::shared_ptr<const BundleFile>> OpenFetched(const Hash128& hash, uint32_t crc,
                                                          std::vector<uint8_t> bytes);
    // Removes every cached bundle.
    Status Clear();

private:
    std::string m_root;
};

// CRC-32 (the zip polynomial) of bytes.
uint32_t Crc32(std::span<const uint8_t> bytes);

// The local path a "file://" URL names ("file:///a/b" and "file:////a/b" both give "/a/b"), or
// the text itself when it has no scheme; "" for any other scheme.
std::string LocalPathOfUrl(const std::string& url);

} // namespace engine
