/*
 * Builds a zip archive through libzip in two stages: entries are registered one by one, then a
 * commit writes them all. Both constructors open a libzip archive, on a path or on a memory
 * source, and keep a failure in m_state for later calls to return. Adds pass through CheckName
 * first, and file entries end in Finish, which sets their fixed metadata. m_archive is cleared by
 * committing, so a late add or a second commit is reported as already written.
 */
#include "engine/zip/zip_writer.h"

#include <cstdlib>
#include <cstring>

#include <fmt/format.h>
#include <zip.h>

#include "engine/files/file_util.h"
#include "engine/zip/zip_reader.h"

namespace engine {

namespace {

// Every entry carries 1980-01-01 00:00 as its DOS date and time, written as such rather than
// converted from a time_t, which would go through the local time zone and make archives differ
// between machines.
constexpr zip_uint16_t kEntryDosTime = 0;
// DOS dates hold the years since 1980 from bit 9, the month from bit 5 and the day below that: 0 +
// 32 + 1 = 33. Month and day count from 1, so a plain 0 would be no date.
constexpr zip_uint16_t kEntryDosDate = (0 << 9) | (1 << 5) | 1;
// Likewise one mode for every file entry: a file source would otherwise carry its own mode,
// which follows the umask of whoever checked the content out.
constexpr zip_uint32_t kEntryFileMode = 0100644;
// Deflate at its best level, named rather than left to libzip's default.
constexpr zip_uint32_t kDeflateLevel = 9;

// An archive with no entries: the end of central directory record alone. libzip would delete
// the archive instead of writing it.
constexpr uint8_t kEmptyArchive[22] = {0x50, 0x4b, 0x05, 0x06};

} // namespace

ZipWriter::ZipWriter(std::string path) : m_path(std::move(path)) {
    int code = 0;
    m_archive = zip_open(m_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!m_archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        m_state = Status::Failure(
            fmt::format("Failed to create archive '{}': {}", m_path, zip_error_strerror(&error)));
        zip_error_fini(&error);
    }
}

ZipWriter::ZipWriter(InMemory memory) : m_path(std::move(memory.name)) {
    zip_error_t error;
    zip_error_init(&error);
    m_memory = zip_source_buffer_create(nullptr, 0, 0, &error);
    // The archive takes a reference of its own; ours keeps the bytes readable after zip_close.
    if (m_memory) {
        zip_source_keep(m_memory);
        m_archive = zip_open_from_source(m_memory, ZIP_TRUNCATE, &error);
        if (!m_archive) {
            zip_source_free(m_memory); // the reference the archive did not take
        }
    }
    if (!m_archive) {
        m_state = Status::Failure(
            fmt::format("Failed to create archive '{}': {}", m_path, zip_error_strerror(&error)));
    }
    zip_error_fini(&error);
}

// An archive still open here was not written, and zip_discard drops its entries. Freeing m_memory
// gives back the writer's own reference, not the archive's.
ZipWriter::~ZipWriter() {
    if (m_archive) {
        zip_discard(m_archive);
    }
    if (m_memory) {
        zip_source_free(m_memory);
    }
}

// m_state is tested before m_archive because the handle is null both after a failed start and
// after a commit. Swapped, a writer that could not open its file would claim to be already
// written.
Status ZipWriter::CheckName(std::string_view name) const {
    if (!m_state) {
        return m_state;
    }
    if (!m_archive) {
        return Status::Failure(
            fmt::format("Failed to add '{}' to archive '{}': already written", name, m_path));
    }
    if (Status safe = CheckEntryName(name); !safe) {
        return Status::Failure(
            fmt::format("Failed to add '{}' to archive '{}': {}", name, m_path, safe.error()));
    }
    return Status::Success();
}

// Takes the index straight from zip_file_add: a negative one means that the add failed and its
// error text is still in the archive. No other libzip call on the archive should come in between,
// or that text could be replaced.
Status ZipWriter::Finish(int64_t index, std::string_view name, ZipMethod method) {
    if (index < 0) {
        return Status::Failure(fmt::format("Failed to add '{}' to archive '{}': {}", name, m_path,
                                           zip_strerror(m_archive)));
    }
    auto at = static_cast<zip_uint64_t>(index);
    bool stored = method == ZipMethod::Stored;
    // With ZIP_OPSYS_UNIX the high 16 bits of the external attributes hold the Unix mode, hence
    // the shift: 0100644 is 0x81A4 and becomes 0x81A40000.
    if (zip_set_file_compression(m_archive, at, stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 stored ? 0 : kDeflateLevel) != 0 ||
        zip_file_set_dostime(m_archive, at, kEntryDosTime, kEntryDosDate, 0) != 0 ||
        zip_file_set_external_attributes(m_archive, at, 0, ZIP_OPSYS_UNIX, kEntryFileMode << 16) !=
            0) {
        return Status::Failure(fmt::format("Failed to add '{}' to archive '{}': {}", name, m_path,
                                           zip_strerror(m_archive)));
    }
    return Status::Success();
}

Status ZipWriter::AddBytes(std::string_view name, std::span<const uint8_t> bytes,
                           ZipMethod method) {
    if (Status checked = CheckName(name); !checked) {
        return checked;
    }
    // libzip reads the data on Commit: hand it a copy that it frees itself.
    void* copy = nullptr;
    // Empty input skips malloc, whose null result for size 0 could pass for running out of memory.
    // copy then stays null and libzip gets a source of length 0.
    if (!bytes.empty()) {
        copy = std::malloc(bytes.size());
        if (!copy) {
            return Status::Failure(
                fmt::format("Failed to add '{}' to archive '{}': out of memory", name, m_path));
        }
        std::memcpy(copy, bytes.data(), bytes.size());
    }
    // The last argument tells libzip to release the buffer with free, which is why it comes from
    // malloc and not from new.
    zip_source_t* source = zip_source_buffer(m_archive, copy, bytes.size(), copy ? 1 : 0);
    if (!source) {
        std::free(copy);
        return Status::Failure(fmt::format("Failed to add '{}' to archive '{}': {}", name, m_path,
                                           zip_strerror(m_archive)));
    }
    // name is a view and may lack a terminating null, so a std::string supplies one. Without
    // ZIP_FL_OVERWRITE libzip refuses a name already in the archive.
    zip_int64_t index =
        zip_file_add(m_archive, std::string(name).c_str(), source, ZIP_FL_ENC_UTF_8);
    // The archive takes the source over only when the add succeeds. Freeing the source also frees
    // copy, which must not be freed a second time.
    if (index < 0) {
        zip_source_free(source);
    }
    return Finish(index, name, method);
}

Status ZipWriter::AddBytes(std::string_view name, std::string_view bytes, ZipMethod method) {
    return AddBytes(
        name,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
        method);
}

Status ZipWriter::AddFile(std::string_view name, const std::string& sourcePath, ZipMethod method) {
    if (Status checked = CheckName(name); !checked) {
        return checked;
    }
    // Offset 0 and length -1 take the whole file, which has to stay in place until the commit.
    zip_source_t* source = zip_source_file(m_archive, sourcePath.c_str(), 0, -1);
    if (!source) {
        return Status::Failure(fmt::format("Failed to add '{}' to archive '{}' from '{}': {}", name,
                                           m_path, sourcePath, zip_strerror(m_archive)));
    }
    zip_int64_t index =
        zip_file_add(m_archive, std::string(name).c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
    }
    return Finish(index, name, method);
}

Status ZipWriter::AddDirectory(std::string_view name) {
    std::string folder(name);
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    // The name is checked with its slash on, the form in which it is stored: "data" is checked as
    // "data/" and handed to zip_dir_add as "data".
    if (Status checked = CheckName(folder); !checked) {
        return checked;
    }
    // zip_dir_add wants the name without its trailing "/" and adds it back.
    std::string bare = folder.substr(0, folder.size() - 1);
    zip_int64_t index = zip_dir_add(m_archive, bare.c_str(), ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        return Status::Failure(fmt::format("Failed to add '{}' to archive '{}': {}", folder, m_path,
                                           zip_strerror(m_archive)));
    }
    // Folders do not go through Finish, whose regular-file mode would not fit them, so the fixed
    // time is set here.
    if (zip_file_set_dostime(m_archive, static_cast<zip_uint64_t>(index), kEntryDosTime,
                             kEntryDosDate, 0) != 0) {
        return Status::Failure(fmt::format("Failed to add '{}' to archive '{}': {}", folder, m_path,
                                           zip_strerror(m_archive)));
    }
    return Status::Success();
}

Status ZipWriter::Close() {
    if (!m_state) {
        return m_state;
    }
    if (!m_archive) {
        return Status::Failure(
            fmt::format("Failed to write archive '{}': already written", m_path));
    }
    if (zip_close(m_archive) != 0) {
        // zip_close leaves the archive open when it fails. The error text must be taken before
        // zip_discard frees the handle it comes from.
        Status failed = Status::Failure(
            fmt::format("Failed to write archive '{}': {}", m_path, zip_strerror(m_archive)));
        zip_discard(m_archive);
        m_archive = nullptr;
        return failed;
    }
    m_archive = nullptr;
    return Status::Success();
}

Status ZipWriter::Commit() {
    if (m_memory) {
        return Status::Failure(fmt::format("Failed to write archive '{}': it has no path", m_path));
    }
    // A null handle, from a failed start or an earlier commit, falls through to Close, which tells
    // the two apart.
    if (m_archive && zip_get_num_entries(m_archive, 0) == 0) {
        zip_discard(m_archive);
        m_archive = nullptr;
        return WriteFileAtomic(m_path, std::span<const uint8_t>(kEmptyArchive));
    }
    return Close();
}

Result<std::vector<uint8_t>> ZipWriter::CommitToBytes() {
    // Comes before the m_memory test because m_memory is also null when creating the source
    // failed, and the real cause would be lost.
    if (!m_state) {
        return m_state;
    }
    if (!m_memory) {
        return Status::Failure(
            fmt::format("Failed to build archive '{}' in memory: it is written to a file", m_path));
    }
    if (m_archive && zip_get_num_entries(m_archive, 0) == 0) {
        zip_discard(m_archive);
        m_archive = nullptr;
        return std::vector<uint8_t>(std::begin(kEmptyArchive), std::end(kEmptyArchive));
    }
    if (Status closed = Close(); !closed) {
        return closed;
    }
    auto fail = [this](std::string_view why) {
        return Status::Failure(fmt::format("Failed to write archive '{}': {}", m_path, why));
    };
    // Close has put the archive into m_memory, which outlives the handle through the reference
    // kept by the constructor.
    if (zip_source_open(m_memory) != 0) {
        return fail(zip_error_strerror(zip_source_error(m_memory)));
    }
    std::vector<uint8_t> bytes;
    zip_source_seek(m_memory, 0, SEEK_END);
    zip_int64_t size = zip_source_tell(m_memory);
    zip_source_seek(m_memory, 0, SEEK_SET);
    if (size > 0) {
        bytes.resize(static_cast<size_t>(size));
        if (zip_source_read(m_memory, bytes.data(), bytes.size()) != size) {
            zip_source_close(m_memory);
            return fail("short read of the built archive");
        }
    }
    zip_source_close(m_memory);
    return bytes;
}

} // namespace engine
