// The skeleton controller's lifetime with a real script state: one subscription however often
// init runs, none once the component is gone, its script functions released with it, and a
// receiver's error logged while the skeleton plays on.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/assets/asset_system.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/log.h"
#include "host/host_bindings.h"
#include "host/motion/spine_controller.h"
#include "script/lua_state.h"

namespace {

struct SpineControllerTest : testing::Test {
    SpineControllerTest()
        : engine(Def()), state((host::BindScriptClasses(), script::Bindings::Global())) {
        engine.Scenes().RegisterBuiltIn("Test", [](auto&) { return engine::Status::Success(); });
        (void)engine.Scenes().LoadScene("Test");
        // The chunk attaches the receivers but leaves init to each test. One 0.2 s loop of beat
        // fires one tick at 0.1 s and one end, so both counters should rise by one per loop.
        // onEvent is a local entered in a weak-keyed table, so after the chunk only the controller
        // keeps it alive.
        Run(R"(
            data = SkeletonData.FromJson([[{
              "bones": [{"name": "root"}],
              "events": {"tick": {}},
              "animations": {"beat": {"duration": 0.2, "events": [{"time": 0.1, "name": "tick"}]}}
            }]], "beat")
            hero = GameObject.New("Hero")
            hero:AddComponent("MeshFilter")
            hero:AddComponent("MeshRenderer")
            rig = hero:AddComponent("SkeletonRig")
            rig.skeletonData = data
            controller = hero:AddComponent("SpineController")
            events, ends = 0, 0
            collected = setmetatable({}, {__mode = "k"})
            local onEvent = function() events = events + 1 end
            collected[onEvent] = true
            controller:setEventCallBack(onEvent)
            controller:setAnimationEndCallBack(function() ends = ends + 1 end)
        )");
        rig = engine::GameObject::Find("Hero")->GetComponent<skeleton::SkeletonRig>();
        controller = rig->gameObject()->GetComponent<host::SpineController>();
    }
    static engine::EngineDef Def() {
        engine::EngineDef def;
        def.fixedFrameTime = 0.1;
        return def;
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            engine.Step();
        }
    }
    std::vector<script::LuaValue> Run(const std::string& code) {
        return state.DoString(code, "=test.lua");
    }
    // Prefixing return lets name be any Lua expression, such as the inline function call that
    // counts the collected entries.
    double Number(const std::string& name) { return Run("return " + name)[0].AsNumber(); }

    std::shared_ptr<engine::MemoryLogSink> log = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scopedLog{log};
    engine::Engine engine;
    engine::AssetSystem assets;
    script::LuaState state;
    // Both pointers are borrowed from the scene's objects, so a test must not use controller once
    // it has destroyed the component.
    skeleton::SkeletonRig* rig = nullptr;
    host::SpineController* controller = nullptr;
};

TEST_F(SpineControllerTest, InitSubscribesOnceAndDestroyingUnsubscribesAndReleases) {
    EXPECT_EQ(rig->state()->subscriberCount(), 0u) << "nothing before init";
    Run("controller:init() controller:init() controller:init()");
    EXPECT_EQ(rig->state()->subscriberCount(), 2u);
    Run("controller:setAnimation(0, 'beat', true)");
    Frames(4); // two loops of 0.2 s
    // Ticks fall at 0.1 and 0.3 s of the 0.4 s played, ends at 0.2 and 0.4 s.
    EXPECT_EQ(Number("events"), 2);
    EXPECT_EQ(Number("ends"), 2);

    engine::Object::Destroy(controller);
    // A frame runs before the checks so that a destruction carried out during the step has taken
    // effect.
    Frames(1);
    EXPECT_EQ(rig->state()->subscriberCount(), 0u);
    Run("collectgarbage() collectgarbage()");
    EXPECT_EQ(
        Number(
            "(function() local n = 0 for _ in pairs(collected) do n = n + 1 end return n end)()"),
        0)
        << "the event receiver is released with the component";
    // The rig is still there with its looping animation, so four more frames would bring two more
    // ticks if the receiver were still attached.
    const double before = Number("events");
    Frames(4);
    EXPECT_EQ(Number("events"), before);
    EXPECT_TRUE(log->Lines().empty());
}

TEST_F(SpineControllerTest, AReceiverThatRaisesIsLoggedAndTheSkeletonPlaysOn) {
    // The new receiver replaces the fixture's after init. It counts before it raises, so events
    // shows how often it was called even though no call returns normally.
    Run(R"(
        controller:init()
        controller:setEventCallBack(function() events = events + 1 error("no ticks today") end)
        controller:setAnimation(0, "beat", true)
    )");
    Frames(6);
    EXPECT_EQ(Number("events"), 3) << "called every loop despite its errors";
    EXPECT_EQ(Number("ends"), 3);
    EXPECT_TRUE(log->ContainsSubstring("Failed to call the skeleton's event receiver"));
    EXPECT_TRUE(log->ContainsSubstring("no ticks today"));
    // Track time keeps adding up over loops: six steps of 0.1 s give 0.6, not a position inside
    // the 0.2 s animation.
    EXPECT_NEAR(rig->state()->Current(0)->trackTime(), 0.6, 1e-5);
}

} // namespace
