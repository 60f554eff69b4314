#include "sdk/android/package_files.h"

#include <fmt/format.h>

#include "engine/files/file_util.h"

namespace sdk::android_detail {

namespace {

constexpr std::string_view kContentDir = "StreamingAssets/";
constexpr std::string_view kArchiveContentDir = "assets/";

std::optional<std::vector<uint8_t>> ReadArchiveEntry(const std::string& archivePath,
                                                     const std::string& name, std::string* error) {
    auto archive = engine::ZipReader::Open(archivePath, error);
    if (!archive) {
        return std::nullopt;
    }
    const engine::ZipEntry* entry = archive->Find(name);
    if (!entry) {
        *error =
            fmt::format("Failed to read '{}' in archive '{}': no such entry", name, archivePath);
        return std::nullopt;
    }
    return archive->Read(*entry, error);
}

} // namespace

std::optional<std::vector<uint8_t>> ReadPackageFile(const std::string& packagePath,
                                                    std::string_view relative, std::string* error) {
    if (engine::IsDirectory(packagePath)) {
        auto bytes = engine::ReadFileBytes(engine::JoinPath(packagePath, relative));
        if (!bytes) {
            *error = bytes.error();
            return std::nullopt;
        }
        return *std::move(bytes);
    }
    return ReadArchiveEntry(packagePath, std::string(relative), error);
}

std::unique_ptr<engine::ZipReader> OpenContentArchive(const std::string& packagePath,
                                                      const std::string& fileName,
                                                      std::string* error) {
    std::string reason;
    if (!engine::IsSafeEntryName(fileName, &reason) || fileName.find('/') != std::string::npos) {
        *error = fmt::format("Failed to open '{}': not a file of the package content directory",
                             fileName);
        return nullptr;
    }
    if (engine::IsDirectory(packagePath)) {
        return engine::ZipReader::Open(
            engine::JoinPath(packagePath, std::string(kContentDir) + fileName), error);
    }
    auto bytes = ReadArchiveEntry(packagePath, std::string(kArchiveContentDir) + fileName, error);
    if (!bytes) {
        return nullptr;
    }
    return engine::ZipReader::OpenBytes(std::move(*bytes), error);
}

engine::Status ExtractArchive(const engine::ZipReader& archive, const std::string& targetDir,
                              std::stop_token stop, const std::function<void()>& onEntry) {
    // Every name is checked before the first write, so a hostile archive leaves no trace.
    for (const engine::ZipEntry& entry : archive.Entries()) {
        std::string reason;
        if (!entry.name.empty() && !engine::IsSafeEntryName(entry.name, &reason)) {
            return engine::Status::Failure(
                fmt::format("Failed to extract '{}' from archive '{}': {}; nothing was extracted",
                            entry.name, archive.Source(), reason));
        }
    }
    for (const engine::ZipEntry& entry : archive.Entries()) {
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
