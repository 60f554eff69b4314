// The library in the engine's frame: the root object, the phases, safe mode with destroyed
// objects, and what an engine's end does to its tweens.

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/assets/asset_types.h"
#include "engine/audio/audio_source.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/log.h"
#include "engine/render/light.h"
#include "engine/render/renderer.h"
#include "engine/ui/rect_transform.h"
#include "tween/sequence.h"
#include "tween/shortcuts.h"
#include "tween/tween_root.h"

namespace vantrok::test {
namespace {

using engine::GameObject;
using tween::Ease;
using tween::TweenManager;

// An engine with two empty scenes, stepped at a fixed frame time, with its log captured. It works
// on the shared default manager, so tests stay apart only because an engine's end kills the tweens
// there, which the last test checks.
struct EngineTweenTest {
    explicit EngineTweenTest(double frameTime = 0.1) : engine(Def(frameTime)) {
        for (const char* name : {"First", "Second"}) {
            // The scene builders add nothing and report success; the scenes exist so that one can
            // be loaded over the other.
            engine.Scenes().RegisterBuiltIn(name, [](auto&) { return engine::Status::Success(); });
        }
        (void)engine.Scenes().LoadScene("First");
    }
    static engine::EngineDef Def(double frameTime) {
        engine::EngineDef def;
        def.fixedFrameTime = frameTime;
        return def;
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            engine.Step();
        }
    }
    // Looks in the kept scene, whose objects stay when another scene is loaded, and returns every
    // match so that a test can notice a second root.
    std::vector<GameObject*> Roots() {
        std::vector<GameObject*> roots;
        for (GameObject* root : engine.Scenes().KeptScene().GetRootGameObjects()) {
            if (root->GetName() == tween::TweenRoot::kObjectName) {
                roots.push_back(root);
            }
        }
        return roots;
    }

