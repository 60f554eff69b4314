#pragma once
// An engine on fixed frames with a 1080 x 1920 screen, the UI installed, one loaded scene, and a
// script state with every engine binding.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/ui/ui_system.h"
#include "tests/script/script_fixture.h"

namespace script_test {

class EngineSceneTest : public ::testing::Test {
protected:
    static engine::EngineDef Def() {
        engine::EngineDef def;
        def.fixedFrameTime = 0.1;
        def.app.screenWidth = 1080;
        def.app.screenHeight = 1920;
        return def;
    }
    EngineSceneTest() : lua(TestBindings()) {
        engine.Scenes().RegisterBuiltIn("Test", [](auto&) { return engine::Status::Success(); });
        EXPECT_TRUE(engine.Scenes().LoadScene("Test"));
    }
    std::vector<script::LuaValue> Run(const std::string& code) {
        return lua.DoString(code, "=test.lua");
    }
    std::string ErrorOf(const std::string& code) {
        try {
            Run(code);
        } catch (const script::LuaException& e) {
            return e.Message();
        }
        return "";
    }
    void Frames(int count = 1) {
        for (int i = 0; i < count; ++i) {
            engine.Step();
        }
    }

    engine::Engine engine{Def()};
    engine::UiSystem ui{engine};
    script::LuaState lua;
};

} // namespace script_test
