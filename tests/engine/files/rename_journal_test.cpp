/*
 * Runs a rename journal against real files in temporary folders. Put, Delete and ReplaceFolder
 * queue moves, Commit carries them out, and Recover finishes from the journal file what a stopped
 * Commit left behind. CutAt stops either of them at a chosen move by throwing CutShort from an
 * observer. Results are judged by reading the whole data folder into a Tree and comparing it with
 * the state before or after, so a stray or missing file fails as surely as a wrong one.
 */
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/files/file_util.h"
#include "engine/files/rename_journal.h"
#include "tests/common/temp_dir.h"

namespace {

using vantrok::test::TempDir;
using Tree = std::map<std::string, std::string>;

// Keys are paths relative to `root`. A folder that can't be listed gives an empty tree, so a
// missing folder compares equal to an empty one. A file that can't be read shows as "?" and so
// stays visible in the comparison.
Tree Read(const std::string& root) {
    Tree tree;
    auto files = engine::ListFilesRecursive(root);
    if (files) {
        for (const std::string& file : *files) {
            tree[file] = engine::ReadFileText(engine::JoinPath(root, file)).value_or("?");
        }
    }
    return tree;
}

// A type of its own, so EXPECT_THROW can tell the staged stop from a real failure.
struct CutShort : std::runtime_error {
    CutShort() : std::runtime_error("cut short") {}
};

// Stops Apply before its move `at` (moves.size(): after the last, before the journal goes),
// as a kill there would.
class CutAt {
public:
    explicit CutAt(size_t at) {
        // The observer is static, shared by all journals, so only one CutAt can be in force at a
        // time.
        engine::RenameJournal::SetMoveObserver([at](size_t move) {
            if (move == at) {
                throw CutShort();
            }
        });
    }
    // Clearing it here ends the cut with the scope; otherwise the Recover that follows would be
    // stopped too.
    ~CutAt() { engine::RenameJournal::SetMoveObserver({}); }
};

// A data folder at the old version and a staging folder beside it with the new files.
struct Install {
    // Must stay the first member: the paths below are initialised from it in declaration order.
    TempDir dir{"journal"};
    std::string data = dir / "data";
    std::string staging = dir / "data.staging";
    // Beside `data`, not inside it, so Read(data) never lists the journal.
    std::string journalPath = dir / "data.journal";

