/*
 * Reads zip archives through libzip, either from a file on disk or from bytes in memory. ReadEntry
 * is the shared core: it streams one entry in chunks to a sink, and the callers differ in what
 * their sink does, which is to collect the bytes, drop them or write them to a file. Libzip
 * handles sit in owning pointers, so early returns close them. Failures travel as text through an
 * error string and are wrapped with the archive or entry name at the outer functions.
 */
#include "sdk/android/content_archive.h"

#include <array>
#include <memory>

#include <fmt/format.h>
#include <zip.h>

#include "engine/files/file_util.h"

namespace sdk::android_detail {

namespace {

// ReadEntry keeps one buffer of this size on the stack, so streaming needs 64 KiB however large
// the entry is.
constexpr size_t kChunkSize = 64 * 1024;

struct ArchiveCloser {
    // zip_discard closes without trying to write anything back, which fits archives that are only
    // read.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveCloser>;
using EntryPtr = std::unique_ptr<zip_file_t, EntryCloser>;

std::string ZipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // The text is copied before zip_error_fini, which may free the storage it points into.
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// The bytes must outlive the archive: libzip reads them in place.
ArchivePtr OpenBytes(const std::vector<uint8_t>& bytes, std::string* error) {
    zip_error_t zipError;
    zip_error_init(&zipError);
    // The 0 tells libzip not to free the buffer, which still belongs to the caller's vector.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zipError);
    zip_t* archive = nullptr;
    if (source) {
        archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &zipError);
        if (!archive) {
            // libzip takes over the source only when the open succeeds; after a failure it is
            // still ours to free, and after a success freeing it here would be a double free.
            zip_source_free(source);
        }
    }
    if (!archive) {
        *error = zip_error_strerror(&zipError);
    }
    zip_error_fini(&zipError);
    return ArchivePtr(archive);
}

// Streams one entry to sink; libzip fails the last read of an entry whose CRC does not match.
template <typename Sink>
bool ReadEntry(zip_t* archive, zip_uint64_t index, std::string* error, Sink&& sink) {
    EntryPtr file(zip_fopen_index(archive, index, 0));
    if (!file) {
        *error = zip_strerror(archive);
        return false;
    }
    std::array<uint8_t, kChunkSize> buffer;
    for (;;) {
        // zip_fread gives a negative number on error, 0 at the end of the entry, and otherwise the
        // number of bytes read, which can be less than the buffer holds.
        zip_int64_t read = zip_fread(file.get(), buffer.data(), buffer.size());
        if (read < 0) {
            *error = zip_file_strerror(file.get());
            return false;
        }
        if (read == 0) {
            return true;
        }
        // The sink receives error as well, so when it gives up it can leave its own reason there
        // for the caller.
        if (!sink(buffer.data(), static_cast<size_t>(read), error)) {
            return false;
        }
    }
}

std::string EntryName(zip_t* archive, zip_uint64_t index) {
    const char* name = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
    // libzip returns null when it cannot give a name; that becomes an empty name, which
    // ExtractArchive counts but does not write.
    return name ? name : "";
}

} // namespace

std::optional<std::vector<uint8_t>> ReadPackageFile(const std::string& packagePath,
                                                    std::string_view relative, std::string* error) {
    // Stands in when the caller passed no error pointer, so that the paths below can set reason
    // without testing for null.
    std::string ignored;
    std::string& reason = error ? *error : ignored;
    if (engine::IsDirectory(packagePath)) {
        return engine::ReadFileBytes(engine::JoinPath(packagePath, relative), &reason);
    }

    std::string entryName(relative);
    constexpr std::string_view kContentDir = "StreamingAssets/";
    // "StreamingAssets/StreamingAssets.zip" becomes "assets/StreamingAssets.zip" in the archive,
    // while "package.json" has no such prefix and is looked up unchanged.
    if (relative.starts_with(kContentDir)) {
        entryName = "assets/" + std::string(relative.substr(kContentDir.size()));
    }
    int code = 0;
    ArchivePtr archive(zip_open(packagePath.c_str(), ZIP_RDONLY, &code));
    if (!archive) {
        reason = fmt::format("Failed to open '{}': {}.", packagePath, ZipErrorText(code));
        return std::nullopt;
    }
    // With flags 0 the full path must match, including case; a negative index means it was not
    // found.
    zip_int64_t index = zip_name_locate(archive.get(), entryName.c_str(), 0);
    if (index < 0) {
        reason =
            fmt::format("Failed to read '{}' from '{}': no such entry.", entryName, packagePath);
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    std::string readError;
    bool ok = ReadEntry(archive.get(), static_cast<zip_uint64_t>(index), &readError,
                        [&](const uint8_t* data, size_t size, std::string*) {
                            bytes.insert(bytes.end(), data, data + size);
                            return true;
                        });
    if (!ok) {
        reason =
            fmt::format("Failed to read '{}' from '{}': {}.", entryName, packagePath, readError);
        return std::nullopt;
    }
    return bytes;
}

bool IsSafeEntryName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') {
        return false;
    }
    if (name.size() >= 2 && name[1] == ':') {
        return false;
    }
    size_t start = 0;
    // Walks the segments between separators. "a/../b" gives "a" and then "..", which is refused;
    // "a..b" is a single segment and passes. A trailing separator, as in "a/", leaves start equal
    // to the length, where substr is still valid and yields an empty segment.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) {
            end = name.size();
        }
        if (name.substr(start, end - start) == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

engine::Status CheckArchive(const std::vector<uint8_t>& bytes, std::string_view what) {
    std::string error;
    ArchivePtr archive = OpenBytes(bytes, &error);
    if (!archive) {
        return engine::Status::Failure(fmt::format("Failed to check '{}': {}.", what, error));
    }
    zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        auto index = static_cast<zip_uint64_t>(i);
        // The sink throws the bytes away, because reading to the end is itself the check. The
        // first entry that fails ends the loop and is named in the result.
        bool ok = ReadEntry(archive.get(), index, &error,
                            [](const uint8_t*, size_t, std::string*) { return true; });
        if (!ok) {
            return engine::Status::Failure(fmt::format("Failed to check '{}': entry '{}': {}.",
                                                       what, EntryName(archive.get(), index),
                                                       error));
        }
    }
    return engine::Status::Success();
}

