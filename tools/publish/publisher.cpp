/*
 * Turns two content trees into one published update step. Publish first checks the names and the
 * existing version chain, then sorts the files into deleted, added and modified by comparing
 * relative paths and content. From these lists it builds the update manifest and the deltas in a
 * work folder and packs them into the patch archive. The order of the last writes matters:
 * archive, then the version manifest that names the step, then the optional package version
 * record, whose failure undoes the other two.
 */
#include "tools/publish/publisher.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/files/file_util.h"
#include "engine/files/hash.h"
#include "engine/text_lines.h"
#include "engine/zip/zip_writer.h"
#include "tools/delta/delta_encoder.h"

namespace tools {

namespace {

// ListTree drops this name from both trees and Publish writes its own copy from the next version,
// so the archive gets it once. Only the file at the root is meant: "sub/version.txt" stays
// ordinary content.
constexpr std::string_view kVersionFile = "version.txt";

// Versions, the platform and the package version name files and folders, fill whole lines and
// are written as they are into the URLs the host downloads from.
std::optional<std::string> BadName(std::string_view name) {
    if (name.empty()) {
        return "it is empty";
    }
    if (name == "." || name == "..") {
        return "it names a folder";
    }
    for (char c : name) {
        if (c == '/' || c == '\\') {
            return "it contains a path separator";
        }
        // The cast lets UTF-8 names through: where char is signed, bytes from 0x80 up are negative
        // and would count as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return "it contains a control character";
        }
        // A blank makes the URL malformed, "#" and "?" cut its path short, "%" escapes.
        if (c == ' ' || c == '#' || c == '?' || c == '%') {
            return fmt::format("it contains '{}', which a download URL cannot carry as it is", c);
        }
    }
    return std::nullopt;
}

// The host replaces both slashes by its separator, splits at "|" and trims each field.
std::optional<std::string> BadManifestPath(std::string_view path) {
    if (path.find('|') != std::string_view::npos) {
        return "it contains '|'";
    }
    if (path.find('\\') != std::string_view::npos) {
        return "it contains a backslash";
    }
    for (char c : path) {
        // A line break in a name would split its manifest line in two.
        if (static_cast<unsigned char>(c) < 0x20) {
            return "it contains a control character";
        }
    }
    // Trimming would turn "a.txt " into "a.txt", a different file; blanks inside a name are fine.
    // front() and back() need a path that is not empty.
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    if (blank(path.front()) || blank(path.back())) {
        return "it starts or ends with a blank";
    }
    return std::nullopt;
}

struct Tree {
    std::string root;
    std::vector<std::string> files; // relative, sorted
};

engine::Result<Tree> ListTree(const std::string& root) {
    auto fail = [&](std::string_view reason) {
        return engine::Status::Failure(
            fmt::format("Failed to read the content tree '{}': {}.", root, reason));
    };
    if (!engine::IsDirectory(root)) {
        return fail("not a folder");
    }
    auto files = engine::ListFilesRecursive(root);
    if (!files) {
        return fail(files.error());
    }
    std::erase(*files, std::string(kVersionFile));
    return Tree{root, *std::move(files)};
}

// Sizes are compared first, so files of different length are never hashed. A failed hash counts as
// a difference, which sends the file on to the delta step instead of passing it over as unchanged.
bool SameContent(const std::string& a, const std::string& b) {
    if (engine::FileSize(a) != engine::FileSize(b)) {
        return false;
    }
    auto ha = engine::Sha1FileHex(a);
    return ha && ha == engine::Sha1FileHex(b);
}

// Reasons from below may already end in a full stop, as those of ListTree do; stripping it keeps
// the message from ending in two.
engine::Status Fail(const PublishOptions& o, std::string_view reason) {
    while (reason.ends_with('.')) {
        reason.remove_suffix(1);
    }
    return engine::Status::Failure(
        fmt::format("Failed to publish '{}-{}': {}.", o.previousVersion, o.nextVersion, reason));
}

} // namespace

namespace {

// Whether path is folder or below it, after following links and "..".
bool IsInside(const std::string& path, const std::string& folder) {
    std::error_code error;
    // weakly_canonical also takes paths whose last parts do not exist yet, as the output folder
    // may not on a first run.
    const auto inner = std::filesystem::weakly_canonical(path, error);
    const auto outer = std::filesystem::weakly_canonical(folder, error);
    if (error) {
        return false;
    }
    // Paths are compared by component, not by character: "/data/next2" is not inside "/data/next",
    // although the text begins alike. Equal paths count as inside.
    auto [end, rest] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return end == outer.end();
}

} // namespace

