/*
 * Opens a package that is either a folder or a zip archive and reads its package.json into
 * PackageInfo. Whether m_archive is set decides the form from then on: null means files are read
 * from disk under the package path, otherwise entries are looked up in the archive. ReadText,
 * Contains and the function from SceneSource each make that choice, so callers need not know the
 * form.
 */
#include "engine/core/package.h"

#include <nlohmann/json.hpp>

#include "engine/files/file_util.h"
#include "engine/json_fields.h"
#include "engine/zip/zip_reader.h"

namespace engine {

Package::~Package() = default;

Result<std::unique_ptr<Package>> Package::Open(const std::string& path) {
    auto fail = [&](const std::string& why) {
        return Status::Failure("Failed to open package '" + path + "': " + why + ".");
    };
    // The constructor is private, which rules out std::make_unique.
    std::unique_ptr<Package> package(new Package());
    package->m_info.path = path;
    // A regular file must open as a zip, whatever its extension; a folder leaves m_archive null.
    if (IsRegularFile(path)) {
        auto archive = ZipReader::Open(path);
        if (!archive) {
            return fail(archive.error());
        }
        package->m_archive = *std::move(archive);
        package->m_info.isArchive = true;
    } else if (!IsDirectory(path)) {
        return fail("no such file or folder");
    }
    // ReadText relies on the path and m_archive, so both must be set before this call. It gives
    // nullopt for a failed read as well, which is then reported as a missing package.json.
    std::optional<std::string> text = package->ReadText("package.json");
    if (!text) {
        return fail("it has no package.json");
    }
    // Faults of package.json name the file itself, inside the folder or the archive.
    const std::string document =
        package->m_archive ? path + "!/package.json" : JoinPath(path, "package.json");
    Result<nlohmann::json> parsed = JsonFields::ParseObject(*text, document);
    if (!parsed) {
        return parsed.status();
    }
    const nlohmann::json& json = *parsed;
    JsonFields fields(json, document);
    Result<std::string> identifier = fields.String("identifier");
    Result<std::string> version = fields.String("version");
    Result<int64_t> versionCode = fields.Integer("versionCode", 0);
    Result<std::string> startScene = fields.String("startScene", "");
    // All four are read first, then the first failure in this order is returned. The values may be
    // dereferenced only after this loop.
    for (const Status& read :
         {identifier.status(), version.status(), versionCode.status(), startScene.status()}) {
        if (!read) {
            return read;
        }
    }
    PackageInfo& info = package->m_info;
    info.identifier = *identifier;
    info.version = *version;
    info.versionCode = static_cast<int>(*versionCode);
    info.startScene = *startScene;
    // "scenes" only lists names: entries that are not strings are skipped.
    if (auto scenes = json.find("scenes"); scenes != json.end() && scenes->is_array()) {
        for (const auto& scene : *scenes) {
            if (scene.is_string()) {
                info.scenes.push_back(scene.get<std::string>());
            }
        }
    }
    return package;
}

// A missing file and one that fails to read both give nullopt; an empty file gives an empty
// string.
std::optional<std::string> Package::ReadText(const std::string& relativePath) const {
    if (m_archive == nullptr) {
        std::string full = JoinPath(m_info.path, relativePath);
        if (!IsRegularFile(full)) {
            return std::nullopt;
        }
        auto text = ReadFileText(full);
        return text ? std::optional(*std::move(text)) : std::nullopt;
    }
    const ZipEntry* entry = m_archive->Find(relativePath);
    if (entry == nullptr) {
        return std::nullopt;
    }
    auto bytes = m_archive->Read(*entry);
    if (!bytes) {
        return std::nullopt;
    }
    return std::string(bytes->begin(), bytes->end());
}

// Only looks the file up without reading it, so ReadText can still give nullopt where this is
// true.
bool Package::Contains(const std::string& relativePath) const {
    if (m_archive == nullptr) {
        return IsRegularFile(JoinPath(m_info.path, relativePath));
    }
    return m_archive->Find(relativePath) != nullptr;
}

// Turns a bare scene name into a path, so "Main" reads "scenes/Main.scene.json". The path is
// copied and the archive shared, because capturing this would leave the function dangling once the
// Package is gone.
SceneFileSource Package::SceneSource() const {
    // The source may outlive this object: it shares the open archive.
    std::string root = m_info.path;
    std::shared_ptr<ZipReader> archive = m_archive;
    return [root, archive](const std::string& name) -> std::optional<std::string> {
        std::string relative = "scenes/" + name + ".scene.json";
        if (archive == nullptr) {
            std::string full = JoinPath(root, relative);
            if (!IsRegularFile(full)) {
                return std::nullopt;
            }
            auto text = ReadFileText(full);
            return text ? std::optional(*std::move(text)) : std::nullopt;
        }
        // The entry pointer comes from the archive, which the captured shared_ptr keeps alive
        // during the read.
        const ZipEntry* entry = archive->Find(relative);
        if (entry == nullptr) {
            return std::nullopt;
        }
        auto bytes = archive->Read(*entry);
        return bytes ? std::optional<std::string>(std::string(bytes->begin(), bytes->end()))
                     : std::nullopt;
    };
}

} // namespace engine
