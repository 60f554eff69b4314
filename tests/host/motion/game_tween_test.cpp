// GameTween and the handles from C++ and through a real script state: the kind orders of DOColor
// and DOFade, what script-driven tweens do once their functions are gone, a getter of the wrong
// kind, and callback records releasing their functions with the tween.

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/assets/asset_types.h"
#include "engine/audio/audio_source.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/log.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/renderer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "host/host_bindings.h"
#include "host/motion/game_tween.h"
#include "script/lua_state.h"
#include "tween/tween_manager.h"

namespace {

using engine::GameObject;

// Members are built top to bottom and destroyed in reverse, so the log sink is in place before the
// engine starts, and the script state goes before the engine, with the sink last.
struct MotionTest : testing::Test {
    // The comma operator runs BindScriptClasses before Global is read, so the state is built from
    // bindings that already hold the host classes.
    MotionTest() : engine(Def()), state((host::BindScriptClasses(), script::Bindings::Global())) {
        engine.Scenes().RegisterBuiltIn("Test", [](auto&) { return engine::Status::Success(); });
        (void)engine.Scenes().LoadScene("Test");
    }
    static engine::EngineDef Def() {
        engine::EngineDef def;
        // One step is 0.1 s, so the frame counts in the tests turn straight into tween time:
        // Frames(5) covers a 0.5 s tween.
        def.fixedFrameTime = 0.1;
        return def;
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            engine.Step();
        }
    }
    // The leading = makes Lua use the rest of the chunk name as it stands, so errors read
    // test.lua:4: with no [string ...] wrapper.
    std::vector<script::LuaValue> Run(const std::string& code) {
        return state.DoString(code, "=test.lua");
    }

    std::shared_ptr<engine::MemoryLogSink> log = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scopedLog{log};
    engine::Engine engine;
    script::LuaState state;
    tween::TweenManager& tweens = tween::TweenManager::Default();
};

// Each case passes one object and expects either a handle and the end value, or a null handle. The
// colour round runs first and leaves red with alpha 1, which the fade round then builds on.
TEST_F(MotionTest, DOColorAndDOFadeTakeTheFirstKindInTheirOrder) {
    GameObject* widget = GameObject::Create("Widget");
    widget->AddComponent<engine::RectTransform>();
    auto* image = widget->AddComponent<engine::Image>();
    auto* outline = widget->AddComponent<engine::Outline>();
    auto* group = widget->AddComponent<engine::CanvasGroup>();
    auto* label = GameObject::Create("Label")->AddComponent<engine::Text>();
    auto* camera = GameObject::Create("Camera")->AddComponent<engine::Camera>();
    engine::Material material("Sprites/Default");
    material.SetColor("_Color", {1, 1, 1, 1});
    auto* light = GameObject::Create("Lamp")->AddComponent<engine::Light>();
    auto* sprite = GameObject::Create("Sprite")->AddComponent<engine::SpriteRenderer>();
    auto* source = GameObject::Create("Speaker")->AddComponent<engine::AudioSource>();

    const glm::vec4 red{1, 0, 0, 1};
    struct ColorCase {
        const char* kind;
        engine::Object* object;
        std::function<glm::vec4()> read; // null: DOColor refuses the kind
    };
    // The widget's transform is refused although an Image sits on the same game object, so the
    // component passed in decides and its siblings are not searched.
    const std::vector<ColorCase> colors = {
        {"image", image, [&] { return image->color; }},
        {"text", label, [&] { return label->color; }},
        {"outline", outline, [&] { return outline->effectColor; }},
        {"camera", camera, [&] { return camera->backgroundColor; }},
        {"material", &material, [&] { return material.GetColor("_Color"); }},
        {"light", light, [&] { return light->color; }},
        {"sprite renderer", sprite, [&] { return sprite->color; }},
        {"canvas group", group, nullptr},
        {"audio source", source, nullptr},
        {"transform", widget->transform(), nullptr},
    };
    for (const ColorCase& c : colors) {
        host::XTweenPtr handle = host::GameTween::DOColor(c.object, red, 0.5f);
        // A null reader marks a refused kind, so the handle must exist exactly when there is a way
        // to read the result.
        EXPECT_EQ(handle != nullptr, c.read != nullptr) << c.kind;
    }
    EXPECT_EQ(host::GameTween::DOColor(nullptr, red, 1), nullptr);
    // Five steps of 0.1 s complete the 0.5 s tweens. They also have to finish before the test
    // returns, because material is a local that the tweens write to.
    Frames(5);
    for (const ColorCase& c : colors) {
        if (c.read) {
            EXPECT_EQ(c.read(), red) << c.kind;
        }
    }

    struct FadeCase {
        const char* kind;
        engine::Object* object;
        std::function<float()> read;
    };
    // The two sets overlap but differ: canvas group and audio source fade without taking a colour,
    // while camera and light take a colour and refuse a fade.
    const std::vector<FadeCase> fades = {
        {"canvas group", group, [&] { return group->alpha; }},
        {"image", image, [&] { return image->color.a; }},
        {"outline", outline, [&] { return outline->effectColor.a; }},
        {"material", &material, [&] { return material.GetColor("_Color").a; }},
        {"sprite renderer", sprite, [&] { return sprite->color.a; }},
        {"audio source", source, [&] { return source->volume; }},
        {"camera", camera, nullptr},
        {"light", light, nullptr},
    };
    for (const FadeCase& c : fades) {
        host::XTweenPtr handle = host::GameTween::DOFade(c.object, 0.25f, 0.5f);
        EXPECT_EQ(handle != nullptr, c.read != nullptr) << c.kind;
    }
    Frames(5);
    for (const FadeCase& c : fades) {
        if (c.read) {
            EXPECT_FLOAT_EQ(c.read(), 0.25f) << c.kind;
        }
    }
    EXPECT_EQ(image->color.r, 1) << "a fade leaves the other channels";
    EXPECT_EQ(sprite->color, glm::vec4(1, 0, 0, 0.25f)) << "the sprite's fade keeps its colour";
}

