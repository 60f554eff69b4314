/*
 * Runs scripts against a live engine with one loaded scene: building and querying objects,
 * destroying them, and reading time and log output. The fixture owns both the engine and the
 * script runtime, and the tests call Step themselves, so a script and the frames around it run in
 * a known order.
 */
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/log.h"
#include "script/lua_manager.h"
#include "tests/script/script_fixture.h"

namespace script_test {
namespace {

// A fixed frame length makes deltaTime the same on every machine, so the time test can expect 0.1.
engine::EngineDef FixedFrames() {
    engine::EngineDef def;
    def.fixedFrameTime = 0.1;
    return def;
}

// An engine with one loaded scene and a script runtime with the test bindings.
class EngineScriptTest : public ::testing::Test {
protected:
    // The scene is loaded before any test body runs, since the scripts create their objects in it.
    EngineScriptTest() : engine(FixedFrames()), lua(TestBindings()) {
        engine.Scenes().RegisterBuiltIn("Test", [](auto&) { return engine::Status::Success(); });
        EXPECT_TRUE(engine.Scenes().LoadScene("Test").ok());
    }
    // The leading `@` tells Lua that the chunk name is a file name, which is why errors start with
    // `scene.lua:1:`.
    std::vector<script::LuaValue> Run(const std::string& code) {
        return lua.State().DoString(code, "@scene.lua");
    }
    // Declared before the script runtime, so it is built first and destroyed last.
    engine::Engine engine;
    script::LuaManager lua;
};

TEST_F(EngineScriptTest, ScriptsBuildAndQuerySceneObjects) {
    auto r = Run(R"(
        local root = GameObject.New("Root")
        local child = GameObject.New("Child")
        child.transform:SetParent(root.transform, false)
        child.transform.localPosition = Vector3.New(1, 2, 3)
        root.transform.position = Vector3.New(10, 0, 0)
        local rect = child:AddComponent("RectTransform")
        rect.sizeDelta = Vector2.New(100, 50)
        local copy = Object.Instantiate(root)
        return GameObject.Find("Root/Child") == child,
               tostring(child.transform.position),
               root.transform.childCount,
               child:GetComponent("RectTransform") == child.transform,
               RectTransform.IsInstance(child.transform),
               Transform.IsInstance(rect),
               tostring(rect.sizeDelta),
               copy.name,
               child.transform.parent == root.transform,
               root.transform:Find("Child").gameObject == child
    )");
    EXPECT_TRUE(r[0].AsBoolean());
    // SetParent with false keeps the local position, so the child's (1, 2, 3) is added to the
    // root's (10, 0, 0).
    EXPECT_EQ(r[1].AsString(), "(11.00, 2.00, 3.00)");
    EXPECT_EQ(r[2].AsNumber(), 1);
    EXPECT_TRUE(r[3].AsBoolean()); // the RectTransform replaced the Transform
    EXPECT_TRUE(r[4].AsBoolean());
    EXPECT_TRUE(r[5].AsBoolean());
    EXPECT_EQ(r[6].AsString(), "(100.00, 50.00)");
    EXPECT_EQ(r[7].AsString(), "Root(Clone)");
    EXPECT_TRUE(r[8].AsBoolean());
    EXPECT_TRUE(r[9].AsBoolean());
    std::string message;
    try {
        Run("GameObject.New('x'):AddComponent('NoSuchThing')");
    } catch (const script::LuaException& e) {
        message = e.Message();
    }
    EXPECT_EQ(message, "scene.lua:1: Failed to find component type 'NoSuchThing': no such type.");
}

TEST_F(EngineScriptTest, DestroyIsDeferredToTheEndOfTheFrame) {
    Run("victim = GameObject.New('Victim'); Object.Destroy(victim)");
    // Still readable after Destroy, because no frame has ended yet; the Step below is what removes
    // it.
    EXPECT_TRUE(Run("return victim.name == 'Victim'")[0].AsBoolean());
    engine.Step();
    // pcall turns the error into two results, false and the message, so they can be checked along
    // with the others.
    auto r = Run("return GameObject.Find('Victim') == nil, tostring(victim), pcall(function() "
                 "return victim.activeSelf end)");
    EXPECT_TRUE(r[0].AsBoolean());
    EXPECT_EQ(r[1].AsString(), "null");
    EXPECT_FALSE(r[2].AsBoolean());
    EXPECT_EQ(r[3].AsString(),
              "scene.lua:1: Failed to read 'GameObject.activeSelf': the GameObject object has "
              "been destroyed.");
}

TEST_F(EngineScriptTest, TimeAndDebugReachScripts) {
    auto sink = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scoped(sink);
    engine.Step();
    engine.Step();
    Run("Debug.Log('hello'); Debug.LogWarning(1.5); Debug.LogError(nil); print('a', 2)");
    EXPECT_TRUE(sink->Contains("hello"));
    EXPECT_TRUE(sink->Contains("1.5"));
    EXPECT_TRUE(sink->Contains("nil"));
    EXPECT_TRUE(sink->Contains("a\t2"));
    // The scale changes after both steps, so deltaTime still shows the last frame's 0.1 and not a
    // halved 0.05.
    auto r = Run("Time.timeScale = 0.5; return Time.frameCount, Time.deltaTime, Time.timeScale");
    EXPECT_EQ(r[0].AsNumber(), 2);
    EXPECT_NEAR(r[1].AsNumber(), 0.1, 1e-9);
    EXPECT_EQ(r[2].AsNumber(), 0.5);
}

} // namespace
} // namespace script_test
