/*
 * Carries out a group of file moves and deletions so that an interrupted run can be finished
 * later. Put, Delete and ReplaceFolder only record moves; Commit writes them all to a journal file
 * and then calls Apply. Recover reads a journal that was left behind and passes its moves to the
 * same Apply. This works because each move can be repeated from the start, whatever part of it was
 * already done. The journal is removed last, after the changed folders are synced.
 */
#include "engine/files/rename_journal.h"

#include <cerrno>
#include <cstring>
#include <set>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/files/file_util.h"
#include "engine/text_lines.h"

namespace engine {

namespace {

// Recover compares this whole line, number included, so changing it makes journals already on disk
// count as damaged.
constexpr std::string_view kHeader = "rename journal 1";
constexpr std::string_view kTrailer = "end";

// One observer is shared by all journals in the process. The function-local static is created on
// first use and starts empty, which Apply tests before calling it.
std::function<void(size_t)>& Observer() {
    static std::function<void(size_t)> observer;
    return observer;
}

Status SyncFolder(const std::string& path) {
    int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return Status::Failure(
            fmt::format("Failed to open folder '{}': {}", path, std::strerror(errno)));
    }
    int result = ::fsync(fd);
    int error = errno;
    ::close(fd);
    if (result != 0) {
        return Status::Failure(
            fmt::format("Failed to sync folder '{}': {}", path, std::strerror(error)));
    }
    return Status::Success();
}

bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// A path may hold any byte but a line break or a tab, which the journal uses.
bool Writable(const std::string& path) {
    return !path.empty() && path.find_first_of("\t\n\r") == std::string::npos;
}

} // namespace

void RenameJournal::Put(std::string staged, std::string target) {
    m_moves.push_back({Kind::Put, std::move(staged), std::move(target)});
}

void RenameJournal::Delete(std::string target) {
    m_moves.push_back({Kind::Delete, std::string(), std::move(target)});
}

void RenameJournal::ReplaceFolder(std::string staged, std::string target) {
    m_moves.push_back({Kind::ReplaceFolder, std::move(staged), std::move(target)});
}

void RenameJournal::SetMoveObserver(std::function<void(size_t)> observer) {
    Observer() = std::move(observer);
}

Status RenameJournal::Commit() const {
    if (m_moves.empty()) {
        return Status::Success();
    }
    std::string text = std::string(kHeader) + "\n";
    // Every name is checked while the text is built, before anything reaches the disk, so one bad
    // path stops the whole group with no move made. A Delete has no staged path, so only its
    // target is checked.
    for (const Move& move : m_moves) {
        if (!Writable(move.target) || (move.kind != Kind::Delete && !Writable(move.staged))) {
            return Status::Failure(fmt::format(
                "Failed to write journal '{}': '{}' cannot be named in it", m_path, move.target));
        }
        switch (move.kind) {
        case Kind::Put:
            text += fmt::format("put\t{}\t{}\n", move.staged, move.target);
            break;
        case Kind::Delete:
            text += fmt::format("del\t{}\n", move.target);
            break;
        case Kind::ReplaceFolder:
            text += fmt::format("folder\t{}\t{}\n", move.staged, move.target);
            break;
        }
    }
    text += std::string(kTrailer) + "\n";
    // Durable: the file and its folder are synced before the first move.
    if (Status written = WriteFileAtomic(m_path, text, Durability::Durable); !written) {
        return written;
    }
    // If a move fails, Apply returns before removing the journal, so a later Recover can start
    // again from the first move.
    return Apply(m_path, m_moves);
}

Status RenameJournal::Recover(const std::string& path) {
    if (!Exists(path)) {
        return Status::Success();
    }
    auto text = ReadFileText(path);
    if (!text) {
        return text.status();
    }
    const std::vector<std::string> lines = SplitLines(*text, kTextFileLines);
    auto corrupt = [&] {
        return Status::Failure(fmt::format("Failed to read journal '{}': it is damaged", path));
    };
    // Written whole through a rename: a journal without its trailer was never written by us.
    size_t last = lines.size();
    while (last > 0 && lines[last - 1].empty()) {
        --last;
    }
    // The count is tested first, so that both lines exist when they are compared. Two lines,
    // header and trailer, are the least a journal can hold.
    if (last < 2 || lines[0] != kHeader || lines[last - 1] != kTrailer) {
        return corrupt();
    }
    // All lines are parsed before the first move runs, so a damaged line leaves the tree
    // untouched.
    std::vector<Move> moves;
    for (size_t i = 1; i + 1 < last; ++i) {
        const std::vector<std::string> fields = SplitFields(lines[i], '\t');
        if (fields.size() == 3 && fields[0] == "put") {
            moves.push_back({Kind::Put, fields[1], fields[2]});
        } else if (fields.size() == 2 && fields[0] == "del") {
            moves.push_back({Kind::Delete, std::string(), fields[1]});
        } else if (fields.size() == 3 && fields[0] == "folder") {
            moves.push_back({Kind::ReplaceFolder, fields[1], fields[2]});
        } else {
            return corrupt();
        }
    }
    return Apply(path, moves);
}

