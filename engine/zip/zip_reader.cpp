#include "engine/zip/zip_reader.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>
#include <sys/stat.h>
#include <zip.h>

namespace engine {

namespace {

constexpr size_t kExtractChunk = 256 * 1024;

std::string LibzipError(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

bool IsInside(const std::string& path, const std::string& root) {
    if (path.size() < root.size() || path.compare(0, root.size(), root) != 0) {
        return false;
    }
    return path.size() == root.size() || root == "/" || path[root.size()] == '/';
}

std::optional<std::string> RealPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) {
        return std::nullopt;
    }
    std::string result(resolved);
    std::free(resolved);
    return result;
}

// Free space an extraction leaves untouched beyond the declared sizes: folders, the last block of
// every file, the file system's own records.
uint64_t RoomMargin(uint64_t declared, size_t entries) {
    return (1u << 20) + declared / 32 + static_cast<uint64_t>(entries) * 4096;
}

// A read-only, seekable libzip source over one stored entry of another archive.
struct InnerSource {
    zip_t* outer = nullptr;
    zip_uint64_t index = 0;
    zip_uint64_t size = 0;
    zip_file_t* file = nullptr;
    zip_uint64_t offset = 0;
    zip_error_t error{};
};

zip_int64_t InnerCallback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* source = static_cast<InnerSource*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        if (!source->file) {
            source->file = zip_fopen_index(source->outer, source->index, 0);
            if (!source->file) {
                zip_error_set(&source->error, ZIP_ER_OPEN, 0);
                return -1;
            }
        } else if (zip_fseek(source->file, 0, SEEK_SET) != 0) {
            zip_error_set(&source->error, ZIP_ER_SEEK, 0);
            return -1;
        }
        source->offset = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        zip_int64_t got = zip_fread(source->file, data, length);
        if (got < 0) {
            zip_error_set(&source->error, ZIP_ER_READ, 0);
            return -1;
        }
        source->offset += static_cast<zip_uint64_t>(got);
        return got;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        stat->size = source->size;
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_FREE:
        if (source->file) {
            zip_fclose(source->file);
        }
        zip_error_fini(&source->error);
        delete source;
        return 0;
    case ZIP_SOURCE_SEEK: {
        zip_int64_t target = zip_source_seek_compute_offset(source->offset, source->size, data,
                                                            length, &source->error);
        if (target < 0) {
            return -1;
        }
        if (zip_fseek(source->file, target, SEEK_SET) != 0) {
            zip_error_set(&source->error, ZIP_ER_SEEK, 0);
            return -1;
        }
        source->offset = static_cast<zip_uint64_t>(target);
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(source->offset);
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
            ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
    default:
        zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace

Status CheckEntryName(std::string_view name) {
    auto refuse = [](const char* why) { return Status::Failure(why); };
    if (name.empty()) {
        return refuse("the name is empty");
    }
    if (IsSeparator(name.front()) ||
        (name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))) {
        return refuse("the name is rooted");
    }
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !IsSeparator(name[end])) {
            ++end;
        }
        if (name.substr(start, end - start) == "..") {
            return refuse("the name has a '..' segment");
        }
        start = end + 1;
    }
    return Status::Success();
}

// ---------------------------------------------------------------------------------------------

ZipEntryStream::ZipEntryStream(zip_file* file, std::string description)
    : m_file(file), m_description(std::move(description)) {}

ZipEntryStream::~ZipEntryStream() {
    zip_fclose(m_file);
}

Result<size_t> ZipEntryStream::Read(void* buffer, size_t size) {
    zip_int64_t got = zip_fread(m_file, buffer, size);
    if (got < 0) {
        return Status::Failure(
            fmt::format("Failed to read {}: {}", m_description, zip_file_strerror(m_file)));
    }
    return static_cast<size_t>(got);
}

// ---------------------------------------------------------------------------------------------

ZipReader::ZipReader(std::string source, std::vector<uint8_t> bytes)
    : m_source(std::move(source)), m_bytes(std::move(bytes)) {}

ZipReader::~ZipReader() {
    // An inner archive's source reads through m_outer, which goes after it.
    if (m_archive) {
        zip_discard(m_archive);
    }
}

