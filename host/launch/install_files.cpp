/*
 * Turns the lines of an update step into staged files and puts them in place together. InstallLine
 * handles one line at a time: it copies or rebuilds bytes under random names in the staging folder
 * and records each change in a StepChanges, while the version file is held back through
 * versionSource. StepChanges::Commit then checks the targets, flushes the staged bytes and hands
 * the renames to one journal, with the version file last. RecoverInstall has to run before a new
 * step stages anything, because it finishes an interrupted journal and then empties the same
 * staging folder.
 */
#include "host/launch/install_files.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <random>
#include <set>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/files/file_util.h"
#include "engine/files/rename_journal.h"
#include "engine/log.h"
#include "engine/zip/zip_reader.h"
#include "host/core/app_const.h"
#include "host/patch/patcher.h"
#include "host/scripthost/util.h"

namespace host::install {

namespace {

// The error number is a parameter so that callers can save errno before a cleanup call such as
// close overwrites it.
engine::Status ErrnoFailure(std::string_view operation, std::string_view path, int error) {
    return engine::Status::Failure(
        fmt::format("Failed to {} '{}': {}", operation, path, std::strerror(error)));
}

} // namespace

engine::Status SyncDirectory(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return ErrnoFailure("open folder", path, errno);
    }
    int result = ::fsync(fd);
    // Saved before close, which may set errno itself and hide why fsync failed.
    int error = errno;
    ::close(fd);
    return result == 0 ? engine::Status::Success() : ErrnoFailure("sync folder", path, error);
}

// Opened without O_DIRECTORY, so path may be a file or a folder; either one identifies the file
// system to flush.
engine::Status SyncFileSystem(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return ErrnoFailure("open", path, errno);
    }
    int result = ::syncfs(fd);
    int error = errno;
    ::close(fd);
    return result == 0 ? engine::Status::Success() : ErrnoFailure("sync the files of", path, error);
}

engine::Status CopyNewFile(const std::string& from, const std::string& to) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return ErrnoFailure("read", from, errno);
    }
    // Closes its descriptor on every return path; -1 marks one that is already closed.
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    } input{in};
    // O_EXCL makes an existing file at the destination an error instead of truncating it.
    Closer output{::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)};
    // Returns directly and not through fail, which would unlink a file this call did not create.
    if (output.fd < 0) {
        return ErrnoFailure("create", to, errno);
    }
    // Removes the partial copy. Callers build the status before this body runs, so close and
    // unlink cannot disturb the errno it reports.
    auto fail = [&](engine::Status status) {
        ::close(output.fd);
        output.fd = -1;
        (void)::unlink(to.c_str());
        return status;
    };
    char buffer[64 * 1024];
    for (;;) {
        ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(ErrnoFailure("read", from, errno));
        }
        if (got == 0) {
            break;
        }
        // write may accept fewer bytes than asked: if 65536 were read and 40000 written, the next
        // round starts at offset 40000 with 25536 left.
        for (ssize_t done = 0; done < got;) {
            ssize_t put = ::write(output.fd, buffer + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return fail(ErrnoFailure("write", to, errno));
            }
            done += put;
        }
    }
    // Closed by hand because some file systems report a delayed write error only here, which the
    // destructor would ignore.
    if (::close(output.fd) != 0) {
        output.fd = -1;
        return fail(ErrnoFailure("write", to, errno));
    }
    output.fd = -1;
    return engine::Status::Success();
}

// lstat does not follow links, so a symbolic link is itself removed and its target stays. A folder
// is left alone and still counts as success.
engine::Status DeleteFile(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return errno == ENOENT ? engine::Status::Success() : ErrnoFailure("delete", path, errno);
    }
    if (S_ISDIR(info.st_mode)) {
        return engine::Status::Success();
    }
    if (::unlink(path.c_str()) != 0) {
        return ErrnoFailure("delete", path, errno);
    }
    return engine::Status::Success();
}

// Makes twelve picks with a dot before the ninth, so a name is 8 + 1 + 4 = 13 characters long.
// Each thread has its own generator, so no lock is needed. Nothing here checks whether the name is
// already taken.
std::string RandomFileName() {
    static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, kAlphabet.size() - 1);
    std::string name;
    for (int i = 0; i < 12; ++i) {
        if (i == 8) {
            name += '.';
        }
        name += kAlphabet[pick(generator)];
    }
    return name;
}

// Reduces the status of engine::CheckEntryName to yes or no; the reason for a refusal is dropped.
bool IsSafeRelativePath(std::string_view path) {
    return engine::CheckEntryName(path).ok();
}

// Trailing slashes go first, so "/data/app//" gives "/data/app.staging", a neighbour and not a
// child of the data directory. A lone "/" is kept.
std::string StagingFolder(std::string dataPath) {
    std::string path = std::move(dataPath);
    while (path.size() > 1 && path.ends_with('/')) {
        path.pop_back();
    }
    return path + ".staging";
}