TEST_F(MotionTest, AToWhoseFunctionIsReleasedRunsOnAndCallsNothing) {
    Run(R"(
        calls = 0
        GameTween.To(function(v) calls = calls + 1 end, 0, 1, 1):SetId("released")
    )");
    Frames(2);
    EXPECT_EQ(Run("return calls")[0].AsNumber(), 2);
    // Closing the state takes the function away while the 1 s tween is only 0.2 s in.
    state.Close();
    Frames(3);
    EXPECT_EQ(tweens.ActiveCount(), 1) << "runs on without its function";
    // Two, three and six frames make 1.1 s, one step more than the tween lasts, so rounding in the
    // summed 0.1 s steps cannot leave it just short of its end.
    Frames(6);
    EXPECT_EQ(tweens.ActiveCount(), 0) << "and ends when its time is up";
    EXPECT_TRUE(log->Lines().empty());
}

TEST_F(MotionTest, AGetterOfTheWrongKindEndsOnlyItsTweenWithOneLoggedError) {
    Run(R"(
        good = Vector3.New(0, 0, 0)
        GameTween.Shake(function() return "a string" end, function() end, 1, 1, 10, 90, false)
            :SetId("shaky")
        GameTween.Punch(function() return good end, function(v) good = v end,
                        Vector3.New(1, 0, 0), 1, 5, 1)
    )");
    Frames(5);
    // Five frames have run but one line is expected, because the first failed read kills the tween
    // and nothing asks the getter again.
    EXPECT_EQ(log->Count("Failed to update the tween with id \"shaky\": the getter returned a "
                         "string, not a Vector3. It was killed."),
              1u);
    EXPECT_EQ(log->Lines().size(), 1u);
    EXPECT_EQ(tweens.ActiveCount(), 1) << "the punch runs on";
}

TEST_F(MotionTest, ACallbackErrorIsLoggedAndTheTweenRunsOn) {
    Run(R"(
        value = 0
        GameTween.To(function(v) value = v end, 0, 1, 1):SetEase(XEase.Linear)
            :OnUpdate(function() error("update failed") end)
    )");
    Frames(2);
    // Linear easing puts the value at 0.2 after 0.2 s of 1 s, which shows the setter still ran in
    // the frames whose OnUpdate raised.
    EXPECT_NEAR(Run("return value")[0].AsNumber(), 0.2, 1e-6);
    EXPECT_EQ(log->Lines().size(), 2u);
    EXPECT_TRUE(log->ContainsSubstring("OnUpdate of a tween without an id failed: "
                                       "test.lua:4: update failed"));
}

TEST_F(MotionTest, CallbackRecordsReleaseTheirFunctionsWithTheTween) {
    // The table's weak keys do not keep a function alive, so an entry stays only while something
    // else, here a callback record, holds its key. Three functions are tracked and clearing
    // OnUpdate drops one, leaving two.
    Run(R"(
        held = setmetatable({}, {__mode = "k"})
        local target = GameObject.New("Mover").transform
        local function track(f) held[f] = true return f end
        handle = GameTween.DOMoveX(target, 1, 0.3, false)
        handle:OnComplete(track(function() end)):OnKill(track(function() end))
        handle:OnUpdate(track(function() end))
        handle:OnUpdate(nil) -- replaces the update callback: its function goes at once
        collectgarbage() collectgarbage()
    )");
    auto count = [&] {
        return Run(R"(
            collectgarbage() collectgarbage()
            local n = 0 for _ in pairs(held) do n = n + 1 end return n
        )")[0]
            .AsNumber();
    };
    EXPECT_EQ(count(), 2) << "held by the live tween";
    Frames(3);
    EXPECT_EQ(count(), 0) << "released when the tween went";
    // The script still holds the handle in a global, so it outlives its tween and must answer
    // false rather than raise.
    EXPECT_FALSE(Run("return handle:IsActive()")[0].AsBoolean());
}

TEST_F(MotionTest, KillingEveryTweenReleasesEveryScriptFunctionAtOnce) {
    // f is local to the chunk, so once the chunk returns the tween's record is its only strong
    // holder.
    Run(R"(
        held = setmetatable({}, {__mode = "k"})
        local f = function() end
        held[f] = true
        GameTween.To(f, 0, 1, 10):OnKill(function() killed = true end)
    )");
    Frames(1);
    EXPECT_EQ(tweens.KillAll(), 1);
    auto r = Run(R"(
        collectgarbage() collectgarbage()
        return next(held) == nil, killed
    )");
    EXPECT_TRUE(r[0].AsBoolean()) << "no frame needed";
    EXPECT_TRUE(r[1].AsBoolean());
}

} // namespace