Result<std::unique_ptr<ZipReader>> ZipReader::Open(const std::string& path) {
    std::unique_ptr<ZipReader> reader(new ZipReader(path, {}));
    int code = 0;
    reader->m_archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!reader->m_archive) {
        std::string reason = code == ZIP_ER_OPEN || code == ZIP_ER_READ
                                 ? fmt::format("{}: {}", LibzipError(code), std::strerror(errno))
                                 : LibzipError(code);
        if (code == ZIP_ER_NOENT) {
            reason = std::strerror(ENOENT);
        }
        return Status::Failure(fmt::format("Failed to open archive '{}': {}", path, reason));
    }
    if (Status loaded = reader->Load(); !loaded) {
        return loaded;
    }
    return reader;
}

Result<std::unique_ptr<ZipReader>> ZipReader::OpenBytes(std::vector<uint8_t> bytes) {
    std::unique_ptr<ZipReader> reader(new ZipReader("(memory)", std::move(bytes)));
    auto fail = [&](const std::string& reason) {
        return Status::Failure(
            fmt::format("Failed to open archive '{}': {}", reader->m_source, reason));
    };
    // libzip takes an empty buffer for an empty archive, where an empty file is refused; an
    // archive always has its end record, so no bytes is a truncated or missing archive.
    if (reader->m_bytes.empty()) {
        return fail(LibzipError(ZIP_ER_NOZIP));
    }
    zip_error_t zipError;
    zip_error_init(&zipError);
    zip_source_t* source =
        zip_source_buffer_create(reader->m_bytes.data(), reader->m_bytes.size(), 0, &zipError);
    if (!source) {
        std::string reason = zip_error_strerror(&zipError);
        zip_error_fini(&zipError);
        return fail(reason);
    }
    reader->m_archive = zip_open_from_source(source, ZIP_RDONLY, &zipError);
    if (!reader->m_archive) {
        std::string reason = zip_error_strerror(&zipError);
        zip_error_fini(&zipError);
        zip_source_free(source);
        return fail(reason);
    }
    zip_error_fini(&zipError);
    if (Status loaded = reader->Load(); !loaded) {
        return loaded;
    }
    return reader;
}

Result<std::unique_ptr<ZipReader>> ZipReader::OpenStoredInner(const std::string& outerPath,
                                                              std::string_view name) {
    auto outer = Open(outerPath);
    if (!outer) {
        return outer.status();
    }
    const std::string source = fmt::format("{}!/{}", outerPath, name);
    auto fail = [&](const std::string& reason) {
        return Status::Failure(fmt::format("Failed to open archive '{}': {}", source, reason));
    };
    const ZipEntry* entry = (*outer)->Find(name);
    if (!entry) {
        return fail("no such entry");
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index((*outer)->m_archive, entry->index, 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_COMP_METHOD) || stat.comp_method != ZIP_CM_STORE) {
        return fail("the entry is not stored uncompressed");
    }
    if (entry->size == 0) {
        return fail(LibzipError(ZIP_ER_NOZIP));
    }
    auto* state = new InnerSource;
    state->outer = (*outer)->m_archive;
    state->index = entry->index;
    state->size = entry->size;
    zip_error_init(&state->error);
    zip_error_t zipError;
    zip_error_init(&zipError);
    zip_source_t* zipSource = zip_source_function_create(InnerCallback, state, &zipError);
    if (!zipSource) {
        zip_error_fini(&state->error);
        delete state;
        std::string reason = zip_error_strerror(&zipError);
        zip_error_fini(&zipError);
        return fail(reason);
    }
    std::unique_ptr<ZipReader> reader(new ZipReader(source, {}));
    reader->m_outer = *std::move(outer);
    reader->m_archive = zip_open_from_source(zipSource, ZIP_RDONLY, &zipError);
    if (!reader->m_archive) {
        std::string reason = zip_error_strerror(&zipError);
        zip_error_fini(&zipError);
        zip_source_free(zipSource);
        return fail(reason);
    }
    zip_error_fini(&zipError);
    if (Status loaded = reader->Load(); !loaded) {
        return loaded;
    }
    return reader;
}

