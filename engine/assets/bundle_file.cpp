/*
 * Builds bundle files in memory and opens them from disk or from a buffer. The writer collects
 * entries and lays them out in Finish; both Open functions check the header first, then hand
 * header, index and total size to the shared Parse, which fills the entry table. Find searches
 * that table and Read fetches one entry's bytes through it, so both depend on Parse having
 * succeeded. Whether m_bytes is set decides if Read copies from memory or opens m_path again.
 */
#include "engine/assets/bundle_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>

#include <sys/types.h>

#include "engine/files/hash.h"

namespace engine {

namespace {

// The Put functions emit the low byte first by shifting, so the result does not depend on the
// host's byte order: 0x1234 becomes 34 12.
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}
void PutU64(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}
// The length field has 16 bits, so s must have at most kMaxString bytes. Finish cuts its strings
// to that before the call; otherwise the length written would no longer match the text.
void PutString(std::vector<uint8_t>& out, std::string_view s) {
    PutU16(out, static_cast<uint16_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

// Does no bounds check: the caller must have made sure that at + width lies within bytes, and
// width may be at most 8.
uint64_t GetLe(std::span<const uint8_t> bytes, size_t at, int width) {
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) {
        v |= static_cast<uint64_t>(bytes[at + i]) << (8 * i);
    }
    return v;
}

// Reads size bytes at offset of a file; false on a short read.
bool ReadAt(std::FILE* file, uint64_t offset, uint8_t* out, size_t size) {
    if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) ||
        ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) {
        return false;
    }
    return std::fread(out, 1, size, file) == size;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

constexpr uint64_t kMaxIndexSize = 64ull << 20;
constexpr size_t kMaxString = 0xffff;

} // namespace

// Names are kept unique here because Parse refuses a bundle with duplicates.
void BundleFileWriter::Add(std::string kind, std::string name, std::vector<uint8_t> bytes) {
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [&](const Pending& p) { return p.name == name; });
    if (it != m_entries.end()) {
        it->kind = std::move(kind);
        it->bytes = std::move(bytes);
        return;
    }
    m_entries.push_back({std::move(kind), std::move(name), std::move(bytes)});
}

