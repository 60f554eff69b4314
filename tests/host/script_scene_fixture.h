#pragma once
// A game as the scripts meet it after start-up, without the launch: an engine on fixed frames
// with the UI and an asset system installed, the start-up's managers on "GameManager" (the script
// runtime among them) and helpers to run Lua, load scene files and read the log.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/assets/asset_system.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/log.h"
#include "engine/ui/ui_system.h"
#include "host/scripthost/lua_manager.h"

namespace vantrok::test {

class ScriptScene : public testing::Test {
protected:
    static constexpr int kScreenWidth = 1080;
    static constexpr int kScreenHeight = 1920;

    ScriptScene();
    ~ScriptScene() override;

    static engine::EngineDef Def();

    // Runs a chunk in the scripts' state; a script error fails the test.
    std::vector<script::LuaValue> Lua(const std::string& code);
    // The message of the script error the chunk raises; empty when it raises none.
    std::string ErrorOf(const std::string& code);
    void Frames(int count = 1);
    // Loads a scene file's objects into the game, beside the managers.
    void LoadSceneFile(const std::string& name, const std::string& json);
    // The scene object at a path from a root ("Panel/Button"); fails the test when missing.
    engine::GameObject* Find(const std::string& path);
    // Taps the centre of the object at the path (scene name first) in the next frame and waits
    // for the tap to end.
    void Tap(const std::string& scenePath);
    // Log entries beginning with the text (a script error's entry goes on with its traceback).
    size_t Logged(const std::string& prefix) const;

    std::shared_ptr<engine::MemoryLogSink> log = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scopedLog{log};
    engine::Engine engine{Def()};
    engine::AssetSystem assets;
    engine::UiSystem ui{engine};
    host::LuaManager* lua = nullptr;
};

} // namespace vantrok::test