Status ZipReader::Load() {
    zip_int64_t count = zip_get_num_entries(m_archive, 0);
    m_entries.reserve(static_cast<size_t>(std::max<zip_int64_t>(count, 0)));
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(m_archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0) {
            return Status::Failure(fmt::format("Failed to read entry {} of archive '{}': {}", i,
                                               m_source, zip_strerror(m_archive)));
        }
        ZipEntry entry;
        entry.index = static_cast<uint64_t>(i);
        entry.name = (stat.valid & ZIP_STAT_NAME) && stat.name ? stat.name : "";
        entry.size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
        entry.compressedSize = (stat.valid & ZIP_STAT_COMP_SIZE) ? stat.comp_size : 0;
        entry.crc = (stat.valid & ZIP_STAT_CRC) ? stat.crc : 0;
        entry.isDirectory = !entry.name.empty() && entry.name.back() == '/';
        m_entries.push_back(std::move(entry));
    }
    return Status::Success();
}

const ZipEntry* ZipReader::Find(std::string_view name) const {
    auto found = std::find_if(m_entries.begin(), m_entries.end(),
                              [&](const ZipEntry& entry) { return entry.name == name; });
    return found == m_entries.end() ? nullptr : &*found;
}

Result<std::unique_ptr<ZipEntryStream>> ZipReader::OpenEntry(const ZipEntry& entry) const {
    zip_file_t* file = zip_fopen_index(m_archive, entry.index, 0);
    if (!file) {
        return Status::Failure(fmt::format("Failed to read '{}' in archive '{}': {}", entry.name,
                                           m_source, zip_strerror(m_archive)));
    }
    return std::unique_ptr<ZipEntryStream>(
        new ZipEntryStream(file, fmt::format("'{}' in archive '{}'", entry.name, m_source)));
}

Status ZipReader::ReadChunks(const ZipEntry& entry,
                             const std::function<Status(std::span<const uint8_t>)>& sink,
                             size_t chunkSize) const {
    Result<std::unique_ptr<ZipEntryStream>> stream = OpenEntry(entry);
    if (!stream) {
        return stream.status();
    }
    std::vector<uint8_t> buffer(std::max<size_t>(chunkSize, 1));
    uint64_t total = 0;
    for (;;) {
        Result<size_t> got = (*stream)->Read(buffer.data(), buffer.size());
        if (!got) {
            return got.status();
        }
        if (*got == 0) {
            break;
        }
        total += *got;
        if (total > entry.size) {
            return Status::Failure(fmt::format(
                "Failed to read '{}' in archive '{}': it inflates past its declared size of {} "
                "bytes",
                entry.name, m_source, entry.size));
        }
        if (Status sunk = sink(std::span<const uint8_t>(buffer.data(), *got)); !sunk) {
            return sunk;
        }
    }
    if (total != entry.size) {
        return Status::Failure(fmt::format("Failed to read '{}' in archive '{}': {} bytes instead "
                                           "of {}",
                                           entry.name, m_source, total, entry.size));
    }
    return Status::Success();
}

Result<std::vector<uint8_t>> ZipReader::Read(const ZipEntry& entry, uint64_t limit) const {
    if (entry.size > limit) {
        return Status::Failure(fmt::format("Failed to read '{}' in archive '{}': {} bytes, more "
                                           "than the {} allowed",
                                           entry.name, m_source, entry.size, limit));
    }
    std::vector<uint8_t> bytes;
    // The stored size is only a hint from the archive: cap what it may reserve up front.
    bytes.reserve(static_cast<size_t>(std::min<uint64_t>(entry.size, 64u << 20)));
    Status read = ReadChunks(entry, [&](std::span<const uint8_t> chunk) {
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        return Status::Success();
    });
    if (!read) {
        return read;
    }
    return bytes;
}

uint64_t ZipReader::DeclaredSize() const {
    uint64_t total = 0;
    for (const ZipEntry& entry : m_entries) {
        total = entry.size > UINT64_MAX - total ? UINT64_MAX : total + entry.size;
    }
    return total;
}

Status ZipReader::CheckRoom(const std::string& targetDir) const {
    std::string existing = targetDir;
    while (!existing.empty() && !IsDirectory(existing)) {
        existing = ParentPath(existing);
    }
    std::optional<uint64_t> free = FreeSpace(existing.empty() ? "." : existing);
    if (!free) {
        return Status::Success();
    }
    const uint64_t declared = DeclaredSize();
    const uint64_t margin = RoomMargin(declared, m_entries.size());
    const uint64_t needed = declared > UINT64_MAX - margin ? UINT64_MAX : declared + margin;
    if (needed > *free) {
        return Status::Failure(fmt::format("Failed to extract archive '{}' into '{}': it needs "
                                           "{} bytes and {} are free",
                                           m_source, targetDir, needed, *free));
    }
    return Status::Success();
}