    // The order of these members matters. The sink is in place before the engine is built and,
    // since members are destroyed in reverse, still there while the engine shuts down, so lines
    // logged at either end are caught.
    std::shared_ptr<engine::MemoryLogSink> log = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scopedLog{log};
    engine::Engine engine;
    TweenManager& tweens = TweenManager::Default();
};

// Notes its own local x in each late update, which shows whether the frame's tweens have moved it
// yet. The pointer must be set before the first step, because LateUpdate uses it without a check.
class Spinner : public engine::Behaviour {
    VANTROK_OBJECT(Spinner, engine::Behaviour)
    std::vector<float>* seen = nullptr;
    void LateUpdate() override { seen->push_back(transform()->localPosition().x); }
};
VANTROK_REGISTER_TYPE(Spinner) {}

TEST(TweenEngine, TheRootIsMadeOnceAndKeptAcrossSceneLoads) {
    EngineTweenTest t;
    EXPECT_TRUE(t.Roots().empty()) << "no tween, no root";
    GameObject* object = GameObject::Create("Mover");
    tween::shortcuts::Move(t.tweens, *object->transform(), {1, 0, 0}, 1);
    ASSERT_EQ(t.Roots().size(), 1u);
    // Held as a Ref, which would turn false if the scene load destroyed the root; a raw pointer
    // could not tell.
    engine::Ref<GameObject> root = t.Roots()[0];
    tween::shortcuts::Scale(t.tweens, *object->transform(), {2, 2, 2}, 1);
    EXPECT_EQ(t.Roots().size(), 1u);
    ASSERT_TRUE(static_cast<bool>(t.engine.Scenes().LoadScene("Second")));
    t.Frames(1);
    EXPECT_TRUE(root) << "survives a scene load";
    EXPECT_EQ(t.Roots().size(), 1u);
}

TEST(TweenEngine, NormalTweensAdvanceAfterTheLateUpdatesAndFixedOnesInPhysicsSteps) {
    EngineTweenTest t(0.05);
    std::vector<float> seen;
    GameObject* object = GameObject::Create("Mover");
    object->AddComponent<Spinner>()->seen = &seen;
    tween::shortcuts::Move(t.tweens, *object->transform(), {1, 0, 0}, 1, false,
                           tween::shortcuts::Space::Local)
        ->SetEase(Ease::Linear);
    GameObject* physics = GameObject::Create("Body");
    tween::shortcuts::Move(t.tweens, *physics->transform(), {1, 0, 0}, 1)
        ->SetEase(Ease::Linear)
        .SetUpdate(tween::UpdateType::Fixed);
    // One frame of 0.05 s moves the normal tween by 0.05. Only two physics steps of 0.02 s fit
    // into it and 0.01 s is left over, so the fixed tween stands at 0.04.
    t.Frames(1);
    EXPECT_NEAR(object->transform()->localPosition().x, 0.05, 1e-6);
    EXPECT_NEAR(physics->transform()->position().x, 0.04, 1e-6) << "two steps of 0.02 s";
    t.Frames(1);
    // One late update per frame: the first sees the start and the second sees what the first
    // frame's tweens wrote.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], 0) << "the late update runs before the frame's tweens";
    EXPECT_NEAR(seen[1], 0.05, 1e-6);
}

TEST(TweenEngine, LoopsAndDelaysAcrossFrameBoundariesOnAFixedFrameTime) {
    EngineTweenTest t(0.1);
    GameObject* object = GameObject::Create("Mover");
    int steps = 0;
    tween::shortcuts::MoveAxis(t.tweens, *object->transform(), 0, 1, 0.25f)
        ->SetEase(Ease::Linear)
        .SetDelay(0.15f)
        .SetLoops(2, tween::LoopType::Yoyo)
        .OnStepComplete([&] { ++steps; });
    // Delay 0.15, then two passes of 0.25: the first ends 0.4 s in, the second 0.65 s in.
    const std::vector<float> expected = {0, 0.2f, 0.6f, 1, 0.6f, 0.2f, 0, 0};
    // A frame covers 0.1 / 0.25 = 0.4 of a pass. Frame 2 is 0.05 s past the delay, giving 0.2.
    // Frame 4 lands on the end of the first pass and shows 1, frame 5 is 0.1 s into the way back
    // and shows 0.6, and frame 7, at 0.7 s, is past the end at 0.65 s and stays at 0.
    for (size_t frame = 0; frame < expected.size(); ++frame) {
        t.Frames(1);
        EXPECT_NEAR(object->transform()->position().x, expected[frame], 1e-5) << frame + 1;
    }
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(t.tweens.ActiveCount(), 0);
}

TEST(TweenEngine, ADestroyedTargetStopsItsTweensSilently) {
    EngineTweenTest t;
    GameObject* object = GameObject::Create("Panel");
    auto* rect = object->AddComponent<engine::RectTransform>();
    tween::TweenRef move =
        tween::shortcuts::Move(t.tweens, *rect, {5, 0, 0}, 1, false, tween::shortcuts::Space::Local)
            ->Ref();
    tween::TweenRef slide = tween::shortcuts::AnchorPos(t.tweens, *rect, {0, 9}, 1)->Ref();
    // Jump gives back a sequence, so this covers a target that is reached through the tweens
    // inside one.
    tween::Sequence* jump = tween::shortcuts::Jump(t.tweens, *rect, {1, 1, 1}, 2, 1, 1);
    tween::TweenRef jumpRef = jump->Ref();
    // A tween on an object that stays alive shows that only those of the destroyed one are
    // stopped.
    GameObject* other = GameObject::Create("Other");
    tween::TweenRef unrelated =
        tween::shortcuts::Scale(t.tweens, *other->transform(), {2, 2, 2}, 1)->Ref();
    t.Frames(3);
    // The target outlives the tweens' update in the frame that follows, so the references still
    // hold after it. The frame after that is the first to find the target gone, and it drops the
    // tweens.
    engine::Object::Destroy(object);
    t.Frames(1); // destroyed at the end of this frame
    EXPECT_TRUE(move && slide && jumpRef);
    t.Frames(1);
    EXPECT_FALSE(move);
    EXPECT_FALSE(slide);
    EXPECT_FALSE(jumpRef) << "the sequence holding the jump goes too";
    EXPECT_TRUE(unrelated);
    EXPECT_TRUE(t.log->Lines().empty()) << "safe mode logs nothing";
}

TEST(TweenEngine, AGuardStopsItsTweensInEveryManagerWhateverTheirTargetSaysNow) {
    // No engine runs here: the managers are stepped by hand and the detached objects belong to the
    // test, so resetting one destroys it at once.
    auto log = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scopedLog{log};
    TweenManager first;
    TweenManager second;
    auto doomed = GameObject::CreateDetached("Doomed");
    auto kept = GameObject::CreateDetached("Kept");
    auto move = [](TweenManager& manager, GameObject& object) {
        return tween::shortcuts::Move(manager, *object.transform(), {5, 0, 0}, 1, false,
                                      tween::shortcuts::Space::Local);
    };
    tween::TweenRef inFirst = move(first, *doomed)->Ref();
    tween::TweenRef inSecond = move(second, *doomed)->Ref();
    // Found by the kept object now, still guarding (and writing to) the doomed one.
    tween::TweenRef retargeted = move(first, *doomed)->SetTarget(kept->Handle()).Ref();
    tween::TweenRef keptMove = move(first, *kept)->Ref();
    auto frame = [&] {
        first.Update(tween::UpdateType::Normal, 0.1, 0.1);
        second.Update(tween::UpdateType::Normal, 0.1, 0.1);
    };
    frame();
    frame();
    // The handle is taken while the object lives. It is a value that can still name the object
    // afterwards, which the late guard below needs.
    engine::ObjectHandle gone = doomed->transform()->Handle();
    doomed.reset();
    frame();
    EXPECT_FALSE(inFirst);
    EXPECT_FALSE(inSecond);
    EXPECT_FALSE(retargeted);
    EXPECT_TRUE(keptMove);
    // Three frames are 0.3 of the way. OutQuad gives 1 - (1 - 0.3)² = 0.51, so x is 0.51 * 5 =
    // 2.55: the tween on the kept object missed no frame.
    EXPECT_FLOAT_EQ(kept->transform()->localPosition().x, 5 * (1 - 0.7f * 0.7f));
    // A guard of an object gone before it was set holds nothing from the start.
    float value = 0;
    // The true makes the target the guard as well. With its object already gone, the tween ends
    // without writing value even once.
    tween::TweenRef late =
        first.To([&value] { return value; }, [&value](const float& v) { value = v; }, 1, 1)
            ->SetTarget(gone, true)
            .Ref();
    frame();
    frame();
    EXPECT_FALSE(late);
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(log->Lines().empty()) << "safe mode logs nothing";
}

TEST(TweenEngine, LightsSpritesAudioAndMaterialsTweenTheirOwnValues) {
    EngineTweenTest t;
    auto* light = GameObject::Create("Lamp")->AddComponent<engine::Light>();
    auto* sprite = GameObject::Create("Sprite")->AddComponent<engine::SpriteRenderer>();
    auto* fadingSprite = GameObject::Create("Fading")->AddComponent<engine::SpriteRenderer>();
    auto* source = GameObject::Create("Speaker")->AddComponent<engine::AudioSource>();
    engine::Material material("Standard");
    // The starts set here differ from the ends in the cases below; a value that started at its end
    // would fail the check that it moved.
    material.SetColor("_Color", {1, 1, 1, 1});
    material.SetColor("_EmissionColor", {0, 0, 0, 1});
    material.SetColor("_RimColor", {0, 1, 0, 1});
    material.SetFloat("_Glossiness", 0.5f);
    // Grey with full alpha: the fade has to take alpha to 0 and leave the other three channels at
    // 0.5.
    fadingSprite->color = {0.5f, 0.5f, 0.5f, 1};

    using tween::shortcuts::Color;
    using tween::shortcuts::Fade;
    // One tween with a way to read what it moves. Single numbers go in x with zeros behind them,
    // so that each case can be compared as four channels.
    struct Case {
        const char* what;
        // Looked at only before the first frame. By the end the tween has completed and been
        // killed, so the pointer must not be used then.
        tween::Tween* tween;
        std::function<glm::vec4()> read; // numbers in x
        glm::vec4 end;
    };
    const glm::vec4 red{1, 0, 0, 1};
    // Building this list creates the tweens. The engine is not stepped meanwhile, so they all
    // begin in the same frame and end together after ten.
    const std::vector<Case> cases = {
        {"light colour", Color(t.tweens, *light, red, 1), [&] { return light->color; }, red},
        {"light intensity",
         tween::shortcuts::Intensity(t.tweens, *light, 3, 1),
         [&] { return glm::vec4(light->intensity, 0, 0, 0); },
         {3, 0, 0, 0}},
        {"sprite colour", Color(t.tweens, *sprite, red, 1), [&] { return sprite->color; }, red},
        {"sprite fade",
         Fade(t.tweens, *fadingSprite, 0, 1),
         [&] { return fadingSprite->color; },
         {0.5f, 0.5f, 0.5f, 0}},
        {"audio volume",
         Fade(t.tweens, *source, 0.25f, 1),
         [&] { return glm::vec4(source->volume, 0, 0, 0); },
         {0.25f, 0, 0, 0}},
        {"material main colour", Color(t.tweens, material, red, 1),
         [&] { return material.color(); }, red},
        {"material named colour", Color(t.tweens, material, red, 1, "_EmissionColor"),
         [&] { return material.GetColor("_EmissionColor"); }, red},
        {"material fade",
         Fade(t.tweens, material, 0.5f, 1, "_RimColor"),
         [&] { return material.GetColor("_RimColor"); },
         {0, 1, 0, 0.5f}},
        {"material number",
         tween::shortcuts::Float(t.tweens, material, "_Glossiness", 1, 1),
         [&] { return glm::vec4(material.GetFloat("_Glossiness"), 0, 0, 0); },
         {1, 0, 0, 0}},
    };
    std::vector<glm::vec4> starts;
    for (const Case& c : cases) {
        ASSERT_NE(c.tween, nullptr) << c.what;
        starts.push_back(c.read());
    }
    // Five of the ten frames leave each value between its start and its end, so it must differ
    // from both. A setter that jumped straight to the end would be caught here.
    t.Frames(5);
    for (size_t i = 0; i < cases.size(); ++i) {
        glm::vec4 now = cases[i].read();
        EXPECT_NE(now, starts[i]) << cases[i].what << " moved";
        EXPECT_NE(now, cases[i].end) << cases[i].what << " is not there yet";
    }
    t.Frames(5);
    for (const Case& c : cases) {
        glm::vec4 now = c.read();
        // All four channels are compared, so a fade that disturbed the colour would show as well
        // as a wrong end.
        for (int k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(now[k], c.end[k]) << c.what << " channel " << k;
        }
    }
    EXPECT_TRUE(t.log->Lines().empty());
}

TEST(TweenEngine, AMaterialDestroyedMidTweenStopsItsTweensSilently) {
    EngineTweenTest t;
    auto material = std::make_unique<engine::Material>("Standard");
    material->SetFloat("_Cutoff", 0);
    tween::TweenRef number = tween::shortcuts::Float(t.tweens, *material, "_Cutoff", 1, 1)->Ref();
    tween::TweenRef fade = tween::shortcuts::Fade(t.tweens, *material, 0, 1)->Ref();
    t.Frames(3);
    // The material is owned by the test and dies at once, between two frames, not at the end of
    // one as an object passed to Destroy does. A single frame is therefore enough to stop both
    // tweens.
    material.reset();
    t.Frames(1);
    EXPECT_FALSE(number);
    EXPECT_FALSE(fade);
    EXPECT_TRUE(t.log->Lines().empty()) << "safe mode logs nothing";
}

TEST(TweenEngine, LookAtTurnsOnlyAboutTheAllowedAxes) {
    struct Case {
        tween::AxisConstraint constraint;
        glm::vec3 forward; // where +z points at the end
    };
    // From the origin the point (10, 5, 0) lies in the direction (1, 0.5, 0), which has length
    // sqrt(1.25). This is the height of that direction at length 1, about 0.447. Turning about X
    // alone keeps this height and puts the rest into z, sqrt(1 - 0.2) or about 0.894.
    const float pitch = 0.5f / std::sqrt(1.25f);
    const std::vector<Case> cases = {
        {tween::AxisConstraint::None, glm::vec3(1, 0.5f, 0) / std::sqrt(1.25f)},
        {static_cast<tween::AxisConstraint>(4), {1, 0, 0}}, // Y: a turn, no tilt
        {tween::AxisConstraint::X, {0, pitch, std::sqrt(1 - pitch * pitch)}},
    };
    for (const Case& c : cases) {
        EngineTweenTest t;
        GameObject* object = GameObject::Create("Looker");
        tween::shortcuts::LookAt(t.tweens, *object->transform(), {10, 5, 0}, 0.5f, c.constraint);
        // Five frames are the full 0.5 s, so the final rotation is compared and the ease plays no
        // part.
        t.Frames(5);
        // Turning +z by the rotation gives the direction the object faces, which is easier to
        // check than the quaternion, where q and -q mean the same turn.
        glm::vec3 forward = object->transform()->rotation() * glm::vec3(0, 0, 1);
        EXPECT_NEAR(forward.x, c.forward.x, 1e-4) << static_cast<int>(c.constraint);
        EXPECT_NEAR(forward.y, c.forward.y, 1e-4) << static_cast<int>(c.constraint);
        EXPECT_NEAR(forward.z, c.forward.z, 1e-4) << static_cast<int>(c.constraint);
    }
}

TEST(TweenEngine, TheEnginesTimeScaleAndUnscaledTweens) {
    EngineTweenTest t;
    // Two frames are 0.2 s of real time but 0.1 s of scaled time. The tween set to the unscaled
    // clock ignores the factor and gets twice as far.
    t.engine.clock().timeScale = 0.5;
    GameObject* scaled = GameObject::Create("Scaled");
    GameObject* unscaled = GameObject::Create("Unscaled");
    tween::shortcuts::MoveAxis(t.tweens, *scaled->transform(), 0, 1, 1)->SetEase(Ease::Linear);
    tween::shortcuts::MoveAxis(t.tweens, *unscaled->transform(), 0, 1, 1)
        ->SetEase(Ease::Linear)
        .SetUpdate(tween::UpdateType::Normal, true);
    t.Frames(2);
    EXPECT_NEAR(scaled->transform()->position().x, 0.1, 1e-6);
    EXPECT_NEAR(unscaled->transform()->position().x, 0.2, 1e-6);
}

TEST(TweenEngine, AnEnginesEndKillsItsTweensAndItsNextEngineGetsANewRoot) {
    // Declared outside the block so that it can still be asked once the engine is gone.
    tween::TweenRef survivor;
    {
        EngineTweenTest t;
        GameObject* object = GameObject::Create("Mover");
        survivor = tween::shortcuts::Move(t.tweens, *object->transform(), {1, 0, 0}, 10)->Ref();
        // This local dies with the block, and the tween that captures it has no target to be found
        // by. The engine's end has to stop such tweens too, or the manager would go on calling
        // into a dead variable.
        float value = 0;
        t.tweens.To([&] { return value; }, [&](const float& v) { value = v; }, 1, 10);
        // Both tweens last 10 s, so after 0.2 s neither can have ended by itself.
        t.Frames(2);
        EXPECT_TRUE(survivor);
    }
    EXPECT_FALSE(survivor);
    // The default manager outlives the engine. A count of zero shows that the tween without a
    // target went as well.
    EXPECT_EQ(TweenManager::Default().ActiveCount(), 0);
    EngineTweenTest next;
    GameObject* object = GameObject::Create("Mover");
    // The first tween under the new engine has to make a root again, as the old one went with its
    // engine.
    tween::shortcuts::Move(next.tweens, *object->transform(), {1, 0, 0}, 1);
    EXPECT_EQ(next.Roots().size(), 1u);
    next.Frames(10);
    EXPECT_EQ(object->transform()->position(), glm::vec3(1, 0, 0));
}

} // namespace
} // namespace vantrok::test
