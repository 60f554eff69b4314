/*
 * Turns fetched bundle bytes into an opened BundleFile by way of a directory of files named by
 * hash. OpenFetched hands the bytes to Store, which checks and writes them, and then opens the
 * file just written, so the fetched buffer need not stay in memory. OpenCached skips the fetch
 * when that file already exists. The root path is the sole state: whether a bundle is cached is
 * asked of the disk each time.
 */
#include "engine/assets/bundle_cache.h"

#include <zlib.h>

#include "engine/files/file_util.h"

namespace engine {

namespace {

Result<std::shared_ptr<const BundleFile>> Shared(Result<std::unique_ptr<BundleFile>> opened) {
    if (!opened) {
        return opened.status();
    }
    return std::shared_ptr<const BundleFile>(*std::move(opened));
}

} // namespace

BundleCache::BundleCache(std::string root) : m_root(std::move(root)) {}

std::string BundleCache::PathFor(const Hash128& hash) const {
    return JoinPath(m_root, hash.ToString() + ".vantrok");
}

bool BundleCache::Contains(const Hash128& hash) const {
    return !hash.IsZero() && IsRegularFile(PathFor(hash));
}

Status BundleCache::Store(const Hash128& hash, uint32_t crc, std::span<const uint8_t> bytes) {
    if (!hash.IsZero() && Hash128::Of(bytes) != hash) {
        return Status::Failure("Failed to cache bundle '" + hash.ToString() +
                               "': its content does not match its hash.");
    }
    if (crc != 0 && Crc32(bytes) != crc) {
        return Status::Failure("Failed to cache bundle '" + hash.ToString() + "': CRC mismatch.");
    }
    // The CRC test above comes first so that bytes without a hash are still checked. They have no
    // file name to be stored under, so success here means only that they passed.
    if (hash.IsZero()) {
        return Status::Success();
    }
    if (Status made = CreateDirectories(m_root); !made) {
        return made;
    }
    return WriteFileAtomic(PathFor(hash), bytes, Durability::Fast);
}

Result<std::shared_ptr<const BundleFile>> BundleCache::OpenCached(const Hash128& hash) const {
    if (!Contains(hash)) {
        return Status::Failure("not cached");
    }
    return Shared(BundleFile::OpenFile(PathFor(hash)));
}

Result<std::shared_ptr<const BundleFile>>
BundleCache::OpenFetched(const Hash128& hash, uint32_t crc, std::vector<uint8_t> bytes) {
    if (Status stored = Store(hash, crc, bytes); !stored) {
        return stored;
    }
    if (hash.IsZero()) {
        return Shared(
            BundleFile::OpenBytes(std::make_shared<const std::vector<uint8_t>>(std::move(bytes))));
    }
    return Shared(BundleFile::OpenFile(PathFor(hash)));
}

Status BundleCache::Clear() {
    return RemoveAll(m_root);
}

uint32_t Crc32(std::span<const uint8_t> bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    size_t at = 0;
    while (at < bytes.size()) {
        // zlib takes the length as a uInt, so the input goes in pieces of at most 1 GiB: 2.5 GiB
        // takes three calls, each continuing from the crc of the last.
        uInt chunk = static_cast<uInt>(std::min<size_t>(bytes.size() - at, 1u << 30));
        crc = crc32(crc, bytes.data() + at, chunk);
        at += chunk;
    }
    return static_cast<uint32_t>(crc);
}

std::string LocalPathOfUrl(const std::string& url) {
    constexpr std::string_view kFile = "file://";
    if (url.starts_with(kFile)) {
        std::string path = url.substr(kFile.size());
        size_t slashes = path.find_first_not_of('/');
        if (slashes == std::string::npos) {
            return "/";
        }
        return slashes == 0 ? path : path.substr(slashes - 1);
    }
    return url.find("://") == std::string::npos ? url : std::string();
}

} // namespace engine