namespace {

// Control characters as \xNN, so that the one line stays one line.
std::string Printable(std::string_view text) {
    std::string out;
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control
        // characters; the cast keeps UTF-8 text readable.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            out += fmt::format("\\x{:02x}", byte);
        } else {
            out += c;
        }
    }
    return out;
}

// Strips trailing slashes as StagingFolder does; with an empty suffix it just normalises the path.
std::string Sibling(std::string dataPath, std::string_view suffix) {
    std::string path = std::move(dataPath);
    while (path.size() > 1 && path.ends_with('/')) {
        path.pop_back();
    }
    return path + std::string(suffix);
}

} // namespace

std::string JournalPath(std::string dataPath) {
    return Sibling(std::move(dataPath), ".journal");
}

std::string ExtractionFolder(std::string dataPath) {
    return Sibling(std::move(dataPath), ".extract");
}

// The journal comes first because its renames may still need files in the staging or extraction
// folder. If recovery fails, the early return leaves those folders in place for another attempt.
engine::Status RecoverInstall(const std::string& dataPath) {
    if (auto status = engine::RenameJournal::Recover(JournalPath(dataPath)); !status) {
        return status;
    }
    for (const std::string& folder :
         {StagingFolder(dataPath), ExtractionFolder(dataPath), Sibling(dataPath, ".old")}) {
        if (auto status = engine::RemoveAll(folder); !status) {
            return status;
        }
    }
    return engine::Status::Success();
}

engine::Status ReplaceDataDirectory(const std::string& staged, const std::string& dataPath) {
    engine::RenameJournal journal(JournalPath(dataPath));
    journal.ReplaceFolder(staged, Sibling(dataPath, ""));
    return journal.Commit();
}

// Control characters are looked for first, then the listed substrings. "1.2.3" passes, while
// "1..2" is refused for "..". An empty version passes too.
engine::Status CheckVersionName(std::string_view version) {
    auto refuse = [&](std::string_view why) {
        return engine::Status::Failure(
            fmt::format("Refused the content version '{}' from the server: it holds {}.",
                        Printable(version), why));
    };
    for (char c : version) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            return refuse("a control character");
        }
    }
    for (std::string_view bad : {"/", "\\", "..", "?", "#", "%"}) {
        if (version.find(bad) != std::string_view::npos) {
            return refuse(fmt::format("\"{}\"", bad));
        }
    }
    return engine::Status::Success();
}

void RemoveFolders(const StepFolders& folders) {
    for (const std::string& folder : {folders.patch, folders.delta, folders.staging}) {
        // A failure is logged and the loop goes on, so one stubborn folder does not keep the
        // others.
        if (auto status = engine::RemoveAll(folder); !status) {
            engine::Log::Error("{}", status.error());
        }
    }
}

void RemoveStaleFolders(const std::string& cacheDir) {
    std::error_code code;
    const std::string prefix = std::string(AppConst::AppName) + ".";
    // With the error code, a cache folder that cannot be opened gives an empty range instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(cacheDir, code)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix) &&
            (name.ends_with(".patch") || name.ends_with(".patch.delta"))) {
            (void)engine::RemoveAll(entry.path().string());
        }
    }
}

// The latest change wins over the disk, so a later line of the step builds on what an earlier one
// staged. An empty staged path means deleted, even if the installed file still exists.
std::optional<std::string> StepChanges::Current(const std::string& target) const {
    if (auto found = m_latest.find(target); found != m_latest.end()) {
        const std::string& staged = m_changes[found->second].staged;
        return staged.empty() ? std::nullopt : std::optional<std::string>(staged);
    }
    return engine::IsRegularFile(target) ? std::optional<std::string>(target) : std::nullopt;
}

std::string StepChanges::StagedName() const {
    return engine::JoinPath(m_staging, RandomFileName());
}

// The change is recorded only after the copy succeeds, so Commit never meets a half-written file
// from here.
engine::Status StepChanges::Copy(const std::string& source, const std::string& target) {
    const std::string staged = StagedName();
    if (auto status = CopyNewFile(source, staged); !status) {
        return status;
    }
    Put(staged, target);
    return engine::Status::Success();
}

