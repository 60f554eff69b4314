/*
 * Builds a zip archive in memory with libzip and returns its bytes or saves them to a path.
 * WriteZip calls ZipBytes first and touches the disk only once the whole archive exists, so a
 * failed build leaves an earlier file at that path alone. ZipBytes uses one memory source twice:
 * the archive handle writes into it on close, then it is reopened and read back.
 */
#include "tools/pack/zip_writer.h"

#include <memory>

#include <zip.h>

#include "engine/files/file_util.h"

namespace tools {

namespace {

// 1980-01-01 00:00:00, the earliest time the format has.
constexpr uint16_t kDosTime = 0;
// The DOS date holds the years since 1980 from bit 9, the month from bit 5 and the day below.
// Month and day count from 1, so the value is 0x21, not 0.
constexpr uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr uint32_t kRegularFileMode = 0100644;

struct SourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};

} // namespace

std::optional<std::vector<uint8_t>> ZipBytes(const std::vector<ZipEntryData>& entries,
                                             std::string* error) {
    auto fail = [&](std::string reason) -> std::optional<std::vector<uint8_t>> {
        if (error) {
            *error = std::move(reason);
        }
        return std::nullopt;
    };
    zip_error_t zipError;
    zip_error_init(&zipError);
    // The archive is built in a memory source that outlives the archive handle.
    std::unique_ptr<zip_source_t, SourceFree> memory(
        zip_source_buffer_create(nullptr, 0, 0, &zipError));
    if (!memory) {
        std::string reason = zip_error_strerror(&zipError);
        zip_error_fini(&zipError);
        return fail(reason);
    }
    // A successful open hands one reference to the archive, which zip_close or zip_discard drops.
    // Without this second one the buffer would be gone before its bytes are read back.
    zip_source_keep(memory.get());
    zip_t* archive = zip_open_from_source(memory.get(), ZIP_TRUNCATE, &zipError);
    if (!archive) {
        std::string reason = zip_error_strerror(&zipError);
        zip_error_fini(&zipError);
        zip_source_free(memory.get()); // drop the extra reference taken for the archive
        return fail(reason);
    }
    zip_error_fini(&zipError);
    // The message is copied before zip_discard, because the text from zip_strerror belongs to the
    // archive.
    auto abandon = [&](const std::string& what) {
        std::string reason = what + ": " + zip_strerror(archive);
        zip_discard(archive);
        return fail(reason);
    };
    for (const auto& entry : entries) {
        // libzip reads the buffer when it closes the archive; the entries outlive that.
        zip_source_t* source =
            zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
        if (!source) {
            return abandon(entry.name);
        }
        // With ZIP_FL_OVERWRITE a repeated name replaces the earlier entry instead of failing.
        zip_int64_t index =
            zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        // Only a successful zip_file_add takes over the source, so here it must be freed by hand.
        if (index < 0) {
            zip_source_free(source);
            return abandon(entry.name);
        }
        auto at = static_cast<zip_uint64_t>(index);
        // The Unix mode sits in the upper 16 bits of the external attributes: 0100644 shifted
        // gives 0x81A40000.
        if (zip_set_file_compression(archive, at, entry.store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                     entry.store ? 0 : 9) != 0 ||
            zip_file_set_dostime(archive, at, kDosTime, kDosDate, 0) != 0 ||
            zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX,
                                             kRegularFileMode << 16) != 0) {
            return abandon(entry.name);
        }
    }
    // Closing compresses and writes the entries. On failure the handle stays open for abandon to
    // discard; on success it is freed, so later errors go through fail.
    if (zip_close(archive) != 0) {
        return abandon("close");
    }
    std::vector<uint8_t> bytes;
    if (zip_source_open(memory.get()) != 0) {
        return fail(zip_error_strerror(zip_source_error(memory.get())));
    }
    zip_source_seek(memory.get(), 0, SEEK_END);
    zip_int64_t size = zip_source_tell(memory.get());
    zip_source_seek(memory.get(), 0, SEEK_SET);
    if (size > 0) {
        bytes.resize(static_cast<size_t>(size));
        if (zip_source_read(memory.get(), bytes.data(), bytes.size()) != size) {
            zip_source_close(memory.get());
            return fail("short read of the built archive");
        }
    }
    zip_source_close(memory.get());
    return bytes;
}

engine::Status WriteZip(const std::string& path, const std::vector<ZipEntryData>& entries) {
    std::string error;
    auto bytes = ZipBytes(entries, &error);
    if (!bytes) {
        return engine::Status::Failure("Failed to write archive '" + path + "': " + error + ".");
    }
    // A bare file name goes to the current folder, which needs no creating.
    if (std::string parent = engine::ParentPath(path); !parent.empty()) {
        if (auto made = engine::CreateDirectories(parent); !made) {
            return made;
        }
    }
    return engine::WriteFileAtomic(path, *bytes, engine::Durability::Fast);
}

} // namespace tools