void BundleFileWriter::Add(std::string kind, std::string name, std::string_view bytes) {
    Add(std::move(kind), std::move(name), std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

std::vector<uint8_t> BundleFileWriter::Finish() const {
    std::vector<const Pending*> order;
    for (const auto& e : m_entries) {
        order.push_back(&e);
    }
    std::sort(order.begin(), order.end(),
              [](const Pending* a, const Pending* b) { return a->name < b->name; });

    std::vector<uint8_t> index;
    PutString(index, std::string_view(m_name).substr(0, kMaxString));
    // Offsets count from the start of the data, in the sorted order in which the bytes are
    // appended below: entries of 10 and 5 bytes get offsets 0 and 10, and the final 15 becomes the
    // data size in the header.
    uint64_t offset = 0;
    for (const Pending* e : order) {
        PutString(index, std::string_view(e->kind).substr(0, kMaxString));
        PutString(index, std::string_view(e->name).substr(0, kMaxString));
        PutU64(index, offset);
        PutU64(index, e->bytes.size());
        auto md5 = Md5(e->bytes);
        index.insert(index.end(), md5.begin(), md5.end());
        offset += e->bytes.size();
    }

    // Built from the magic rather than inserted after reserve(): GCC 12 warns falsely on that.
    std::vector<uint8_t> out(BundleFile::kMagic.begin(), BundleFile::kMagic.end());
    out.reserve(BundleFile::kHeaderSize + index.size() + offset);
    PutU32(out, BundleFile::kVersion);
    PutU32(out, static_cast<uint32_t>(order.size()));
    PutU64(out, index.size());
    PutU64(out, offset);
    auto indexMd5 = Md5(index);
    out.insert(out.end(), indexMd5.begin(), indexMd5.end());
    out.insert(out.end(), index.begin(), index.end());
    for (const Pending* e : order) {
        out.insert(out.end(), e->bytes.begin(), e->bytes.end());
    }
    return out;
}

// Goes from the outside in: sizes and index checksum first, then the entries, so that no entry is
// read before the MD5 of the index has matched. On failure the members may be half filled; the
// Open functions then drop the object.
Status BundleFile::Parse(std::span<const uint8_t> header, std::span<const uint8_t> index,
                         uint64_t totalSize) {
    auto fail = [](std::string reason) { return Status::Failure(std::move(reason)); };
    const uint32_t count = static_cast<uint32_t>(GetLe(header, 12, 4));
    const uint64_t indexSize = GetLe(header, 16, 8);
    const uint64_t dataSize = GetLe(header, 24, 8);
    if (index.size() != indexSize) {
        return fail("truncated index");
    }
    auto md5 = Md5(index);
    if (std::memcmp(md5.data(), header.data() + 32, 16) != 0) {
        return fail("index checksum mismatch");
    }
    // Callers have checked that header and index fit; compare without overflowing.
    const uint64_t available = totalSize - kHeaderSize - indexSize;
    // With a total of 200 bytes and an index of 52, 100 bytes remain: a data size of 120 means the
    // file was cut short, 90 that something follows the data.
    if (dataSize != available) {
        return fail(dataSize > available ? "truncated data" : "trailing bytes after data");
    }
    // The smallest entry is 37 bytes (empty kind, one-byte name), so a count beyond that is a lie
    // that would otherwise make us reserve gigabytes.
    if (count > indexSize / 37) { // the bundle name's two bytes make the bound looser still
        return fail("entry count does not fit the index");
    }
    m_dataStart = kHeaderSize + indexSize;
    m_indexBytes = index.size();
    size_t at = 0;
    // Only tests whether n more bytes are left; the caller advances at. Subtracting keeps the test
    // from overflowing, as at stays within index.size().
    auto take = [&](size_t n) {
        if (index.size() - at < n) {
            return false;
        }
        return true;
    };
    if (!take(2) || !take(2 + GetLe(index, 0, 2))) {
        return fail("index ends inside the bundle name");
    }
    m_name.assign(reinterpret_cast<const char*>(index.data() + 2), GetLe(index, 0, 2));
    at = 2 + m_name.size();
    std::set<std::string_view> names;
    m_entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        BundleEntryInfo entry;
        for (std::string* field : {&entry.kind, &entry.name}) {
            if (!take(2)) {
                return fail("index ends inside an entry");
            }
            size_t length = GetLe(index, at, 2);
            at += 2;
            if (!take(length)) {
                return fail("index ends inside an entry");
            }
            field->assign(reinterpret_cast<const char*>(index.data() + at), length);
            at += length;
        }
        if (!take(32)) {
            return fail("index ends inside an entry");
        }
        entry.offset = GetLe(index, at, 8);
        entry.size = GetLe(index, at + 8, 8);
        std::memcpy(entry.md5.data(), index.data() + at + 16, 16);
        at += 32;
        if (entry.name.empty()) {
            return fail("entry with an empty name");
        }
        // Written without offset + size, which could wrap around. With 100 data bytes, offset 90
        // and size 20 fail because 20 is more than the 10 left, while an empty entry at offset 100
        // passes.
        if (entry.offset > dataSize || entry.size > dataSize - entry.offset) {
            return fail("entry '" + entry.name + "' lies outside the data");
        }
        m_entries.push_back(std::move(entry));
    }
    if (at != index.size()) {
        return fail("index longer than its entries");
    }
    // The set holds views into the entries' own strings, so it is filled only once m_entries is
    // complete and must not be used after the sort below, which moves those strings.
    for (const auto& e : m_entries) {
        if (!names.insert(e.name).second) {
            return fail("duplicate entry '" + e.name + "'");
        }
    }
    // Find does a binary search, and the order in the file is not checked, so the table is sorted
    // here.
    std::sort(m_entries.begin(), m_entries.end(),
              [](const BundleEntryInfo& a, const BundleEntryInfo& b) { return a.name < b.name; });
    return Status::Success();
}

namespace {

// Needs kHeaderSize bytes. It runs before the index is read, so that the size field is bounded
// before OpenFile allocates by it.
Status CheckHeader(std::span<const uint8_t> header) {
    auto fail = [](const char* reason) { return Status::Failure(reason); };
    if (std::memcmp(header.data(), BundleFile::kMagic.data(), BundleFile::kMagic.size()) != 0) {
        return fail("not a bundle file");
    }
    if (GetLe(header, 8, 4) != BundleFile::kVersion) {
        return fail("unsupported bundle format version");
    }
    if (GetLe(header, 16, 8) > kMaxIndexSize) {
        return fail("index too large");
    }
    return Status::Success();
}

} // namespace

Result<std::unique_ptr<BundleFile>> BundleFile::OpenFile(const std::string& path) {
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return Status::Failure(std::string("cannot open file: ") + std::strerror(errno));
    }
    ::fseeko(file.get(), 0, SEEK_END);
    off_t end = ::ftello(file.get());
    uint64_t total = end < 0 ? 0 : static_cast<uint64_t>(end);
    std::array<uint8_t, kHeaderSize> header{};
    if (total < kHeaderSize || !ReadAt(file.get(), 0, header.data(), header.size())) {
        // Looks at the magic alone to choose the message: a 20-byte file that begins with it is a
        // truncated bundle, one that does not is no bundle.
        std::array<uint8_t, kMagic.size()> magic{};
        bool hasMagic = total >= kMagic.size() &&
                        ReadAt(file.get(), 0, magic.data(), magic.size()) &&
                        std::memcmp(magic.data(), kMagic.data(), kMagic.size()) == 0;
        return Status::Failure(hasMagic ? "truncated header" : "not a bundle file");
    }
    if (Status checked = CheckHeader(header); !checked) {
        return checked;
    }
    uint64_t indexSize = GetLe(header, 16, 8);
    std::vector<uint8_t> index;
    // total is at least kHeaderSize here, so the subtraction cannot wrap. The buffer grows only if
    // the file really holds that much; otherwise it stays empty and the size test below fails.
    if (total - kHeaderSize >= indexSize) {
        index.resize(indexSize);
    }
    if (index.size() != indexSize || !ReadAt(file.get(), kHeaderSize, index.data(), index.size())) {
        return Status::Failure("truncated index");
    }
    // The constructor is private, so std::make_unique cannot be used. The file is closed on return
    // and Read opens the path again, so it must stay in place while the bundle is in use.
    std::unique_ptr<BundleFile> bundle(new BundleFile());
    bundle->m_path = path;
    if (Status parsed = bundle->Parse(header, index, total); !parsed) {
        return parsed;
    }
    return bundle;
}

