#pragma once
// Publishes one content version step as the static tree the host downloads from:
//
//   <out>/patch/<platform>/appversion.json                    package version record, on request
//   <out>/patch/<platform>/v<package version>/version.manifest  one content version per line
//   <out>/patch/<platform>/v<package version>/<prev>-<next>.zip patch archive
//
// The patch archive holds "update.manifest" (del, new and mod lines), the new files, a ".delta"
// file for every modified one, and "version.txt" with the next version, which the manifest's last
// line installs. Files are compared by content; "version.txt" in either tree is ignored.

#include <optional>
#include <string>

#include "engine/status.h"

namespace tools {

struct PublishOptions {
    std::string previousTree;   // content of the previous version
    std::string nextTree;       // content of the next version
    std::string platform;       // "android", ...
    std::string packageVersion; // the package these versions are published for
    std::string previousVersion;
    std::string nextVersion;
    std::string outputRoot;
    std::optional<std::string> storeUrl; // when set, appversion.json is written with it
    bool forceUpdate = false;
};

struct PublishSummary {
    std::string archivePath;
    std::string manifestPath;
    size_t deleted = 0;
    size_t added = 0;
    size_t modified = 0;
    uint64_t archiveBytes = 0;
};

// Refuses, changing nothing, a step whose previous version is not the last version of an existing
// version manifest, or whose next version it already lists. A new manifest starts with both
// versions. The archive is written before the manifest names it, each through a temporary file.
engine::Status Publish(const PublishOptions& options, PublishSummary* summary = nullptr);

} // namespace tools
