/*
 * Runs the full launch in a LaunchGame and then reloads it, checking what is destroyed, what
 * survives and in which order. Each test starts offline, waits for the first manager, triggers the
 * reload by a dialog button or StartReload(), and waits for that manager's Ref to turn null before
 * it looks for the second one. Timing is counted in game time at 0.1 seconds a frame, so frame
 * counts stand for delays. The log spans both launches, which lets the tests count events and
 * compare their order.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "engine/core/game_object.h"
#include "engine/net/reachability.h"
#include "host/core/facade.h"
#include "host/launch/game_manager.h"
#include "host/launch/launch_scenes.h"
#include "host/net/socket_client.h"
#include "host/scripthost/lua_manager.h"
#include "host/services/application_focus_notify.h"
#include "tests/host/launch/launch_game_fixture.h"
#include "tween/tween_manager.h"
#include "tween/tween_root.h"

namespace {

using engine::GameObject;
using engine::NetworkReachability;
using engine::ScopedReachability;
using vantrok::test::LaunchGame;

// Compares whole lines, so a message that merely contains the text is not counted.
int CountLines(const LaunchGame& game, std::string_view line) {
    int count = 0;
    for (const std::string& entry : game.log->Lines()) {
        count += entry == line ? 1 : 0;
    }
    return count;
}

TEST(SceneReload, StartSceneLoadsTheMainSceneOneSecondLater) {
    // Declared before the game so that the launch starts offline and the setting outlasts the
    // game's teardown.
    ScopedReachability network(NetworkReachability::NotReachable);
    LaunchGame game;
    game.Start();
    // Nine frames are 0.9 seconds, just short of the one-second delay. The manager must then
    // appear within four more frames.
    game.Frames(9);
    EXPECT_EQ(game.engine->Scenes().GetSceneByName("main"), nullptr);
    ASSERT_TRUE(game.StepUntil([&] { return game.Manager() != nullptr; }, 4));
    game.Frames(2);
    EXPECT_EQ(game.engine->Scenes().GetSceneByName("launch"), nullptr) << "unloaded";
    EXPECT_NE(GameObject::Find("DevelopModeController"), nullptr) << "kept across loads";
}

TEST(SceneReload, NoNetworkReloadKeepsTheServiceObjectsAndRunsTheLaunchAgain) {
    ScopedReachability network(NetworkReachability::NotReachable);
    LaunchGame game;
    // Points the update check at loopback through the override file, so the relaunch does not
    // contact the default update address.
    game.dir.Write("persistent/hackupdateurl.txt", "https://127.0.0.1:9/ko");
    game.Start();
    ASSERT_TRUE(game.StepUntil([&] { return game.Manager() != nullptr; }));
    engine::Ref<host::GameManager> first = game.Manager();
    host::LuaManager* firstLua =
        host::AppFacade::Instance().GetManager<host::LuaManager>("LuaManager");
    ASSERT_NE(firstLua, nullptr);
    // Held across the reload as a probe: the call succeeds now and must fail once the first
    // runtime is closed.
    script::LuaFunction oldRuntimeFunction = firstLua->Runtime().State().GetFunction("print");
    ASSERT_TRUE(oldRuntimeFunction.Call(std::string("the first runtime is open")));
    // The start scene's controller, kept across loads (the main scene holds another).
    engine::Ref<GameObject> controller;
    // Searches only the kept scene, since looking the name up globally could return the main
    // scene's controller instead.
    for (GameObject* root : game.engine->Scenes().KeptScene().GetRootGameObjects()) {
        if (root->GetName() == "DevelopModeController") {
            controller = root;
        }
    }
    ASSERT_NE(controller.Get(), nullptr);
    // Service objects kept across loads, and one that is not a service.
    auto keep = [&](const char* name) {
        GameObject* object = GameObject::Create(name);
        game.engine->Scenes().DontDestroyOnLoad(object);
        return engine::Ref<GameObject>(object);
    };
    engine::Ref<GameObject> iap = keep("IAPUtil");
    engine::Ref<GameObject> bugly = keep("BuglyController");
    engine::Ref<GameObject> stray = keep("StrayPanel");
    // Nested under a root that does not survive, to check that survival is decided by the root
    // object.
    engine::Ref<GameObject> survivorInStray = GameObject::Create("Reporter");
    survivorInStray->SetParent(stray.Get());

    // Set by hand, so that finding it false later proves the reload cleared it.
    host::ApplicationFocusNotify::setInited(true);
    // The tap comes while the game is still offline, and the network returns before the next
    // frame, so the relaunch finds a connection. The clock is read before any frame passes, which
    // makes the elapsed time below cover the whole reload.
    first->TapDialogButton(1);
    engine::Reachability::Set(NetworkReachability::ViaLocalAreaNetwork);
    const double tappedAt = engine::Time::time();
    ASSERT_TRUE(game.StepUntil([&] { return first.Get() == nullptr; }));
    EXPECT_FALSE(host::ApplicationFocusNotify::inited) << "the focus notices wait for the scripts";
    EXPECT_TRUE(game.Logged("~GameManager was destroyed"));
    EXPECT_EQ(stray.Get(), nullptr);
    EXPECT_EQ(survivorInStray.Get(), nullptr) << "goes with its parent";
    EXPECT_NE(iap.Get(), nullptr);
    EXPECT_NE(bugly.Get(), nullptr);
    EXPECT_NE(controller.Get(), nullptr);

    ASSERT_TRUE(game.StepUntil([&] { return game.Manager() != nullptr; }));
    host::GameManager& second = *game.Manager();
    EXPECT_NE(&second, first.Get());
    EXPECT_FALSE(oldRuntimeFunction.Call(std::string("closed"))) << "the first runtime was closed";
    host::LuaManager* secondLua =
        host::AppFacade::Instance().GetManager<host::LuaManager>("LuaManager");
    ASSERT_NE(secondLua, nullptr);
    EXPECT_TRUE(secondLua->IsOpen());
    EXPECT_EQ(secondLua->gameObject(), second.gameObject()) << "fresh managers, one carrier";
    EXPECT_TRUE(second.Launched());
    EXPECT_FALSE(second.Dialog().visible) << "the network is back";
    ASSERT_TRUE(
        game.StepUntil([&] { return game.log->ContainsSubstring("checkversion file url = "); }));
    // One second of the reload, the scene load, one second to the next stage.
    const double elapsed = engine::Time::time() - tappedAt;
    // Two waits of one second give the lower bound; the 0.6 above it leaves six frames for loading
    // scenes and starting the launch.
    EXPECT_GE(elapsed, 2.0);
    EXPECT_LE(elapsed, 2.6);

    game.Frames(2);
    EXPECT_EQ(game.engine->Scenes().GetSceneByName("reload"), nullptr);
    EXPECT_FALSE(host::SocketClient::IsRestart());
    // The log covers both launches, so a controller that had initialised again would make this 2.
    EXPECT_EQ(CountLines(game, "appsflyer init!"), 1) << "the controller's state survived";
    EXPECT_EQ(GameObject::Find("GameManager")->GetComponents<host::GameManager>().size(), 1u);
}

// Dialogs whose button starts the reload stay up, so a player may tap twice.
TEST(SceneReload, ASecondReloadWhileOneRunsLeavesOneLaunch) {
    ScopedReachability network(NetworkReachability::NotReachable);
    LaunchGame game;
    game.Start();
    ASSERT_TRUE(game.StepUntil([&] { return game.Manager() != nullptr; }));
    engine::Ref<host::GameManager> first = game.Manager();
    // Taps in the same frame, the next one, and while the game is torn down and loads again.
    host::launch_scenes::StartReload();
    // Counted from the first call, the further calls come after 0, 1, 10 and 12 frames, which
    // makes five reload requests in all.
    for (int gap : {0, 1, 9, 2}) {
        game.Frames(gap);
        host::launch_scenes::StartReload();
    }
    engine::Reachability::Set(NetworkReachability::ViaLocalAreaNetwork);
    ASSERT_TRUE(game.StepUntil([&] { return first.Get() == nullptr; }));
    ASSERT_TRUE(game.StepUntil([&] {
        return game.Manager() != nullptr && game.log->ContainsSubstring("checkversion file url = ");
    }));
    // Four seconds of game time, enough for a leftover request to start another reload and show up
    // in the checks below.
    game.Frames(40);
    auto& scenes = game.engine->Scenes();
    std::vector<std::string> names;
    for (int i = 0; i < scenes.sceneCount(); ++i) {
        names.push_back(scenes.GetSceneAt(i)->name());
    }
    EXPECT_EQ(scenes.GetSceneByName("reload"), nullptr)
        << fmt::format("{}", fmt::join(names, ", "));
    ASSERT_NE(scenes.GetSceneByName("main"), nullptr) << fmt::format("{}", fmt::join(names, ", "));
    ASSERT_NE(game.Manager(), nullptr);
    EXPECT_TRUE(game.Manager()->Launched());
    // One teardown for five requests: the later calls neither queued a reload nor destroyed the
    // new manager.
    EXPECT_EQ(CountLines(game, "~GameManager was destroyed"), 1);
}

// The order matters because a kill callback may be a script function, which can run only while its
// runtime is open. The tweens belong to the manager, not to the scene, so unloading objects alone
// would not show that they were stopped.
TEST(SceneReload, ReloadKillsEveryTweenBeforeTheRuntimeClosesAndKeepsTheTweenRoot) {
    ScopedReachability network(NetworkReachability::NotReachable);
    LaunchGame game;
    game.Start();
    ASSERT_TRUE(game.StepUntil([&] { return game.Manager() != nullptr; }));
    engine::Ref<host::GameManager> first = game.Manager();
    game.Frames(3); // the start scene goes; new objects land in "main"
    auto* lua = host::AppFacade::Instance().GetManager<host::LuaManager>("LuaManager");
    ASSERT_NE(lua, nullptr);
    // The durations of 100 seconds and the endless loop keep these tweens from finishing by
    // themselves, so a count of zero after the reload can only come from killing them.
    lua->Runtime().State().DoString(R"(
        local mover = GameObject.New("Mover").transform
        GameTween.DOMoveX(mover, 10, 100, false):SetLoops(-1, XLoopType.Yoyo)
            :OnKill(function() Util.Log("a tween was killed") end)
        GameTween.To(function() end, 0, 1, 100)
        local s = GameTween.Sequence()
        s:Append(GameTween.DOScale(mover, 2, 100)):AppendCallback(function() end)
    )");
    game.Frames(2);
    tween::TweenManager& tweens = tween::TweenManager::Default();
    // The move, the plain To and the sequence make three; the scale tween is part of the sequence
    // and is not counted separately.
    EXPECT_EQ(tweens.ActiveCount(), 3);
    engine::Ref<GameObject> root;
    for (GameObject* kept : game.engine->Scenes().KeptScene().GetRootGameObjects()) {
        if (kept->GetName() == tween::TweenRoot::kObjectName) {
            root = kept;
        }
    }
    ASSERT_TRUE(root);

    host::launch_scenes::StartReload();
    ASSERT_TRUE(game.StepUntil([&] { return first.Get() == nullptr; }));
    EXPECT_EQ(tweens.ActiveCount(), 0);
    std::vector<std::string> lines = game.log->Lines();
    // Position in the log stands for order in time: the script's kill message has to come before
    // the manager's own closing message.
    auto killed = std::find(lines.begin(), lines.end(), "a tween was killed");
    auto closed = std::find(lines.begin(), lines.end(), "~GameManager was destroyed");
    ASSERT_NE(killed, lines.end()) << "the kill callback ran while the scripts could";
    EXPECT_LT(killed, closed) << "before the runtime closed";
    ASSERT_TRUE(game.StepUntil([&] { return game.Manager() != nullptr; }));
    EXPECT_TRUE(root) << "the tween root survives the reload";
    GameObject* mover = GameObject::Create("Mover");
    // At 0.1 seconds a frame, the 0.2 second tween is over within the three frames below and rests
    // exactly on its end value.
    tweens.To([&] { return mover->transform()->position().x; },
              [&](const float& x) {
                  mover->transform()->SetPosition({x, 0, 0});
              },
              1, 0.2f);
    game.Frames(3);
    EXPECT_FLOAT_EQ(mover->transform()->position().x, 1) << "the root runs tweens after it";
}

} // namespace
