#pragma once
// The installed package (docs/formats.md, "The package"): a folder on the editor profiles, a zip
// archive on android. Gives its identity and reads its scenes and files in either form.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/scene.h"

namespace engine {

class ZipReader;

struct PackageInfo {
    std::string path;
    bool isArchive = false;
    std::string identifier;
    std::string version;
    int versionCode = 0;
    std::string startScene;
    std::vector<std::string> scenes;
};

class Package {
public:
    // Fails when `path` is not a package.
    static Result<std::unique_ptr<Package>> Open(const std::string& path);
    ~Package();

    const PackageInfo& Info() const { return m_info; }
    // A file by its path inside the package ("scenes/Main.scene.json"); nullopt when missing.
    std::optional<std::string> ReadText(const std::string& relativePath) const;
    bool Contains(const std::string& relativePath) const;
    // Reads "scenes/<name>.scene.json" from the package.
    SceneFileSource SceneSource() const;

private:
    Package() = default;
    PackageInfo m_info;
    std::shared_ptr<ZipReader> m_archive;
};

} // namespace engine
