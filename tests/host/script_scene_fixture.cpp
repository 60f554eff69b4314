/*
 * Builds a small running game around a test and takes it down again. The constructor loads a scene
 * with one "GameManager" object, runs the application start-up on it and fetches the Lua manager;
 * the helpers then drive that manager's state, the engine's frames, the scenes and the scripted
 * taps. The scene has to be loaded before the start-up, and `lua` is null until the start-up is
 * over.
 */
#include "tests/host/script_scene_fixture.h"

#include "engine/core/scene_file.h"
#include "host/core/facade.h"
#include "host/core/manager_name.h"
#include "host/start_up_command.h"

namespace vantrok::test {

engine::EngineDef ScriptScene::Def() {
    engine::EngineDef def;
    def.fixedFrameTime = 0.02; // one physics step per frame
    def.app.screenWidth = kScreenWidth;
    def.app.screenHeight = kScreenHeight;
    return def;
}

ScriptScene::ScriptScene() {
    engine.Scenes().RegisterBuiltIn("main", [](auto& roots) {
        roots.push_back(engine::GameObject::CreateDetached("GameManager"));
        return engine::Status::Success();
    });
    EXPECT_TRUE(engine.Scenes().LoadScene("main"));
    // The loaded scene already has a "GameManager". The flag is static and outlives this fixture,
    // so it goes back to true below.
    host::StartUpCommand::createGameManager = false;
    host::StartUpApplication();
    host::StartUpCommand::createGameManager = true;
    lua = host::AppFacade::Instance().GetManager<host::LuaManager>(host::ManagerName::Lua);
}

ScriptScene::~ScriptScene() {
    // A destructor's body runs before the members are destroyed, so the facade is released while
    // the engine and the UI still exist.
    host::AppFacade::Release();
}

std::vector<script::LuaValue> ScriptScene::Lua(const std::string& code) {
    try {
        return lua->Runtime().State().DoString(code, "=test.lua");
    } catch (const script::LuaException& error) {
        ADD_FAILURE() << error.Message() << "\n" << error.Traceback();
        return {};
    }
}

std::string ScriptScene::ErrorOf(const std::string& code) {
    try {
        lua->Runtime().State().DoString(code, "=test.lua");
    } catch (const script::LuaException& error) {
        return error.Message();
    }
    return "";
}

void ScriptScene::Frames(int count) {
    for (int i = 0; i < count; ++i) {
        engine.Step();
    }
}

void ScriptScene::LoadSceneFile(const std::string& name, const std::string& json) {
    engine.Scenes().RegisterBuiltIn(name, [json, name](auto& roots) {
        return engine::ReadSceneFile(json, name + ".scene.json", roots);
    });
    EXPECT_TRUE(engine.Scenes().LoadScene(name, engine::LoadSceneMode::Additive));
}

engine::GameObject* ScriptScene::Find(const std::string& path) {
    engine::GameObject* found = engine::GameObject::Find(path);
    EXPECT_NE(found, nullptr) << path;
    return found;
}

void ScriptScene::Tap(const std::string& scenePath) {
    ui.scriptedInput().Tap(scenePath, engine::InputTime::Frame(engine.clock().frameCount + 1));
    // Five frames at most, so a tap that never ends fails the check below instead of hanging the
    // test.
    for (int i = 0; i < 5 && !ui.scriptedInput().Finished(); ++i) {
        Frames();
    }
    Frames();
    EXPECT_TRUE(ui.scriptedInput().Finished());
}

size_t ScriptScene::Logged(const std::string& prefix) const {
    size_t count = 0;
    for (const auto& entry : log->Entries()) {
        // Searching backwards from position 0 can match only at the start of the text.
        count += entry.text.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return count;
}

} // namespace vantrok::test
