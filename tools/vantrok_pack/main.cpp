// vantrok-pack: a content folder to bundles, the bundle manifest, script bundles, the shipped
// content archive with its entry count, and a package.
//   vantrok-pack CONTENT [--package PATH] [--platform P] [--content-tree DIR]
//                [--version V] [--version-code N] [--content-version V] [--lua-folder F]...
// Exit status 0 on success; otherwise the error on stderr and status 1 (2 for bad arguments).

#include <cstdio>
#include <exception>
#include <string>

#include <CLI/CLI.hpp>

#include "tools/pack/packer.h"

int main(int argc, char** argv) {
    CLI::App app{"Packs a content folder into bundles, the content archive and a package."};
    std::string content;
    tools::PackOutputs outputs;
    std::string version, contentVersion;
    int64_t versionCode = -1;
    std::vector<std::string> luaFolders;
    app.add_option("CONTENT", content, "The content folder (pack.json, Bundles/, Lua/, ...)")
        ->required();
    app.add_option("--package", outputs.packagePath,
                   "Package to write: a folder for the editor profiles, a zip for android");
    app.add_option("--platform", outputs.platform, "android|osx-editor|windows-editor|linux")
        ->check(CLI::IsMember({"android", "ios", "osx-editor", "windows-editor", "linux"}));
    app.add_option("--content-tree", outputs.contentTreeDir,
                   "Also write the installed content tree as loose files to this folder");
    app.add_option("--version", version, "Package version (overrides pack.json)");
    app.add_option("--version-code", versionCode, "Package version code (overrides pack.json)");
    app.add_option("--content-version", contentVersion,
                   "Content version for version.txt (overrides pack.json)");
    app.add_option("--lua-folder", luaFolders,
                   "Folder of the script bundles below the data directory (repeatable)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? 0 : 2;
    }
    if (outputs.packagePath.empty() && outputs.contentTreeDir.empty()) {
        std::fprintf(stderr, "Nothing to write: give --package and/or --content-tree.\n");
        return 2;
    }

    tools::PackConfig config;
    if (auto read = tools::ReadPackConfig(content, config); !read) {
        std::fprintf(stderr, "%s\n", read.error().c_str());
        return 1;
    }
    if (!version.empty()) {
        config.version = version;
    }
    if (versionCode >= 0) {
        config.versionCode = versionCode;
    }
    if (!contentVersion.empty()) {
        config.contentVersion = contentVersion;
    }
    if (!luaFolders.empty()) {
        config.luaFolders = luaFolders;
    }
    try {
        if (auto packed = tools::Pack(content, config, outputs); !packed) {
            std::fprintf(stderr, "%s\n", packed.error().c_str());
            return 1;
        }
    } catch (const std::exception& error) {
        // JSON output refuses names that are not UTF-8, such as a Latin-1 file name.
        std::fprintf(stderr, "Failed to pack '%s': %s.\n", content.c_str(), error.what());
        return 1;
    }
    return 0;
}
