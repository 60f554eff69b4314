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

Result<std::vector<uint8_t>> ZipReader::Read(const ZipEntry& entry) const {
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
