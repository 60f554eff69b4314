// The whole launch on the android profile, from the start scene to the scripts' init: the
// package version check, the first-run extraction by the Android layer, both published update
// steps from a loopback HTTPS server, the bundle manager and the scripts.

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/files/file_util.h"
#include "host/launch/game_manager.h"
#include "host/scripthost/lua_manager.h"
#include "tests/host/launch/launch_fixture.h"
#include "tests/host/launch/launch_game_fixture.h"

namespace {

using Tree = std::map<std::string, std::string>;

// Steps 0 to 2 share appVersion.txt and Main.lua, while the other files carry the step number in
// their text. step1.lua exists at step 1 alone, so going from 1 to 2 must delete a file, and
// new.vantrok first appears at step 1 and changes at step 2. The atlas is 100001 bytes, and the
// steps differ in its last one.
Tree Content(int step) {
    Tree tree = {
        {"files.txt", fmt::format("files {}", step)},
        {"appVersion.txt", "1.0.0"},
        {"version.txt", fmt::format("1.0.{}", step)},
        {"lua64/Main.lua", "function Main() MAIN_CALLS = (MAIN_CALLS or 0) + 1 end\n"},
        {"lua64/init.lua",
         fmt::format("local version = '1.0.{}'\nfunction InitVersion() return version end\n",
                     step)},
        {"ui/atlas.vantrok", std::string(100000, 'a') + std::to_string(step)},
    };
    if (step == 1) {
        tree["lua64/step1.lua"] = "-- only in 1.0.1\n";
    }
    if (step > 0) {
        tree["maps/new.vantrok"] = fmt::format("map {}", step);
    }
    return tree;
}

TEST(LaunchEndToEnd, AFreshInstallExtractsUpdatesAndStartsTheScripts) {
    // Declared before the game, so it is destroyed after it and serves for as long as the game
    // lives.
    vantrok::test::ContentServer server;
    {
        vantrok::test::TempDir trees("e2e-trees");
        for (int step = 0; step <= 2; ++step) {
            vantrok::test::WriteTree(trees / fmt::format("{}", step), Content(step));
        }
        // Both steps keep package version 1.0.0 and chain 1.0.0 to 1.0.1 to 1.0.2, so a fresh
        // install has to apply them in turn.
        vantrok::test::PublishStep(trees / "0", trees / "1", "android", "1.0.0", "1.0.0", "1.0.1",
                                   server.Root());
        vantrok::test::PublishStep(trees / "1", trees / "2", "android", "1.0.0", "1.0.1", "1.0.2",
                                   server.Root(), "https://store.example/demo");
    }
    vantrok::test::ZipEntries shipped;
    for (const auto& [name, content] : Content(0)) {
        shipped.emplace_back(name, content);
    }
    // No Content tree holds this entry, so the exact comparison below fails if extraction leaves
    // it on disk.
    shipped.emplace_back("ui/atlas.vantrok.meta", "editor data");

    vantrok::test::LaunchGame game({.frameTime = 0, .shipped = shipped, .caFile = server.CaFile()});
    // Written before Start, as nothing else in this test passes the game the server's address.
    ASSERT_TRUE(
        engine::WriteFileAtomic(game.PersistentPath() + "/hackupdateurl.txt", server.Url("")).ok());
    game.Start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!host::GameManager::initialize && std::chrono::steady_clock::now() < deadline) {
        game.engine->Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(host::GameManager::initialize) << testing::PrintToString(game.log->Lines());

    // Map equality also catches leftovers, such as step1.lua surviving the second update.
    Tree expected = Content(2);
    expected["unziped.txt"] = "";
    EXPECT_EQ(vantrok::test::ReadTree(game.DataPath()), expected);
    EXPECT_TRUE(game.Logged("解包完成!!!"));
    EXPECT_TRUE(game.Logged("热更新检测完成 currVersion1.0.2"));
    EXPECT_TRUE(game.Logged("Initialize OK!!!"));
    host::LuaManager* lua = game.Manager()->LuaManager();
    ASSERT_NE(lua, nullptr);
    // The answer comes from init.lua, so 1.0.2 shows that the updated script was loaded, not the
    // shipped one with 1.0.0.
    auto version = lua->CallFunction("InitVersion");
    ASSERT_FALSE(version.empty());
    EXPECT_EQ(version[0].AsString(), "1.0.2");
}

} // namespace