// Runs the moves in recorded order, and may meet a tree where some of them are already done. Only
// folders are synced here, so the content of staged files must be on disk beforehand to survive a
// power cut.
Status RenameJournal::Apply(const std::string& path, const std::vector<Move>& moves) {
    // Folders whose entries changed; syncing them puts the moves on disk before the journal goes.
    const std::string root = ParentPath(path);
    std::set<std::string> folders{root.empty() ? std::string(".") : root};
    for (size_t i = 0; i < moves.size(); ++i) {
        if (const auto& observer = Observer()) {
            observer(i);
        }
        const Move& move = moves[i];
        const std::string folder = ParentPath(move.target);
        switch (move.kind) {
        case Kind::Put:
            // A staged file that is gone was moved by an earlier attempt.
            if (Exists(move.staged)) {
                // rename does not create missing parents, so the target's folder is made first.
                if (Status made = CreateDirectories(folder.empty() ? "." : folder); !made) {
                    return made;
                }
                if (Status moved = MoveFile(move.staged, move.target); !moved) {
                    return moved;
                }
            }
            break;
        case Kind::Delete: {
            struct stat info {};
            // lstat makes a symbolic link count as itself, so the link is deleted and not what it
            // points to. A missing target is already done, and a folder is left in place.
            if (::lstat(move.target.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) &&
                ::unlink(move.target.c_str()) != 0 && errno != ENOENT) {
                return Status::Failure(
                    fmt::format("Failed to delete '{}': {}", move.target, std::strerror(errno)));
            }
            break;
        }
        case Kind::ReplaceFolder: {
            // rename cannot replace a folder that has entries, so the target is first set aside
            // under this name. If a run stops after that, the next one finds staged but no target,
            // keeps the old copy and moves staged in. If it stops after the second move, staged is
            // gone and only the sync and the cleanup remain.
            const std::string old = move.target + ".old";
            if (Exists(move.staged)) {
                if (Exists(move.target)) {
                    if (Status removed = RemoveAll(old); !removed) {
                        return removed;
                    }
                    if (Status moved = MoveFile(move.target, old); !moved) {
                        return moved;
                    }
                }
                if (Status moved = MoveFile(move.staged, move.target); !moved) {
                    return moved;
                }
            }
            // The new folder's entry must be on disk before the old copy is deleted, or a power
            // cut could lose both. The target's parent must already exist, as this case does not
            // create it.
            if (Status synced = SyncFolder(folder); !synced) {
                return synced;
            }
            if (Status removed = RemoveAll(old); !removed) {
                return removed;
            }
            break;
        }
        }
        // A folder made for the file is an entry of its parent: sync the chain up to the
        // journal's own folder, which holds the tree the journal changes.
        for (std::string up = folder;
             up.size() > root.size() && up.starts_with(root) && folders.insert(up).second;
             up = ParentPath(up)) {
        }
    }
    // With the journal in "data" and a target "data/a/b/f", the set holds "data", "data/a" and
    // "data/a/b".
    for (const std::string& folder : folders) {
        // A recorded folder may not exist, as when a Delete named a file in a folder that was
        // never made.
        if (IsDirectory(folder)) {
            if (Status synced = SyncFolder(folder); !synced) {
                return synced;
            }
        }
    }
    // Called with the number of moves once they are all done and synced, while the journal still
    // exists.
    if (const auto& observer = Observer()) {
        observer(moves.size());
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return Status::Failure(
            fmt::format("Failed to delete journal '{}': {}", path, std::strerror(errno)));
    }
    // Makes the removal itself last. A journal that came back after a power cut would be replayed,
    // and its "del" lines could delete files created since.
    return SyncFolder(root);
}

} // namespace engine
