#pragma once
// A set of renames and deletions that goes in whole or not at all, across a kill or a power cut.
// Everything it puts in place is written and synced elsewhere first (a staging folder on the same
// file system); the journal lists the moves, and once it is on disk the moves count as done:
// Apply performs them, and whoever finds a journal at the next start (Recover) performs them
// again from the top. Each move can be repeated without harm, so a kill anywhere in between ends
// in the same tree. Before the journal is written nothing has changed; after it is removed
// everything has.
//
//   RenameJournal journal(dir + ".journal");
//   journal.Put(staged, dir + "/a.txt");
//   journal.Delete(dir + "/old.txt");
//   if (auto status = journal.Commit(); !status) { ... }  // nothing moved when it fails early
//
// Paths are absolute or relative to the working folder; a journal names them as given.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "engine/status.h"

namespace engine {

class RenameJournal {
public:
    explicit RenameJournal(std::string path) : m_path(std::move(path)) {}

    // Moves the file staged over target, making target's folders first.
    void Put(std::string staged, std::string target);
    // Deletes the file target (never a folder); a missing file is already deleted.
    void Delete(std::string target);
    // Replaces the folder target, whatever it holds, by the folder staged.
    void ReplaceFolder(std::string staged, std::string target);
    bool Empty() const { return m_moves.empty(); }

    // Writes the journal durably, then applies it. A failure before the journal is on disk
    // leaves everything as it was; a later one leaves the journal for Recover.
    Status Commit() const;

    // Applies and removes the journal at path when there is one; success when there is none.
    static Status Recover(const std::string& path);

    // Called before each move of Apply with its position; for tests that cut a commit short.
    static void SetMoveObserver(std::function<void(size_t)> observer);

private:
    enum class Kind { Put, Delete, ReplaceFolder };
    struct Move {
        Kind kind;
        std::string staged;
        std::string target;
    };
    static Status Apply(const std::string& path, const std::vector<Move>& moves);

    std::string m_path;
    std::vector<Move> m_moves;
};

} // namespace engine
