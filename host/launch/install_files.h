#pragma once
// File operations of the update steps and the first-run extraction. A step never writes an
// installed file in place: new bytes are copied or rebuilt into a staging folder beside the data
// directory, and only once every line of the step has succeeded are they put in place, together
// with the step's "version.txt", through one rename journal (engine/files/rename_journal.h)
// synced before the first rename. A step that fails anywhere, a full disk or a bad delta, leaves
// the data directory exactly as it was; a kill during the renames is rolled forward by
// RecoverInstall at the next start, before anything reads the data directory. Failures name the
// file and the cause.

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
// The journal of the renames that put a step or an extraction in place, beside the data
// directory; the Android layer writes its extraction's journal under the same name.
std::string JournalPath(std::string dataPath);
// Where an extraction is unpacked before it replaces the data directory whole.
std::string ExtractionFolder(std::string dataPath);
// Rolls forward a journal a kill cut short, then removes staging folders nothing will use.
engine::Status RecoverInstall(const std::string& dataPath);
// Replaces the data directory by the folder staged, through the journal.
engine::Status ReplaceDataDirectory(const std::string& staged, const std::string& dataPath);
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

    // Checks that every staged file can go in (no folder where it goes, no file where its folder
    // goes), syncs the staged bytes, and puts the latest change of every target in place, then
    // versionSource as versionTarget when given, all through one journal. On a failure before
    // the journal is on disk nothing changed; failedFile names the file at fault.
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

// Whether a version from the server may reach a URL or a file name: no "/", "\\",
// "..", "?", "#", "%" or control characters. A refusal says why.
engine::Status CheckVersionName(std::string_view version);

// Stages one "del", "new" or "mod" line (fields as engine::SplitFields gives them at "|", the path
// below the data directory already checked) for target. The step's own "version.txt", new or
// rebuilt, goes to versionSource instead, to go in last.
LineOutcome InstallLine(const std::vector<std::string>& fields, const std::string& target,
                        const std::string& patchFolder, StepChanges& changes,
                        std::optional<std::string>& versionSource);

} // namespace host::install