// Needs both trees on disk as plain folders. The summary may be null and is filled only on
// success.
engine::Status Publish(const PublishOptions& o, PublishSummary* summary) {
    const std::pair<const char*, const std::string*> names[] = {
        {"platform name", &o.platform},
        {"package version", &o.packageVersion},
        {"previous version", &o.previousVersion},
        {"next version", &o.nextVersion},
    };
    for (const auto& [what, value] : names) {
        if (auto bad = BadName(*value)) {
            return Fail(o, fmt::format("the {} '{}' is unusable: {}", what, *value, *bad));
        }
    }
    // A new chain has no manifest in which the repeated version would be found, so this check is
    // needed as well as the one below.
    if (o.previousVersion == o.nextVersion) {
        return Fail(o, "the next version equals the previous one");
    }
    // The output inside a content tree would be published as content by the next step.
    for (const std::string* tree : {&o.previousTree, &o.nextTree}) {
        if (IsInside(o.outputRoot, *tree)) {
            return Fail(o, fmt::format("the output '{}' is inside the content tree '{}'",
                                       o.outputRoot, *tree));
        }
    }

    // With output "out", platform "android", package version "1.2.0" and a step from "5" to "6",
    // the archive path becomes out/patch/android/v1.2.0/5-6.zip.
    const std::string platformDir =
        engine::JoinPath(engine::JoinPath(o.outputRoot, "patch"), o.platform);
    const std::string versionDir = engine::JoinPath(platformDir, "v" + o.packageVersion);
    const std::string manifestPath = engine::JoinPath(versionDir, "version.manifest");
    const std::string archiveName = fmt::format("{}-{}.zip", o.previousVersion, o.nextVersion);
    const std::string archivePath = engine::JoinPath(versionDir, archiveName);

    // The chain must go on from its newest version, or devices would never reach this step.
    std::string manifest;
    std::string previousManifest;
    const bool hadManifest = engine::PathExists(manifestPath);
    if (hadManifest) {
        auto text = engine::ReadFileText(manifestPath);
        if (!text) {
            return Fail(o, text.error());
        }
        manifest = *text;
        // Kept exactly as read, before the line break and the new version are added, so that the
        // undo at the end can restore the same text.
        previousManifest = manifest;
        auto lines = engine::SplitLines(manifest, engine::kVersionManifestLines);
        // Searching from the end skips empty lines after the newest version.
        auto last = std::find_if(lines.rbegin(), lines.rend(),
                                 [](const std::string& line) { return !line.empty(); });
        if (last == lines.rend()) {
            return Fail(o, fmt::format("'{}' lists no version", manifestPath));
        }
        if (*last != o.previousVersion) {
            return Fail(o, fmt::format("the last version in '{}' is '{}', not '{}'", manifestPath,
                                       *last, o.previousVersion));
        }
        // The whole chain is searched, not just its end: after 1, 2, 3 a step back to 1 is
        // refused.
        if (std::find(lines.begin(), lines.end(), o.nextVersion) != lines.end()) {
            return Fail(o, fmt::format("'{}' already lists '{}'", manifestPath, o.nextVersion));
        }
        // A manifest written here has no line break at its end, so this is the usual case. Without
        // it "5" and "6" would join into "56".
        if (!manifest.ends_with('\n')) {
            manifest += '\n';
        }
        manifest += o.nextVersion;
    } else {
        manifest = o.previousVersion + "\n" + o.nextVersion;
    }

    auto previous = ListTree(o.previousTree);
    if (!previous) {
        return Fail(o, previous.error());
    }
    auto next = ListTree(o.nextTree);
    if (!next) {
        return Fail(o, next.error());
    }
    // Every name in the next tree is checked, changed or not. Deleted names exist only in the
    // previous tree and are checked in the loop over it, so no unchecked name reaches the update
    // manifest.
    for (const auto& path : next->files) {
        if (auto bad = BadManifestPath(path)) {
            return Fail(o, fmt::format("the file name '{}' cannot go in an update manifest: {}",
                                       path, *bad));
        }
    }

    std::set<std::string> before(previous->files.begin(), previous->files.end());
    std::set<std::string> after(next->files.begin(), next->files.end());
    std::vector<std::string> deleted, added, modified;
    for (const auto& path : previous->files) {
        if (!after.contains(path)) {
            if (auto bad = BadManifestPath(path)) {
                return Fail(o, fmt::format("the file name '{}' cannot go in an update manifest: {}",
                                           path, *bad));
            }
            deleted.push_back(path);
        }
    }
    for (const auto& path : next->files) {
        if (!before.contains(path)) {
            // A file where a folder was: the folder's files go, but the folder would stay.
            auto inside = before.lower_bound(path + "/");
            // In sorted order the first name not below "ui/" is a file in that folder if there is
            // one, such as "ui/a.png". The slash keeps "ui2" from matching.
            if (inside != before.end() && inside->starts_with(path + "/")) {
                return Fail(o, fmt::format("'{}' replaces a folder by a file", path));
            }
            added.push_back(path);
        } else if (!SameContent(engine::JoinPath(previous->root, path),
                                engine::JoinPath(next->root, path))) {
            modified.push_back(path);
        }
    }

    // Made before anything is written: a URL that is not UTF-8 fails here, not half-way.
    std::optional<std::string> record;
    if (o.storeUrl) {
        nlohmann::ordered_json fields = {{"url", *o.storeUrl},
                                         {"version", o.packageVersion},
                                         {"forceupdate", o.forceUpdate ? "1" : "0"}};
        try {
            record = fields.dump(2) + "\n";
        } catch (const nlohmann::json::exception& e) {
            return Fail(o,
                        fmt::format("the package version record cannot be written: {}", e.what()));
        }
    }

    // The first change on disk; the checks of names, chain and file lists are done by now.
    if (auto status = engine::CreateDirectories(versionDir); !status) {
        return Fail(o, status.error());
    }
    const std::string work = engine::JoinPath(versionDir, "." + archiveName + ".work");
    // Removes the work folder on every return from here on. It is declared before the zip writer
    // and so destroyed after it, which keeps the delta files in place as long as the writer
    // exists.
    struct Cleanup {
        std::string path;
        ~Cleanup() { (void)engine::RemoveAll(path); }
    } cleanup{work};
    // A run that was killed never reached its cleanup, so its old files are cleared first.
    if (auto status = engine::RemoveAll(work); !status) {
        return Fail(o, status.error());
    }
    if (auto status = engine::CreateDirectories(work); !status) {
        return Fail(o, status.error());
    }

    // Deletions are listed before additions, so when file "ui" gives way to "ui/a.png", the old
    // file's line comes first.
    std::string updateManifest;
    for (const auto& path : deleted) {
        updateManifest += "del|" + path + "\n";
    }
    for (const auto& path : added) {
        updateManifest += "new|" + path + "\n";
    }
    // Runs parallel to modified: entry i is the delta for modified[i]. Numbered names such as
    // "0.delta" avoid creating subfolders for paths with slashes.
    std::vector<std::string> deltaFiles;
    for (const auto& path : modified) {
        const std::string target = engine::JoinPath(next->root, path);
        // The checksum is that of the finished next file, not of the delta.
        auto md5 = engine::Md5FileHex(target);
        if (!md5) {
            return Fail(o, fmt::format("Failed to read '{}'", target));
        }
        deltaFiles.push_back(engine::JoinPath(work, fmt::format("{}.delta", deltaFiles.size())));
        // The encoder reports errors by exception; they become a Status here, like the other
        // failures.
        try {
            MakeDeltaFile(engine::JoinPath(previous->root, path), target, deltaFiles.back());
        } catch (const std::exception& failure) {
            return Fail(o, failure.what());
        }
        updateManifest += "mod|" + path + "|" + *md5 + "\n";
    }
    // Listed as new on each step, even if the previous tree had the file, because it takes no part
    // in the comparison.
    updateManifest += "new|" + std::string(kVersionFile) + "\n";

    engine::ZipWriter zip(archivePath);
    // From here status carries the first failure: each later step, loops included, runs only while
    // it is good, so one check after Commit covers them all.
    engine::Status status = zip.State();
    if (status) {
        status = zip.AddBytes("update.manifest", updateManifest);
    }
    for (size_t i = 0; status && i < added.size(); ++i) {
        status = zip.AddFile(added[i], engine::JoinPath(next->root, added[i]));
    }
    for (size_t i = 0; status && i < modified.size(); ++i) {
        status = zip.AddFile(modified[i] + ".delta", deltaFiles[i]);
    }
    if (status) {
        status = zip.AddBytes(kVersionFile, o.nextVersion);
    }
    if (status) {
        status = zip.Commit();
    }
    if (!status) {
        return Fail(o, status.error());
    }

    // This makes the step visible, so the archive must already be in place. If the write fails,
    // the step is not listed and can be tried again.
    if (auto written = engine::WriteFileAtomic(manifestPath, manifest); !written) {
        return Fail(o, written.error());
    }
    // The record lies in the platform folder, shared by all package versions, so each one written
    // replaces the last. If that fails, the manifest must be put back: it would already end in the
    // next version, and a retry would be refused by the check of the last version.
    if (record) {
        if (auto written =
                engine::WriteFileAtomic(engine::JoinPath(platformDir, "appversion.json"), *record);
            !written) {
            // Not published: the chain goes back to what it listed, so the next try starts over.
            engine::Status undone = hadManifest
                                        ? engine::WriteFileAtomic(manifestPath, previousManifest)
                                        : engine::RemoveAll(manifestPath);
            (void)engine::RemoveAll(archivePath);
            return Fail(o, undone ? written.error()
                                  : fmt::format("{}; and '{}' could not be put back: {}",
                                                written.error(), manifestPath, undone.error()));
        }
    }
    // The step is already published, so a failed size query reports 0 bytes instead of an error.
    if (summary) {
        *summary = {archivePath,  manifestPath,    deleted.size(),
                    added.size(), modified.size(), engine::FileSize(archivePath).value_or(0)};
    }
    return engine::Status::Success();
}

} // namespace tools