engine::Status StepChanges::Commit(const std::string& dataDir,
                                   const std::optional<std::string>& versionSource,
                                   const std::string& versionTarget, std::string* failedFile) {
    *failedFile = versionTarget;
    std::string stagedVersion;
    if (versionSource) {
        // Copied into staging under a fresh name, since versionSource may lie in the patch folder,
        // which need not share a file system with the data directory.
        stagedVersion = StagedName();
        if (auto status = CopyNewFile(*versionSource, stagedVersion); !status) {
            return status;
        }
    }
    // The latest change of each target, in the order of the lines that made them.
    std::vector<const Change*> latest;
    std::set<std::string> deleted;
    for (size_t i = 0; i < m_changes.size(); ++i) {
        const Change& change = m_changes[i];
        // Keeps a change only if it is the last for its target. With changes to a, b, a at indexes
        // 0, 1, 2, m_latest holds a=2 and b=1, so b and then the second a remain.
        if (m_latest.at(change.target) == i) {
            latest.push_back(&change);
            if (change.staged.empty()) {
                deleted.insert(change.target);
            }
        }
    }
    // With no changes and no version file, no journal is written.
    if (latest.empty() && stagedVersion.empty()) {
        return engine::Status::Success();
    }
    // What would stop a rename halfway is found now, while nothing has moved.
    const std::string root =
        dataDir.ends_with('/') ? dataDir.substr(0, dataDir.size() - 1) : dataDir;
    for (const Change* change : latest) {
        if (change->staged.empty()) {
            continue;
        }
        *failedFile = change->target;
        struct stat info {};
        if (::lstat(change->target.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            return engine::Status::Failure(
                fmt::format("Failed to install '{}': a folder is in its place", change->target));
        }
        // Walks up from the target to just below the data directory: for "/d/a/b/c" with root "/d"
        // it tests "/d/a/b" and "/d/a". A missing parent passes, and so does a file that this step
        // deletes, as a folder may take its place.
        for (std::string up = engine::ParentPath(change->target); up.size() > root.size();
             up = engine::ParentPath(up)) {
            if (::lstat(up.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) &&
                !deleted.contains(up)) {
                return engine::Status::Failure(fmt::format(
                    "Failed to install '{}': '{}' is a file, not a folder", change->target, up));
            }
        }
    }
    *failedFile = versionTarget;
    // CopyNewFile does not sync, so without this flush a power cut could leave a renamed file
    // whose contents never reached the disk. One call covers all staged files.
    if (auto status = SyncFileSystem(m_staging); !status) {
        return status;
    }
    engine::RenameJournal journal(JournalPath(dataDir));
    for (const Change* change : latest) {
        if (change->staged.empty()) {
            journal.Delete(change->target);
        } else {
            journal.Put(change->staged, change->target);
        }
    }
    // Last, so that a journal cut short by a failure still reads as the previous version.
    if (!stagedVersion.empty()) {
        journal.Put(stagedVersion, versionTarget);
    }
    // Must follow the loop above, because latest points into m_changes. The lists are emptied
    // whether or not the journal commit succeeds.
    m_changes.clear();
    m_latest.clear();
    return journal.Commit();
}

// Needs at least two fields, the operation and the relative path; at() throws on fewer. Apart from
// files in staging it only records changes, so the data directory stays untouched until Commit.
LineOutcome InstallLine(const std::vector<std::string>& fields, const std::string& target,
                        const std::string& patchFolder, StepChanges& changes,
                        std::optional<std::string>& versionSource) {
    const std::string& op = fields.at(0);
    const std::string& relative = fields.at(1);
    engine::Status status;
    if (op == "del") {
        changes.Delete(target);
    } else if (op == "new") {
        const std::string source = engine::JoinPath(patchFolder, relative);
        if (!engine::IsRegularFile(source)) {
            status = engine::Status::Failure(fmt::format(
                "Failed to install '{}': '{}' is not in the patch archive", target, relative));
        } else if (relative == kVersionFile) {
            // Only the path is kept, so the patch folder must survive until Commit has copied the
            // file.
            versionSource = source;
        } else {
            status = changes.Copy(source, target);
        }
    } else if (auto basis = changes.Current(target)) {
        // The basis is what the step sees now, so a "mod" after a "new" of the same target patches
        // the staged bytes.
        const std::string md5 = fields.size() > 2 ? fields[2] : std::string();
        if (Util::md5file(*basis) == md5) {
            engine::Log::Warning("跳过已更新文件");
            return {engine::Status::Success(), true};
        }
        // Rebuilt beside the data directory, so that one rename replaces the basis.
        const std::string rebuilt = changes.StagedName();
        // An exception from the patcher becomes a failed status, and since Put comes after the
        // call, a failed rebuild is never queued.
        try {
            Patcher::PatchDeltaFile(*basis, engine::JoinPath(patchFolder, relative + ".delta"),
                                    rebuilt);
            // A rebuilt "version.txt" waits for the end of the step like a new one.
            if (relative == kVersionFile) {
                versionSource = rebuilt;
            } else {
                changes.Put(rebuilt, target);
            }
        } catch (const std::exception& error) {
            status = engine::Status::Failure(
                fmt::format("Failed to patch '{}': {}", target, error.what()));
        }
    }
    return {status};
}

} // namespace host::install
