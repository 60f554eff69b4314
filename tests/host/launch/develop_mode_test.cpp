/*
 * Starts a whole game per case with chosen switch files in its content, then checks what the
 * launch made of them: the mode flags, the app info line, the log, the developer objects and the
 * build version record. Files in the persistent folder are written before Start, because the
 * launch has to find them there. The results are read from static members of DevelopModeController
 * after a few frames.
 */
#include <gtest/gtest.h>

#include "engine/core/game_object.h"
#include "engine/files/file_util.h"
#include "engine/net/reachability.h"
#include "host/launch/develop_mode_controller.h"
#include "host/services/log_viewer.h"
#include "host/services/test_fps_log.h"
#include "tests/host/launch/launch_game_fixture.h"

namespace {

using host::DevelopModeController;
using vantrok::test::GameOptions;
using vantrok::test::LaunchGame;

TEST(DevelopMode, SwitchFilesSetTheModesAndTheAppInfoLine) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::string installedVersion; // "version.txt" in the data directory; empty for none
        // The third part is the installed version, "0.1" when there is none and "1.0.3" when
        // version.txt says so. The last digit is 1 with hot fixes on and 0 with them off.
        std::string appInfo;
        bool developMode;
        bool disableHotFix;
        const char* logLine;
    };
    // A switch works by its content, not by its presence: the empty files of the second case leave
    // both modes as they are without files.
    const Case cases[] = {
        {"fresh install, no switches", {}, "", "v1.0.0-42-0.1-1", false, false, "enable hotfix!"},
        {"empty switch files",
         {{"developmode.txt", ""}, {"disablehotfix.txt", ""}},
         "",
         "v1.0.0-42-0.1-1",
         false,
         false,
         "not develop mode!"},
        {"hot fixes off",
         {{"disablehotfix.txt", "1"}},
         "",
         "v1.0.0-42-0.1-0",
         false,
         true,
         "disable hotfix!"},
        {"develop mode",
         {{"developmode.txt", "qa build"}},
         "1.0.3",
         "v1.0.0-42-1.0.3-1",
         true,
         false,
         "developModeInfo = qa build"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchGame game({.contentFiles = c.files});
        // Writing the empty string would create an empty version.txt, which is not the same as
        // having none.
        if (!c.installedVersion.empty()) {
            game.dir.Write("persistent/StreamingAssets/version.txt", c.installedVersion);
        }
        game.Start();
        game.Frames(3);
        EXPECT_EQ(DevelopModeController::appInfoContent, c.appInfo);
        EXPECT_EQ(DevelopModeController::isDevelopMode, c.developMode);
        EXPECT_EQ(DevelopModeController::isDisableHotFix(), c.disableHotFix);
        EXPECT_TRUE(game.Logged(c.logLine));
        EXPECT_TRUE(game.Logged("appsflyer init!"));
        EXPECT_EQ(engine::GameObject::Find("TestFpsLog") != nullptr, c.developMode);
        EXPECT_EQ(DevelopModeController::TestAgent() != nullptr, c.developMode);
        engine::GameObject* reporter = engine::GameObject::Find("Reporter");
        // The object is expected in both modes, only its LogViewer depends on the mode; the
        // assertion also protects the dereference below.
        ASSERT_NE(reporter, nullptr);
        const host::LogViewer* viewer = reporter->GetComponent<host::LogViewer>();
        // The null check comes first, so a missing viewer gives false, the value expected outside
        // develop mode.
        EXPECT_EQ(viewer != nullptr && viewer->showOnError && viewer->numOfCircleToShow == 2,
                  c.developMode);
    }
}

TEST(DevelopMode, HotFixesOffGoStraightToTheExtractionCheck) {
    engine::ScopedReachability network(engine::NetworkReachability::ViaLocalAreaNetwork);
    // The text "off" switches hot fixes off because it is not empty; its meaning is not read.
    LaunchGame game({.contentFiles = {{"disablehotfix.txt", "off"}}});
    game.Start();
    ASSERT_TRUE(game.StepUntil([&] { return game.Manager() != nullptr; }));
    // Counted from the moment the manager exists, which leaves the extraction time to begin.
    game.Frames(25);
    EXPECT_FALSE(game.log->ContainsSubstring("checkversion file url"));
    EXPECT_TRUE(game.Logged("extraFileNum = 2")) << "the extraction began";
    EXPECT_TRUE(game.log->ContainsSubstring("SplitObb = "));
}

TEST(DevelopMode, BuildVersionRecordOnlyInDevelopMode) {
    struct Case {
        const char* name;
        bool developMode;
        std::string stored; // the persistent record before the start; empty for none
        bool equaledAtStart;
        // Rows that leave this out get "7"; only the rows with line breaks set their own text.
        std::string packaged = "7";
    };
    // The flag means "not older" rather than "the same": against a packaged 7, a stored 6 gives
    // false, while 7 and 8 give true. Trailing line breaks do not count. Outside develop mode it
    // is true even without a record.
    const Case cases[] = {
        {"not develop mode", false, "", true},
        {"develop mode, no record", true, "", false},
        {"develop mode, older record", true, "6", false},
        {"develop mode, same record", true, "7", true},
        // As an editor saves them; the record written last time is the package's own text.
        {"develop mode, lines ending in a line break", true, "7\n", true, "7\n"},
        {"develop mode, newer record", true, "8\r\n", true, "7\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, std::string>> files = {
            {"buildappversion.txt", c.packaged}};
        if (c.developMode) {
            files.emplace_back("developmode.txt", "dev");
        }
        LaunchGame game({.contentFiles = files});
        std::string record = game.dir / "persistent/buildappversion.txt";
        if (!c.stored.empty()) {
            game.dir.Write("persistent/buildappversion.txt", c.stored);
        }
        game.Start();
        game.Frames(4);
        // Read before the update below, since it is about the record found at the start.
        EXPECT_EQ(DevelopModeController::getBuildAppVersionEqualed(), c.equaledAtStart);

        DevelopModeController::updateBuildAppVersion();
        if (c.developMode) {
            EXPECT_TRUE(game.Logged("newbuildappversion =" + c.packaged));
            // The packaged text is copied as it is, line break included, even over a newer record:
            // "8\r\n" becomes "7\r\n".
            EXPECT_EQ(engine::ReadFileText(record).value_or(""), c.packaged);
        } else {
            // Outside develop mode the update must not create the record at all.
            EXPECT_EQ(engine::IsRegularFile(record), false);
        }
    }
}

} // namespace