    Install() {
        dir.Write("data/version.txt", "1");
        dir.Write("data/keep.txt", "keep");
        dir.Write("data/gone.txt", "gone");
        dir.Write("data/ui/atlas.bin", "atlas 1");
        dir.Write("data/maps", "a file that a folder replaces");
        dir.Write("data.staging/s1", "atlas 2");
        dir.Write("data.staging/s2", "forest");
        dir.Write("data.staging/s3", "new/deep");
        dir.Write("data.staging/s4", "2");
    }
    // Six moves, numbered 0 to 5 in the order queued. The order matters: the file `maps` has to be
    // deleted (move 2) before maps/forest.bin can be put into a folder of that name (move 3).
    engine::RenameJournal Journal() const {
        engine::RenameJournal journal(journalPath);
        journal.Put(staging + "/s1", data + "/ui/atlas.bin");
        journal.Delete(data + "/gone.txt");
        journal.Delete(data + "/maps");
        journal.Put(staging + "/s2", data + "/maps/forest.bin");
        // Neither new nor new/deep exists yet, so the put has to create both.
        journal.Put(staging + "/s3", data + "/new/deep/file.txt");
        journal.Put(staging + "/s4", data + "/version.txt");
        return journal;
    }
};

// Mirrors what Install writes under data/; change the two together.
const Tree kBefore = {{"version.txt", "1"},
                      {"keep.txt", "keep"},
                      {"gone.txt", "gone"},
                      {"ui/atlas.bin", "atlas 1"},
                      {"maps", "a file that a folder replaces"}};
// No move names keep.txt, so it has to come through untouched.
const Tree kAfter = {{"version.txt", "2"},
                     {"keep.txt", "keep"},
                     {"ui/atlas.bin", "atlas 2"},
                     {"maps/forest.bin", "forest"},
                     {"new/deep/file.txt", "new/deep"}};

TEST(RenameJournal, CommitPutsEverythingInPlaceAndLeavesNoJournal) {
    Install install;
    ASSERT_EQ(Read(install.data), kBefore);
    ASSERT_TRUE(install.Journal().Commit().ok());
    EXPECT_EQ(Read(install.data), kAfter);
    EXPECT_FALSE(engine::PathExists(install.journalPath));
    // The staged files are moved, not copied, so none is left here.
    EXPECT_EQ(Read(install.staging), Tree());
    // Having no journal is success, not an error, and changes nothing.
    EXPECT_TRUE(engine::RenameJournal::Recover(install.journalPath).ok());
    EXPECT_EQ(Read(install.data), kAfter);
}

TEST(RenameJournal, ACommitCutShortAnywhereIsRolledForwardByRecover) {
    // Moves run from 0 to 5, and 6 is the stop after the last one, while the journal still exists.
    // A move added to Install::Journal needs a higher bound here.
    for (size_t at = 0; at <= 6; ++at) {
        SCOPED_TRACE(fmt::format("cut before move {}", at));
        Install install;
        {
            CutAt cut(at);
            EXPECT_THROW((void)install.Journal().Commit(), CutShort);
        }
        // Holds even for a cut before move 0, so the journal must be on disk before anything is
        // moved.
        ASSERT_TRUE(engine::PathExists(install.journalPath));
        // A second start cut short at the same place changes nothing that matters either.
        {
            CutAt cut(at);
            // Recover counts from the journal's start as Commit does. With `at` 3, moves 0 to 2
            // were done by Commit, so Recover has to get past a put whose staged file is already
            // gone.
            EXPECT_THROW((void)engine::RenameJournal::Recover(install.journalPath), CutShort);
        }
        ASSERT_TRUE(engine::RenameJournal::Recover(install.journalPath).ok());
        EXPECT_EQ(Read(install.data), kAfter);
        EXPECT_FALSE(engine::PathExists(install.journalPath));
    }
}

TEST(RenameJournal, ReplacesAFolderWholeAcrossACut) {
    for (size_t at = 0; at <= 1; ++at) {
        SCOPED_TRACE(fmt::format("cut before move {}", at));
        TempDir dir("journal-folder");
        dir.Write("data/old.txt", "old");
        dir.Write("data/sub/old.txt", "old");
        // Shares no name with the old files, so a merge of the two folders would show up as
        // leftover entries.
        dir.Write("data.extract/new.txt", "new");
        engine::RenameJournal journal(dir / "data.journal");
        journal.ReplaceFolder(dir / "data.extract", dir / "data");
        {
            CutAt cut(at);
            EXPECT_THROW((void)journal.Commit(), CutShort);
        }
        ASSERT_TRUE(engine::RenameJournal::Recover(dir / "data.journal").ok());
        EXPECT_EQ(Read(dir / "data"), (Tree{{"new.txt", "new"}}));
        EXPECT_FALSE(engine::PathExists(dir / "data.extract"));
        EXPECT_FALSE(engine::PathExists(dir / "data.old"));
        EXPECT_FALSE(engine::PathExists(dir / "data.journal"));
    }
}

TEST(RenameJournal, ADamagedJournalIsRefusedAndNothingMoves) {
    // A journal is a header line, tab-separated moves and a closing `end`; each text has some of
    // that wrong or lacking.
    const std::vector<std::string> texts = {
        "",
        "rename journal 1\nput\ta\n",                  // no trailer: never written whole
        "rename journal 2\nend\n",                     // another format
        "rename journal 1\nmove\tx\ty\nend\n",         // an unknown move
        "rename journal 1\nput\tonly-one-path\nend\n", // a move without its target
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        Install install;
        ASSERT_TRUE(engine::WriteFileAtomic(install.journalPath, text).ok());
        // An empty journal file is an error, unlike an absent one.
        const engine::Status recovered = engine::RenameJournal::Recover(install.journalPath);
        ASSERT_FALSE(recovered.ok());
        EXPECT_NE(recovered.error().find("damaged"), std::string::npos) << recovered.error();
        EXPECT_EQ(Read(install.data), kBefore);
    }
}

TEST(RenameJournal, NamesThatCannotBeWrittenFailBeforeAnythingMoves) {
    Install install;
    engine::RenameJournal journal(install.journalPath);
    journal.Put(install.staging + "/s1", install.data + "/ui/atlas.bin");
    // Tabs separate the fields of a journal line, so this path can't be written down. The put
    // before it is valid, and the unchanged tree shows that it was not carried out first.
    journal.Put(install.staging + "/s2", install.data + "/tab\there");
    EXPECT_FALSE(journal.Commit().ok());
    EXPECT_EQ(Read(install.data), kBefore);
    EXPECT_FALSE(engine::PathExists(install.journalPath));
}

} // namespace
