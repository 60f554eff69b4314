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
constexpr zip_uint16_t kEntryDosDate = (0 << 9) | (1 << 5) | 1;
// Likewise one mode for every file entry: a file source would otherwise carry its own mode,
// which follows the umask of whoever checked the content out.
constexpr zip_uint32_t kEntryFileMode = 0100644;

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

ZipWriter::~ZipWriter() {
    if (m_archive) {
        zip_discard(m_archive);
    }
}

Status ZipWriter::CheckName(std::string_view name) const {
    if (!m_state) {
        return m_state;
    }
    if (!m_archive) {
        return Status::Failure(
            fmt::format("Failed to add '{}' to archive '{}': already written", name, m_path));
    }
    std::string reason;
    if (!IsSafeEntryName(name, &reason)) {
        return Status::Failure(
            fmt::format("Failed to add '{}' to archive '{}': {}", name, m_path, reason));
    }
    return Status::Success();
}

Status ZipWriter::Finish(int64_t index, std::string_view name, ZipMethod method) {
    if (index < 0) {
        return Status::Failure(fmt::format("Failed to add '{}' to archive '{}': {}", name, m_path,
                                           zip_strerror(m_archive)));
    }
    auto at = static_cast<zip_uint64_t>(index);
    zip_int32_t compression = method == ZipMethod::Stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    if (zip_set_file_compression(m_archive, at, compression, 0) != 0 ||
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
    if (!bytes.empty()) {
        copy = std::malloc(bytes.size());
        if (!copy) {
            return Status::Failure(
                fmt::format("Failed to add '{}' to archive '{}': out of memory", name, m_path));
        }
        std::memcpy(copy, bytes.data(), bytes.size());
    }
    zip_source_t* source = zip_source_buffer(m_archive, copy, bytes.size(), copy ? 1 : 0);
    if (!source) {
        std::free(copy);
        return Status::Failure(fmt::format("Failed to add '{}' to archive '{}': {}", name, m_path,
                                           zip_strerror(m_archive)));
    }
    zip_int64_t index =
        zip_file_add(m_archive, std::string(name).c_str(), source, ZIP_FL_ENC_UTF_8);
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
    if (zip_file_set_dostime(m_archive, static_cast<zip_uint64_t>(index), kEntryDosTime,
                             kEntryDosDate, 0) != 0) {
        return Status::Failure(fmt::format("Failed to add '{}' to archive '{}': {}", folder, m_path,
                                           zip_strerror(m_archive)));
    }
    return Status::Success();
}

Status ZipWriter::Commit() {
    if (!m_state) {
        return m_state;
    }
    if (!m_archive) {
        return Status::Failure(
            fmt::format("Failed to write archive '{}': already written", m_path));
    }
    // An archive with no entries would be deleted by libzip instead of written.
    if (zip_get_num_entries(m_archive, 0) == 0) {
        zip_discard(m_archive);
        m_archive = nullptr;
        static constexpr uint8_t kEmpty[22] = {0x50, 0x4b, 0x05, 0x06};
        return WriteFileAtomic(m_path, std::span<const uint8_t>(kEmpty, sizeof kEmpty));
    }
    if (zip_close(m_archive) != 0) {
        Status failed = Status::Failure(
            fmt::format("Failed to write archive '{}': {}", m_path, zip_strerror(m_archive)));
        zip_discard(m_archive);
        m_archive = nullptr;
        return failed;
    }
    m_archive = nullptr;
    return Status::Success();
}

} // namespace engine
