#pragma once
// File operations of the update steps. A step never writes an installed file in place: new
// bytes are copied or rebuilt into a staging folder beside the data directory, flushed to disk
// with one file-system sync, and renamed over the installed files; syncing the folders that
// changed puts the renames and deletions on disk before the record that vouches for them
// ("version.txt"). A kill or a
// power cut at any moment leaves every installed file either its old or its new whole self, and
// no temporary among them. Failures name the file and the cause.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/status.h"

namespace host::install {

// Syncs a folder, so that renames and deletions in it are on disk.
engine::Status SyncDirectory(const std::string& path);
// Flushes every pending write of the file system that holds path.
engine::Status SyncFileSystem(const std::string& path);
// Copies from to a new file to (which must not exist), without syncing it.
engine::Status CopyNewFile(const std::string& from, const std::string& to);
// Deletes a file (never a folder); a missing file is success.
engine::Status DeleteFile(const std::string& path);

// A fresh random name of eight letters or digits, a dot and three more ("k3j5x9q2.4fz").
std::string RandomFileName();

// A relative path that names a file below the data directory: not empty, not rooted, no ".."
// segment. Separators are "/" or "\".
bool IsSafeRelativePath(std::string_view path);

// The record that makes a step count as installed; it goes in after every other line.
inline constexpr const char* kVersionFile = "version.txt";

// The temporary folders of one step: the unpacked archive and, beside it, the rebuilt files; and
// beside the data directory, on its file system, the files on their way in.
struct StepFolders {
    std::string patch;
    std::string delta;
    std::string staging;
};

// The staging folder beside the data directory dataPath.
std::string StagingFolder(std::string dataPath);
void RemoveFolders(const StepFolders& folders);
// Folders of steps that a kill cut short; they hold nothing anyone will read again.
void RemoveStaleFolders(const std::string& cacheDir);

// The changes of one step: new bytes staged beside the data directory and put in place together,
// after the lines that made them.
class StepChanges {
public:
    explicit StepChanges(std::string staging) : m_staging(std::move(staging)) {}

    // The file the step sees at target now: staged bytes, nothing once deleted, else the
    // installed file when there is one.
    std::optional<std::string> Current(const std::string& target) const;
    // A fresh name in the staging folder.
    std::string StagedName() const;
    void Delete(const std::string& target) { Add({std::string(), target}); }
    void Put(const std::string& staged, const std::string& target) { Add({staged, target}); }
    engine::Status Copy(const std::string& source, const std::string& target);

    // Syncs the staged bytes, renames and deletes in line order, syncs the folders that changed,
    // and only then, when given, puts versionSource in place as versionTarget. Stops at the first
    // failure; the changes before it stay.
    engine::Status Commit(const std::string& dataDir,
                          const std::optional<std::string>& versionSource,
                          const std::string& versionTarget, std::string* failedFile);

private:
    struct Change {
        std::string staged; // empty: delete the target
        std::string target;
    };
    void Add(Change change) {
        m_latest[change.target] = m_changes.size();
        m_changes.push_back(std::move(change));
    }

    std::string m_staging;
    std::vector<Change> m_changes;
    std::map<std::string, size_t> m_latest;
};

struct LineOutcome {
    engine::Status status;
    // A "mod" whose installed file has the new MD5 already: nothing to do.
    bool alreadyCurrent = false;
};

// Stages one "del", "new" or "mod" line (fields as engine::SplitFields gives them at "|", the path
// below the data directory already checked) for target. The step's own "version.txt", new or
// rebuilt, goes to versionSource instead, to go in last.
LineOutcome InstallLine(const std::vector<std::string>& fields, const std::string& target,
                        const std::string& patchFolder, StepChanges& changes,
                        std::optional<std::string>& versionSource);

} // namespace host::install