engine::Status ExtractArchive(const std::vector<uint8_t>& bytes, std::string_view what,
                              const std::string& targetDir, std::stop_token stop,
                              const std::function<void()>& onEntry) {
    std::string error;
    ArchivePtr archive = OpenBytes(bytes, &error);
    if (!archive) {
        return engine::Status::Failure(fmt::format("Failed to extract '{}': {}.", what, error));
    }
    auto count = static_cast<zip_uint64_t>(zip_get_num_entries(archive.get(), 0));

    // Every name is checked before the first write, so a hostile archive leaves no trace.
    std::vector<std::string> names;
    names.reserve(count);
    for (zip_uint64_t index = 0; index < count; ++index) {
        // Kept by entry index, so the second loop writes under exactly the names that were checked
        // here.
        names.push_back(EntryName(archive.get(), index));
        if (!names.back().empty() && !IsSafeEntryName(names.back())) {
            return engine::Status::Failure(
                fmt::format("Failed to extract '{}': entry '{}' lies outside the target folder.",
                            what, names.back()));
        }
    }

    for (zip_uint64_t index = 0; index < count; ++index) {
        // Tested once per entry, so an entry already being written is finished first. Files from
        // earlier entries stay in targetDir.
        if (stop.stop_requested()) {
            return engine::Status::Failure(fmt::format("Failed to extract '{}': stopped.", what));
        }
        const std::string& name = names[index];
        if (!name.empty()) {
            std::string path = engine::JoinPath(targetDir, name);
            // Zip marks a folder by a trailing slash in its name; such an entry has no bytes to
            // write.
            if (name.back() == '/') {
                if (auto status = engine::CreateDirectories(path); !status) {
                    return status;
                }
            } else {
                // An archive need not list a folder before the files in it, or at all, so the
                // parent is created for each file.
                if (auto status = engine::CreateDirectories(engine::ParentPath(path)); !status) {
                    return status;
                }
                engine::AtomicFileWriter writer(path, engine::Durability::Fast);
                if (!writer.State()) {
                    return writer.State();
                }
                bool ok = ReadEntry(archive.get(), index, &error,
                                    [&](const uint8_t* data, size_t size, std::string* reason) {
                                        // The writer's error text goes back through ReadEntry, so
                                        // a failed write is reported with its own reason.
                                        auto status = writer.Write(data, size);
                                        *reason = status.Error();
                                        return status.IsOk();
                                    });
                if (!ok) {
                    return engine::Status::Failure(
                        fmt::format("Failed to extract '{}' from '{}': {}.", name, what, error));
                }
                // Reached only after the whole entry was read and its CRC matched; an entry that
                // breaks off part way is never committed.
                if (auto status = writer.Commit(); !status) {
                    return status;
                }
            }
        }
        // A failing entry returns before this call, so the caller's count covers finished entries
        // only.
        onEntry();
    }
    return engine::Status::Success();
}

} // namespace sdk::android_detail
