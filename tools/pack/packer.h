#pragma once
// vantrok-pack's work: a content folder to bundles, the manifest bundle, script bundles, the
// shipped content archive and a package (layouts in docs/formats.md). Same input, same bytes.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/assets/manifest_data.h"
#include "engine/status.h"

namespace tools {

// A bundle described by name in pack.json: exactly the listed assets (paths below Bundles/).
struct BundleDescription {
    std::string name; // without extension, e.g. "ui/common"
    std::string variant;
    std::vector<std::string> assets;
};

// Settings from the content folder's pack.json, some overridable from the command line.
struct PackConfig {
    std::string identifier = "com.quorvane.demo";
    std::string version = "1.0.0"; // the package version ("appVersion.txt")
    int64_t versionCode = 1;
    std::string contentVersion; // "version.txt"; the package version when empty
    std::string startScene;
    // Folders below the data directory that get the script bundles ("lua64" for 64-bit hosts,
    // "lua" for 32-bit ones).
    std::vector<std::string> luaFolders{"lua64"};
    std::vector<BundleDescription> bundles;
};

// The installed content as first-run extraction leaves it in the data directory: relative path
// -> bytes, sorted by path.
struct ContentTree {
    std::map<std::string, std::vector<uint8_t>> files;
    engine::ManifestData manifest;
};

// Reads <contentDir>/pack.json (every field optional) into config.
engine::Status ReadPackConfig(const std::string& contentDir, PackConfig& config);

// Builds the content tree from <contentDir>/Bundles and <contentDir>/Lua.
engine::Result<ContentTree> BuildContentTree(const std::string& contentDir,
                                             const PackConfig& config);

// The shipped content archive "StreamingAssets.zip" of a tree: one entry per file, in path
// order, so "zipNum.txt" holds the tree's file count.
engine::Result<std::vector<uint8_t>> ContentArchive(const ContentTree& tree);

struct PackOutputs {
    std::string platform = "android"; // android | ios | osx-editor | windows-editor | linux
    std::string packagePath;          // directory for the editor profiles, zip for android
    std::string contentTreeDir;       // the content tree as loose files, when not empty
};

// The whole run after the config is read: tree, archive, package.
engine::Status Pack(const std::string& contentDir, const PackConfig& config,
                    const PackOutputs& outputs);

} // namespace tools
