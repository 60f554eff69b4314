/*
 * Plays the host's launch inside a LaunchGame and checks what the launch screen shows, what gets
 * logged and what scripts can reach. A test sets the reachability, builds the game, writes or
 * configures what the launch will read, calls Start() and steps frames until Manager() is
 * non-null; then it reads the dialog state or taps a button and steps again to see the effect.
 * Reachability is process-wide state, so a test sets it before the game exists. Tests that want to
 * drive the manager by hand start without a network, because the launch then waits on its
 * no-network dialog instead of going on to the version check.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/files/file_util.h"
#include "engine/net/reachability.h"
#include "engine/web/web_request.h"
#include "host/core/app_const.h"
#include "host/core/facade.h"
#include "host/launch/game_manager.h"
#include "host/launch/launch_widgets.h"
#include "host/scripthost/lua_manager.h"
#include "tests/common/android_package.h"
#include "tests/common/loopback_nginx.h"
#include "tests/common/test_ca.h"
#include "tests/host/launch/launch_game_fixture.h"

namespace {

using engine::NetworkReachability;
using engine::ScopedReachability;
using testing::HasSubstr;
using vantrok::test::GameOptions;
using vantrok::test::LaunchGame;

// The tests read this object's active state next to the dialog's btn2 text: it is expected to be
// active exactly when the dialog has a second button.
constexpr const char* kButton2 = "Launch/UI/LaunchCanvas/emploading/RemindDialog/Buttons/Button2";

// The launch text expected for a dictionary key: T("ui_tyxx_tips1835") is "text of
// ui_tyxx_tips1835". Expectations can thus tell one key from another without depending on a
// translation.
std::string T(const char* key) {
    return std::string("text of ") + key;
}

// A launch whose content server refuses at once, on loopback.
void PointUpdatesAtNothing(LaunchGame& game) {
    // The launch takes its update URL from this file, so callers write it before Start(). The port
    // is a free one with no listener, which makes a request fail quickly instead of leaving the
    // machine.
    game.dir.Write("persistent/hackupdateurl.txt",
                   "https://127.0.0.1:" + std::to_string(vantrok::test::FreeLoopbackPort()) +
                       "/ko");
}

// Runs the same launch under each reachability value. With no network it stops on a one-button
// dialog; mobile data and a local network both go on to the package version check without a
// dialog.
TEST(GameManager, NetworkCheckGatesTheLaunch) {
    struct Case {
        NetworkReachability network;
        bool dialog;
    };
    for (Case c : {Case{NetworkReachability::NotReachable, true},
                   Case{NetworkReachability::ViaMobileData, false},
                   Case{NetworkReachability::ViaLocalAreaNetwork, false}}) {
        SCOPED_TRACE(std::string(engine::ToString(c.network)));
        // Declared ahead of the game so that the value is in force when the launch first asks,
        // and, as locals are destroyed in reverse order, stays so until the game is gone.
        ScopedReachability network(c.network);
        LaunchGame game;
        PointUpdatesAtNothing(game);
        game.Start();
        // Start() alone does not give a manager; it appears while frames run. The pointer is
        // dereferenced right after, hence ASSERT rather than EXPECT.
        ASSERT_TRUE(game.StepUntil([&] { return game.Manager() != nullptr; }));
        host::GameManager& manager = *game.Manager();
        // Holds without a network too: the dialog belongs to a manager that has launched, unlike
        // the damaged package case below, where Launched() stays false.
        EXPECT_TRUE(manager.Launched());
        EXPECT_EQ(manager.ProgressText(), T("ui_tyxx_tips1835"));
        // find() returning 0 means the URL starts with this text, which shows that the file
        // written by PointUpdatesAtNothing was taken up.
        EXPECT_EQ(manager.Stages().updateUrl.find("https://127.0.0.1:"), 0u);
        EXPECT_EQ(manager.Dialog().visible, c.dialog);
        if (c.dialog) {
            EXPECT_EQ(manager.Dialog().content, T("ui_tyxx_tips1924"));
            EXPECT_EQ(manager.Dialog().btn1, T("ui_tyxx_button1925"));
            // An empty second text is how a one-button dialog reads.
            EXPECT_EQ(manager.Dialog().btn2, "");
        }

        // One second later the package version check starts, and only with a network.
        game.Frames(9);
        // Brackets the delay from both sides: after nine frames the check must not have begun, and
        // after eleven it must have, provided there is a network. Changing the fixture's default
        // frame time would shift both counts.
        EXPECT_FALSE(game.log->ContainsSubstring("checkversion file url = "));
        game.Frames(2);
        EXPECT_EQ(game.log->ContainsSubstring("checkversion file url = "), !c.dialog);
        if (!c.dialog) {
            EXPECT_EQ(host::AppConst::version, "1.0.0");
            EXPECT_EQ(manager.gameObject()->scene(), &game.engine->Scenes().KeptScene());
        }
    }
}

// A damaged archive makes the package data check fail before the launch proper. The manager exists
// but stays idle, with no progress text, launch dialog or version check, and the one thing shown
// is a native dialog recorded by the activity.
TEST(GameManager, FailedPackageDataCheckEndsOnTheAndroidDialog) {
    LaunchGame game({.damagedArchive = true});
    game.Start();
    ASSERT_TRUE(game.StepUntil([&] { return game.Manager() != nullptr; }));
    // Well beyond the eleven frames after which a healthy launch has logged its version check, so
    // the missing log line below means that it did not start, not that it is still due.
    game.Frames(30);

    host::GameManager& manager = *game.Manager();
    EXPECT_FALSE(manager.Launched());
    EXPECT_EQ(manager.ProgressText(), "");
    EXPECT_FALSE(manager.Dialog().visible);
    EXPECT_FALSE(game.log->ContainsSubstring("checkversion file url"));
    EXPECT_FALSE(game.Logged("appsflyer init!")) << "the develop-mode controller stays idle too";
    std::vector<sdk::NativeDialog> dialogs = game.activity->Dialogs();
    // Exactly one dialog, and an ASSERT because the lines below index into the list.
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].kind, sdk::NativeDialog::Kind::ObbCheckError);
    EXPECT_EQ(dialogs[0].url, "https://play.google.com/apps/testing/com.quorvane.demo");
    EXPECT_EQ(dialogs[0].title, "Error!");
    EXPECT_EQ(dialogs[0].content, "Game data corrupted, please reinstall the game.");
    EXPECT_EQ(dialogs[0].confirmButton, "Go to store");
}

// Calls the dialog methods directly on a manager that waits without a network, so the launch does
// not move on and replace the dialogs under test.
TEST(GameManager, LaunchDialogs) {
    ScopedReachability network(NetworkReachability::NotReachable);
    LaunchGame game;
    game.Start();
    ASSERT_TRUE(game.StepUntil([&] { return game.Manager() != nullptr; }));
    host::GameManager& manager = *game.Manager();
    engine::GameObject* button2 = host::launch_widgets::FindObject(kButton2);
    ASSERT_NE(button2, nullptr);
    // The reload is seen through its scene: the lookup gives null until a scene named "reload"
    // exists.
    auto reloading = [&] { return game.engine->Scenes().GetSceneByName("reload") != nullptr; };

    {
        SCOPED_TRACE("a one-button dialog after a two-button dialog");
        // Collects the names of the actions that ran, in order, so one comparison shows both what
        // ran and what did not.
        std::vector<std::string> ran;
        manager.showDialog(
            "first", "a", [&] { ran.push_back("a"); }, "b", [&] { ran.push_back("b"); });
        EXPECT_TRUE(button2->activeSelf());
        manager.showDialog(
            "second", "c", [&] { ran.push_back("c"); }, "", nullptr);
        EXPECT_FALSE(button2->activeSelf());
        // Button 2 belonged to the first dialog. Its action "b" must be gone once the second
        // dialog is up, so this tap adds nothing and the list ends as just "c".
        manager.TapDialogButton(2);
        manager.TapDialogButton(1);
        EXPECT_EQ(ran, std::vector<std::string>{"c"});
        EXPECT_TRUE(manager.Dialog().visible) << "the action did not hide it";
        EXPECT_TRUE(game.Logged("Launch dialog: \"second\" [c]"));
    }
    {
        SCOPED_TRACE("update size on mobile data");
        // 1572864 bytes are 1.5 times 1048576, so the size appears as "1.50" between the two
        // halves of the text, with two decimals.
        manager.showHotUpdateRemindDialog(1572864);
        EXPECT_EQ(manager.Dialog().content, T("ui_tyxx_tips1901") + "1.50" + T("ui_tyxx_tips1902"));
        EXPECT_EQ(manager.Dialog().btn1, T("ui_tyxx_tips1892"));
        EXPECT_EQ(manager.Dialog().btn2, T("ui_tyxx_tips1893"));
        EXPECT_TRUE(button2->activeSelf());
        // Declining the download reloads the launch; the scene is looked for one frame after the
        // tap.
        manager.TapDialogButton(2);
        game.Frames(1);
        EXPECT_TRUE(reloading()) << "Button2 reloads";
    }
}

// Follows the launch's own no-network dialog from its log line to its button. Here the action
// hides the dialog, whereas the dialog in LaunchDialogs stays visible after its tap because its
// action does not hide it.
TEST(GameManager, NoNetworkButtonHidesTheDialogAndReloads) {
    ScopedReachability network(NetworkReachability::NotReachable);
    LaunchGame game;
    game.Start();
    ASSERT_TRUE(game.StepUntil([&] { return game.Manager() != nullptr; }));
    host::GameManager& manager = *game.Manager();
    EXPECT_TRUE(game.Logged("Launch dialog: \"" + T("ui_tyxx_tips1924") + "\" [" +
                            T("ui_tyxx_button1925") + "]"));
    // Taps the button's object, found by its path in the scene, instead of passing a number to
    // TapDialogButton, so the link from the object to the dialog action is covered as well.
    EXPECT_TRUE(manager.TapObject(host::launch_widgets::FindObject(
        "Launch/UI/LaunchCanvas/emploading/RemindDialog/Buttons/Button1")));
    EXPECT_FALSE(manager.Dialog().visible);
    game.Frames(1);
    EXPECT_NE(game.engine->Scenes().GetSceneByName("reload"), nullptr);
}

// Sends one notice request that succeeds and one that is refused. In both cases the script
// function serverNotify must get a single call, with the response body in the first and the error
// text in the second.
TEST(GameManager, ServerNoticeReportsTheResponseOrTheError) {
    vantrok::test::TempDir site("site");
    site.Write("notice.txt", "maintenance at noon");
    vantrok::test::TempDir certs("certs");
    vantrok::test::TestCertificateAuthority ca(certs.Path());
    vantrok::test::ServerCertificate cert = ca.Issue("server", "IP:127.0.0.1");
    vantrok::test::LoopbackNginx nginx(
        {.root = site.Path(), .certFile = cert.certFile, .keyFile = cert.keyFile});
    ScopedReachability network(NetworkReachability::NotReachable);
    LaunchGame game;
    // Has to come before the first request: the server's certificate is signed by the test's own
    // authority, which no default certificate store contains.
    game.engine->Web().SetCaFile(ca.CertFile());
    game.Start();
    ASSERT_TRUE(game.StepUntil([&] { return game.Manager() != nullptr; }));
    host::GameManager& manager = *game.Manager();
    // The manager came up without a network and waits on its dialog. The network is switched on
    // only now, for the notice requests.
    engine::Reachability::Set(NetworkReachability::ViaLocalAreaNetwork);
    script::LuaState& lua =
        host::AppFacade::Instance().GetManager<host::LuaManager>("LuaManager")->Runtime().State();
    // Lua's require returns what package.loaded holds under a name, so this table stands in for
    // the real module. It appends each text it receives to the global list "notices".
    lua.DoString(R"(
        notices = {}
        package.loaded["net.NetWork"] = {
            serverNotify = function(text) notices[#notices + 1] = text end,
        })");
    // Reads the global afresh on each call, so later notices show up without fetching the list
    // again by hand.
    auto notices = [&] { return lua.GetGlobal("notices").To<std::vector<std::string>>().value(); };

    manager.getServerNotify(nginx.Url("/notice.txt"));
    // A real server answers this request, so the wait is in real time; frames stepped at full
    // speed could run out before the response arrives.
    ASSERT_TRUE(game.StepUntilRealtime(
        [&] { return game.log->ContainsSubstring("doGetServerNotify data: "); }));
    EXPECT_TRUE(game.Logged("doGetServerNotify data: maintenance at noon"));
    EXPECT_EQ(notices(), std::vector<std::string>{"maintenance at noon"});

    manager.getServerNotify(
        "https://127.0.0.1:" + std::to_string(vantrok::test::FreeLoopbackPort()) + "/notice.txt");
    ASSERT_TRUE(game.StepUntilRealtime(
        [&] { return game.log->ContainsSubstring("doGetServerNotify error: "); }));
    // Leaves a few frames in which a second report of the same failure could appear, so that the
    // count of one below means something.
    game.Frames(5);
    int errors = 0;
    for (const std::string& line : game.log->Lines()) {
        if (line.starts_with("doGetServerNotify error: ")) {
            ++errors;
            EXPECT_THAT(line, HasSubstr("Failed to GET"));
        }
    }
    EXPECT_EQ(errors, 1);
    // Two entries over both requests: the failure added exactly one. The size is asserted first
    // because the next line reads the second entry.
    ASSERT_EQ(notices().size(), 2u) << "called once more";
    EXPECT_THAT(notices()[1], HasSubstr("Failed to GET"));
}

// Calls the manager from Lua as game scripts do, checking component lookup first and then both
// forms of UnzipWithPath.
TEST(GameManager, ScriptsUnpackThroughTheManager) {
    ScopedReachability network(NetworkReachability::NotReachable);
    LaunchGame game;
    game.Start();
    ASSERT_TRUE(game.StepUntil([&] { return game.Manager() != nullptr; }));
    vantrok::test::TempDir dir("unzip");
    vantrok::test::WriteZip(dir / "a.zip", {{"x/y.txt", "y"}});
    script::LuaState& lua =
        host::AppFacade::Instance().GetManager<host::LuaManager>("LuaManager")->Runtime().State();
    // Lua gets the manager itself, the archive's path, and the archive's whole content as a
    // string, which the byte form takes as its third argument.
    lua.SetGlobal("gm", game.Manager());
    lua.SetGlobal("zip", dir / "a.zip");
    lua.SetGlobal("bytes", engine::ReadFileText(dir / "a.zip").value());
    lua.SetGlobal("root", dir.Path());
    // The file form, then the byte form (the path is then unused); each unpacks into the folder
    // of its destination.
    // Scripts also find the managers among the components of "GameManager".
    auto found = lua.DoString(R"(
        local carrier = gm.gameObject
        return carrier:GetComponent("GameManager") == gm,
               carrier:GetComponent("ResourceManager").gameObject == carrier)");
    EXPECT_TRUE(found.at(0).AsBoolean());
    EXPECT_TRUE(found.at(1).AsBoolean());
    lua.DoString(R"(
        gm:UnzipWithPath(zip, root .. "/file/dest")
        gm:UnzipWithPath("", root .. "/bytes/dest", bytes))");
    game.Frames(5);
    // The last part of the destination is not used as a folder: for root/file/dest the folder is
    // root/file, so the entry x/y.txt lands at root/file/x/y.txt. The byte form puts it under
    // root/bytes in the same way.
    EXPECT_EQ(engine::ReadFileText(dir / "file/x/y.txt").value(), "y");
    EXPECT_EQ(engine::ReadFileText(dir / "bytes/x/y.txt").value(), "y");
}

} // namespace

namespace {

// The package version check's dialogs on the launch screen, against a content server on loopback.
TEST(GameManager, VersionCheckDialogs) {
    // One row describes what the server answers, the dialog expected from it, and the button to
    // tap. An empty btn2 stands for a dialog that leaves no way to decline.
    struct Case {
        const char* name;
        const char* record; // appversion.json; null: no server
        std::string btn2;
        const char* content;
        int tap;
    };
    // The installed package is 1.0.0, as NetworkCheckGatesTheLaunch shows, so a record with 2.0.0
    // counts as newer. "forceupdate" then decides whether the second button is offered: "1" leaves
    // it out, "0" shows it.
    const Case cases[] = {
        {"newer package, forced",
         R"({"url": "market://details?id=demo", "version": "2.0.0", "forceupdate": "1"})", "",
         "ui_tyxx_tips1891", 1},
        {"newer package, optional",
         R"({"url": "market://details?id=demo", "version": "2.0.0", "forceupdate": "0"})",
         T("ui_tyxx_tips1893"), "ui_tyxx_tips1891", 2},
        {"version check failed three times", nullptr, "", "ui_tyxx_tips1900", 1},
    };
    vantrok::test::TempDir certs("certs");
    vantrok::test::TestCertificateAuthority ca(certs.Path());
    vantrok::test::ServerCertificate cert = ca.Issue("server", "IP:127.0.0.1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vantrok::test::TempDir site("site");
        // Held outside the branch below and ahead of the game, so the server lives until the game
        // that talks to it has been destroyed.
        std::unique_ptr<vantrok::test::LoopbackNginx> nginx;
        // Starts as an address that refuses connections; a row with a record replaces it by the
        // running server's URL, while the row without one keeps it to make the version check fail.
        std::string url =
            "https://127.0.0.1:" + std::to_string(vantrok::test::FreeLoopbackPort()) + "/ko";
        if (c.record != nullptr) {
            // The path is what the launch appends to its update URL: "/ko" from the URL, then
            // patch/android/appversion.json.
            site.Write("ko/patch/android/appversion.json", c.record);
            nginx = std::make_unique<vantrok::test::LoopbackNginx>(vantrok::test::NginxOptions{
                .root = site.Path(), .certFile = cert.certFile, .keyFile = cert.keyFile});
            url = nginx->Url("/ko");
        }
        ScopedReachability network(NetworkReachability::ViaLocalAreaNetwork);
        // Frames close to real time: the check's time-out counts frame time.
        LaunchGame game({.frameTime = 0.005});
        // Both the certificate authority and the update URL must be in place before Start(),
        // because the version check begins by itself some frames later.
        game.engine->Web().SetCaFile(ca.CertFile());
        game.dir.Write("persistent/hackupdateurl.txt", url);
        game.Start();
        ASSERT_TRUE(game.StepUntilRealtime([&] { return game.Manager() != nullptr; }));
        host::GameManager& manager = *game.Manager();
        ASSERT_TRUE(game.StepUntilRealtime([&] { return manager.Dialog().visible; }, 20));

        EXPECT_EQ(manager.Dialog().content, T(c.content));
        EXPECT_EQ(manager.Dialog().btn2, c.btn2);
        // The button object has to agree with the text: hidden when btn2 is empty, active
        // otherwise.
        EXPECT_EQ(host::launch_widgets::FindObject(kButton2)->activeSelf(), !c.btn2.empty());
        manager.TapDialogButton(c.tap);
        game.Frames(2);
        // Each kind of answer has its own outcome. After failed checks the button reloads the
        // launch; for a forced update it opens the record's URL unchanged, and exactly once;
        // declining an optional update closes the dialog and lets the launch go on.
        if (c.record == nullptr) {
            EXPECT_EQ(manager.Dialog().btn1, T("ui_tyxx_tips1892"));
            EXPECT_NE(game.engine->Scenes().GetSceneByName("reload"), nullptr) << "reloads";
        } else if (c.tap == 1) {
            EXPECT_EQ(manager.Dialog().btn1, T("ui_tyxx_button1918"));
            EXPECT_EQ(engine::Application::OpenedURLs(),
                      std::vector<std::string>{"market://details?id=demo"});
        } else {
            EXPECT_FALSE(manager.Dialog().visible);
            EXPECT_TRUE(game.StepUntilRealtime([&] { return game.Logged("extraFileNum = 2"); }))
                << "the extraction check runs";
        }
    }
}

} // namespace

namespace {

// Scripts that destroy a named manager while the launch starts them: the launch stops with one
// line instead of using what is gone, and the host runs on.
TEST(GameManager, ScriptsThatDestroyTheManagersStopTheLaunch) {
    // Destroys the whole object, and with it the managers it carries, inside the script call, so
    // the launch code that called the script returns to find them gone.
    const std::string destroyCarrier =
        "GameObject.DestroyImmediate(GameObject.Find('GameManager'))";
    // Destroys one component and leaves the "GameManager" object alive, so the launch has to
    // notice the loss of "LuaManager" by itself.
    const std::string destroyLua =
        "GameObject.DestroyImmediate(GameObject.Find('GameManager'):GetComponent('LuaManager'))";
    // A null line marks the row where no stop is expected: the routine waits one step before
    // destroying the object, by which time the launch has got past its start.
    struct Case {
        const char* name;
        std::string main;
        std::string init;
        const char* line;
    };
    const Case cases[] = {
        {"Main destroys \"GameManager\"", "function Main() " + destroyCarrier + " end", "",
         "The launch stopped: the scripts destroyed \"GameManager\"."},
        {"init destroys \"GameManager\"", "function Main() end", destroyCarrier,
         "The launch stopped: the scripts destroyed \"GameManager\"."},
        {"Main destroys \"LuaManager\"", "function Main() " + destroyLua + " end", "",
         "The launch stopped: the scripts destroyed \"LuaManager\"."},
        {"a routine of Main destroys \"GameManager\" later",
         "function Main() coroutine.start(function() coroutine.step() " + destroyCarrier +
             " end) end",
         "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedReachability network(NetworkReachability::ViaLocalAreaNetwork);
        // Ships the row's scripts inside the package as Main.lua and init.lua, so the launch runs
        // them at its own points and the test calls neither.
        vantrok::test::ZipEntries shipped = {{"files.txt", "lua64/Main.lua|0\n"},
                                             {"lua64/Main.lua", c.main},
                                             {"lua64/init.lua", c.init}};
        LaunchGame game({.contentFiles = {{"disablehotfix.txt", "off"}}, .shipped = shipped});
        game.Start();
        ASSERT_TRUE(game.StepUntil([&] { return game.Manager() != nullptr; }));
        // Only the "LuaManager" row has GetComponent in its Main, so this is false there and true
        // in the other three, where the object itself is destroyed.
        const bool carrierGoes = c.main.find("GetComponent") == std::string::npos;
        // With no stop line to wait for, the last row waits for the object to disappear instead.
        ASSERT_TRUE(game.StepUntilRealtime([&] {
            return c.line != nullptr ? game.Logged(c.line)
                                     : engine::GameObject::Find("GameManager") == nullptr;
        })) << testing::PrintToString(game.log->Lines());
        // Further frames after the managers are gone show that the host keeps running.
        game.Frames(5);
        EXPECT_EQ(engine::GameObject::Find("GameManager") == nullptr, carrierGoes);
        // A stop before init ran counts as no start; the routine's destroy came after it.
        EXPECT_EQ(host::GameManager::initialize, c.line == nullptr);
    }
}

} // namespace
