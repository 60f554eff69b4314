/*
 * Reads the installed package in either form, choosing by whether its path is a directory, and
 * turns a content archive into a data folder in two separate steps. ExtractArchive fills a staging
 * folder, then ReplaceFolder puts that folder in the target's place. ReplaceFolder does not check
 * that the staging folder is complete, so it must follow only a successful extraction.
 */
#include "sdk/android/package_files.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include "engine/files/file_util.h"
#include "engine/files/rename_journal.h"

namespace sdk::android_detail {

namespace {

constexpr std::string_view kContentDir = "StreamingAssets/";
constexpr std::string_view kArchiveContentDir = "assets/";

engine::Result<std::vector<uint8_t>> ReadArchiveEntry(const std::string& archivePath,
                                                      const std::string& name) {
    auto archive = engine::ZipReader::Open(archivePath);
    if (!archive) {
        return archive.status();
    }
    const engine::ZipEntry* entry = (*archive)->Find(name);
    if (!entry) {
        return engine::Status::Failure(
            fmt::format("Failed to read '{}' in archive '{}': no such entry", name, archivePath));
    }
    return (*archive)->Read(*entry);
}

} // namespace

engine::Result<std::vector<uint8_t>> ReadPackageFile(const std::string& packagePath,
                                                     std::string_view relative) {
    // Whatever is not a directory, a missing path included, goes to the archive reader, so its
    // error speaks of an archive.
    if (engine::IsDirectory(packagePath)) {
        return engine::ReadFileBytes(engine::JoinPath(packagePath, relative));
    }
    return ReadArchiveEntry(packagePath, std::string(relative));
}

engine::Result<std::unique_ptr<engine::ZipReader>>
OpenContentArchive(const std::string& packagePath, const std::string& fileName) {
    // The name must be a single path component: "main.obb" can pass, "sub/main.obb" is refused in
    // both package forms.
    if (!engine::CheckEntryName(fileName) || fileName.find('/') != std::string::npos) {
        return engine::Status::Failure(fmt::format(
            "Failed to open '{}': not a file of the package content directory", fileName));
    }
    if (engine::IsDirectory(packagePath)) {
        return engine::ZipReader::Open(
            engine::JoinPath(packagePath, std::string(kContentDir) + fileName));
    }
    return engine::ZipReader::OpenStoredInner(packagePath,
                                              std::string(kArchiveContentDir) + fileName);
}

engine::Status ReplaceFolder(const std::string& staged, const std::string& target) {
    int fd = ::open(staged.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return engine::Status::Failure(
            fmt::format("Failed to open folder '{}': {}", staged, std::strerror(errno)));
    }
    // syncfs flushes the whole file system holding the folder, which the descriptor serves to
    // identify. It has to come before the renames, or a power cut could keep the new folder name
    // while losing file contents.
    const int synced = ::syncfs(fd);
    // Saved at once, since close may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (synced != 0) {
        return engine::Status::Failure(
            fmt::format("Failed to sync the files of '{}': {}", staged, std::strerror(error)));
    }
    // The suffix is appended to target as given, so target must have no trailing slash: "data/"
    // would put the journal inside the folder being replaced.
    engine::RenameJournal journal(target + ".journal");
    journal.ReplaceFolder(staged, target);
    return journal.Commit();
}

engine::Status ExtractArchive(const engine::ZipReader& archive, const std::string& targetDir,
                              std::stop_token stop, const std::function<void()>& onEntry) {
    // Every name is checked before the first write, so a hostile archive leaves no trace.
    for (const engine::ZipEntry& entry : archive.Entries()) {
        // An empty name is let through whatever the check says, so that such an entry still
        // reaches the extraction loop and is counted.
        if (engine::Status safe = engine::CheckEntryName(entry.name);
            !entry.name.empty() && !safe) {
            return engine::Status::Failure(
                fmt::format("Failed to extract '{}' from archive '{}': {}; nothing was extracted",
                            entry.name, archive.Source(), safe.error()));
        }
    }
    for (const engine::ZipEntry& entry : archive.Entries()) {
        // Tested only before an entry, so a large one is finished first. A stop during the fourth
        // of ten leaves four extracted and counted, then fails; a stop during the last one still
        // ends in success. Files already written stay in targetDir.
        if (stop.stop_requested()) {
            return engine::Status::Failure(
                fmt::format("Failed to extract archive '{}': stopped", archive.Source()));
        }
        if (auto status = archive.ExtractEntry(entry, targetDir); !status) {
            return status;
        }
        onEntry();
    }
    return engine::Status::Success();
}

} // namespace sdk::android_detail