Status ZipReader::CheckIntegrity() const {
    for (const ZipEntry& entry : m_entries) {
        if (entry.isDirectory) {
            continue;
        }
        Status read = ReadChunks(
            entry, [](std::span<const uint8_t>) { return Status::Success(); }, kExtractChunk);
        if (!read) {
            return read;
        }
    }
    return Status::Success();
}

Status ZipReader::ExtractEntry(const ZipEntry& entry, const std::string& targetDir,
                               Durability durability) const {
    if (Status created = CreateDirectories(targetDir); !created) {
        return created;
    }
    std::optional<std::string> canonical = RealPath(targetDir);
    if (!canonical) {
        return Status::Failure(
            fmt::format("Failed to open folder '{}': {}", targetDir, std::strerror(errno)));
    }
    return ExtractInto(entry, targetDir, *canonical, durability);
}

Status ZipReader::ExtractAll(const std::string& targetDir, Durability durability) const {
    if (Status room = CheckRoom(targetDir); !room) {
        return room;
    }
    if (Status created = CreateDirectories(targetDir); !created) {
        return created;
    }
    std::optional<std::string> canonical = RealPath(targetDir);
    if (!canonical) {
        return Status::Failure(
            fmt::format("Failed to open folder '{}': {}", targetDir, std::strerror(errno)));
    }
    for (const ZipEntry& entry : m_entries) {
        if (Status extracted = ExtractInto(entry, targetDir, *canonical, durability); !extracted) {
            return extracted;
        }
    }
    return Status::Success();
}

Status ZipReader::ExtractInto(const ZipEntry& entry, const std::string& targetDir,
                              const std::string& canonicalTarget, Durability durability) const {
    if (entry.name.empty()) {
        return Status::Success();
    }
    auto refuse = [&](std::string_view reason) {
        return Status::Failure(fmt::format("Failed to extract '{}' from archive '{}': {}",
                                           entry.name, m_source, reason));
    };
    if (Status safe = CheckEntryName(entry.name); !safe) {
        return refuse(safe.error());
    }

    // Walk the folders one by one: one that exists must be a folder that stays inside the
    // target (a link planted there must not carry the write elsewhere); a missing one is made.
    std::string_view name = entry.name;
    if (entry.isDirectory) {
        name.remove_suffix(1);
    }
    size_t fileStart = entry.isDirectory ? name.size() : name.rfind('/') + 1; // npos + 1 == 0
    std::string path = targetDir;
    size_t start = 0;
    while (start < fileStart) {
        size_t end = std::min(name.find('/', start), fileStart);
        std::string_view part = name.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") {
            continue;
        }
        path = JoinPath(path, part);
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            if (errno != ENOENT) {
                return refuse(fmt::format("'{}': {}", path, std::strerror(errno)));
            }
            if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
                return refuse(
                    fmt::format("cannot create folder '{}': {}", path, std::strerror(errno)));
            }
            if (::lstat(path.c_str(), &info) != 0) {
                return refuse(fmt::format("'{}': {}", path, std::strerror(errno)));
            }
        }
        if (S_ISLNK(info.st_mode)) {
            std::optional<std::string> resolved = RealPath(path);
            if (!resolved || !IsInside(*resolved, canonicalTarget)) {
                return refuse("the path resolves outside the target folder");
            }
            if (::stat(path.c_str(), &info) != 0) {
                return refuse(fmt::format("'{}': {}", path, std::strerror(errno)));
            }
        }
        if (!S_ISDIR(info.st_mode)) {
            return refuse(fmt::format("'{}' is not a folder", path));
        }
    }
    if (entry.isDirectory) {
        return Status::Success();
    }

    path = JoinPath(path, name.substr(fileStart));
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return refuse(fmt::format("'{}' is a folder", path));
    }
    // The rename replaces whatever is at the path, a link included, without following it.
    AtomicFileWriter writer(path, durability);
    if (!writer.State()) {
        return refuse(writer.State().error());
    }
    Status read = ReadChunks(
        entry, [&](std::span<const uint8_t> chunk) { return writer.Write(chunk); }, kExtractChunk);
    if (!read) {
        return read;
    }
    if (Status committed = writer.Commit(); !committed) {
        return refuse(committed.error());
    }
    return Status::Success();
}

} // namespace engine