Result<std::unique_ptr<BundleFile>>
BundleFile::OpenBytes(std::shared_ptr<const std::vector<uint8_t>> bytes) {
    if (!bytes || bytes->size() < kHeaderSize) {
        bool magic = bytes && bytes->size() >= kMagic.size() &&
                     std::memcmp(bytes->data(), kMagic.data(), kMagic.size()) == 0;
        return Status::Failure(magic ? "truncated header" : "not a bundle file");
    }
    std::span<const uint8_t> all(*bytes);
    auto header = all.subspan(0, kHeaderSize);
    if (Status checked = CheckHeader(header); !checked) {
        return checked;
    }
    uint64_t indexSize = GetLe(header, 16, 8);
    if (all.size() - kHeaderSize < indexSize) {
        return Status::Failure("truncated index");
    }
    std::unique_ptr<BundleFile> bundle(new BundleFile());
    bundle->m_bytes = bytes;
    if (Status parsed = bundle->Parse(header, all.subspan(kHeaderSize, indexSize), all.size());
        !parsed) {
        return parsed;
    }
    return bundle;
}

const BundleEntryInfo* BundleFile::Find(std::string_view name) const {
    auto it = std::lower_bound(
        m_entries.begin(), m_entries.end(), name,
        [](const BundleEntryInfo& e, std::string_view n) { return std::string_view(e.name) < n; });
    return it != m_entries.end() && it->name == name ? &*it : nullptr;
}

Result<std::vector<uint8_t>> BundleFile::Read(const BundleEntryInfo& entry) const {
    // entry must come from this bundle: its range was checked by Parse and is not checked again
    // here.
    std::vector<uint8_t> out(entry.size);
    if (m_bytes) {
        std::copy_n(m_bytes->begin() + static_cast<ptrdiff_t>(m_dataStart + entry.offset),
                    entry.size, out.begin());
    } else {
        // Each read opens its own handle, so concurrent reads share no file position.
        FilePtr file(std::fopen(m_path.c_str(), "rb"));
        if (!file || !ReadAt(file.get(), m_dataStart + entry.offset, out.data(), out.size())) {
            return Status::Failure("cannot read entry '" + entry.name + "'");
        }
    }
    if (Md5(out) != entry.md5) {
        return Status::Failure("entry '" + entry.name + "' is damaged (checksum mismatch)");
    }
    return out;
}

size_t BundleFile::MemorySize() const {
    // An estimate: the index size in the file stands in for the text of names and kinds.
    size_t size = sizeof(*this) + m_indexBytes + m_entries.size() * sizeof(BundleEntryInfo);
    if (m_bytes) {
        size += m_bytes->size();
    }
    return size;
}

} // namespace engine
