// The camera shake through real frames: its cycles and amplitudes, the pose it gives back, and
// its settings from scene files and scripts.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "host/world/camera_shake.h"
#include "tests/host/script_scene_fixture.h"

namespace vantrok::test {
namespace {

using host::CameraShake;

// Drives one CameraShake at a time on a posed object by stepping the engine with chosen frame
// lengths, then compares pose, amplitude, completed cycles and enabled state with hand-worked
// values. The constructor fixes the start pose, and Add builds the shake so that enabling it
// records that pose with its settings already in place. ExpectStartPose then checks that ending,
// restarting, disabling or destroying a shake has put the pose back. The expected numbers rest on
// the defaults of 0.2 s a cycle and six cycles, so changing either default means reworking the
// frame lengths here.
class Shake : public ScriptScene {
protected:
    Shake() {
        object = engine::GameObject::Create("ShakeCamera");
        object->transform()->SetLocalPosition(kStart);
        object->transform()->SetLocalEulerAngles({10, 20, 30});
        // Read back from the transform rather than computed from the angles, so later comparisons
        // can be exact despite the Euler to quaternion conversion.
        startRotation = object->transform()->localRotation();
    }
    // A shake set up by `setup` before it is enabled.
    CameraShake* Add(const std::function<void(CameraShake&)>& setup) {
        // While the object is inactive the new component is not enabled. Adding it to an active
        // object would start the shake with default settings before `setup` ran.
        object->SetActive(false);
        CameraShake* shake = object->AddComponent<CameraShake>();
        setup(*shake);
        object->SetActive(true);
        return shake;
    }
    glm::vec3 Position() const { return object->transform()->localPosition(); }
    // Compares without a tolerance: the shake must write the recorded pose itself back, since
    // adding and subtracting offsets could leave rounding errors.
    void ExpectStartPose() const {
        EXPECT_EQ(Position(), kStart);
        EXPECT_EQ(object->transform()->localRotation(), startRotation);
    }

    // Three different non-zero values, so a reset to the origin or a mix-up of axes shows.
    static constexpr glm::vec3 kStart{1, 2, 3};
    engine::GameObject* object = nullptr;
    glm::quat startRotation;
};

TEST_F(Shake, SixCyclesShrinkingBySixthsThenTheStartPoseExactlyAndDisabled) {
    CameraShake* shake = Add([](CameraShake& s) { s.positionShake = {0.5f, 0, 0}; });
    std::vector<float> amplitudes; // one a cycle, taken at its quarter
    std::string line;
    for (int frame = 1; frame <= 24; ++frame) { // 0.05 s each, four a cycle
        engine.Step(0.05);
        float amplitude = shake->currentPositionAmplitude().x;
        // Frames 1, 5, 9, 13, 17 and 21 lie a quarter into their cycles, well away from the
        // boundaries, where rounding could put a sample in either neighbour.
        if (frame % 4 == 1) {
            amplitudes.push_back(amplitude);
            line += fmt::format(" {:.4f}", amplitude);
            // A quarter into a cycle the sine is at its peak.
            EXPECT_NEAR(Position().x, kStart.x + amplitude, 1e-5f) << "frame " << frame;
            EXPECT_EQ(Position().y, kStart.y);
            EXPECT_EQ(object->transform()->localRotation(), startRotation)
                << "no angle shake: the rotation is not touched";
        }
    }
    std::printf("amplitudes by cycle:%s\n", line.c_str());
    ASSERT_EQ(amplitudes.size(), 6u);
    for (int cycle = 0; cycle < 6; ++cycle) {
        // The amplitude falls linearly: 0.5, 0.4167, 0.3333, 0.25, 0.1667, 0.0833. The last cycle
        // still moves; it does not run at zero.
        EXPECT_NEAR(amplitudes[size_t(cycle)], 0.5f * float(6 - cycle) / 6, 1e-6f) << cycle;
    }
    EXPECT_EQ(shake->completedCycles(), 6);
    ExpectStartPose();
    EXPECT_TRUE(shake->IsEnabled()) << "disabled by the frame after the last cycle";
    engine.Step(0.05);
    EXPECT_FALSE(shake->IsEnabled());
    ExpectStartPose();
}

TEST_F(Shake, SettingsShapeTheCyclesAndTheirEnd) {
    const struct {
        const char* what;
        std::function<void(CameraShake&)> setup;
        std::vector<double> frames; // lengths
        int cycles;                 // completed after them
        // A finished shake keeps the amplitude of its last cycle: with two cycles from 0.5 that is
        // 0.25, not 0. A cycleTime of 0 or less counts all six cycles as completed without
        // shrinking anything.
        float amplitude;            // of position x, after them
        bool enabled;
    } cases[] = {
        {"one frame over two cycles shrinks twice",
         [](CameraShake&) {},
         {0.45},
         2,
         0.5f * 4 / 6,
         true},
        {"fixShake keeps the amplitude",
         [](CameraShake& s) { s.fixShake = true; },
         {0.45},
         2,
         0.5f,
         true},
        {"fCycleCount 2.5 rounds to 2",
         [](CameraShake& s) { s.fCycleCount = 2.5f; },
         {0.25, 0.2, 0.02},
         2,
         0.5f / 2,
         false},
        {"fCycleCount 3.5 rounds to 4",
         [](CameraShake& s) { s.fCycleCount = 3.5f; },
         {0.25, 0.2, 0.02},
         2,
         0.5f * 2 / 4,
         true},
        {"cycleCount 0 ends at the first frame",
         [](CameraShake& s) { s.cycleCount = 0; },
         {0.02},
         0,
         0.5f,
         false},
        {"a cycleTime of 0 ends at once",
         [](CameraShake& s) { s.cycleTime = 0; },
         {0.02},
         6,
         0.5f,
         false},
        {"a negative cycleTime too",
         [](CameraShake& s) { s.cycleTime = -1; },
         {0.02},
         6,
         0.5f,
         false},
        {"without autoDisable it stays enabled, idle",
         [](CameraShake& s) {
             // The 0.25 s frame completes the single 0.2 s cycle. The two short frames after it
             // give the shake the chance to disable itself, which it must not take.
             s.cycleCount = 1;
             s.autoDisable = false;
         },
         {0.25, 0.02, 0.02},
         1,
         0.5f,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CameraShake* shake = Add([&](CameraShake& s) {
            // Set before the case's own setup, so every case starts from the same 0.5 and changes
            // only what it names.
            s.positionShake = {0.5f, 0, 0};
            c.setup(s);
        });
        for (double seconds : c.frames) {
            engine.Step(seconds);
        }
        EXPECT_EQ(shake->completedCycles(), c.cycles);
        EXPECT_NEAR(shake->currentPositionAmplitude().x, c.amplitude, 1e-6f);
        EXPECT_EQ(shake->IsEnabled(), c.enabled);
        // Cases that stop inside a cycle are still displaced here: 0.45 s is two cycles and a
        // quarter of the third.
        if (!c.enabled || shake->completedCycles() >= shake->cycleCount) {
            ExpectStartPose();
        }
        // The cases share one object, so the shake has to go before the next is added. For those
        // still running, this also checks that destruction gives the pose back; otherwise the next
        // shake would record a displaced one.
        engine::Object::DestroyImmediate(shake);
        ExpectStartPose();
    }
}

TEST_F(Shake, OneDirectionStaysOnThePositiveSideAndAnglesShakeToo) {
    CameraShake* shake = Add([](CameraShake& s) {
        s.positionShake = {0, 0.4f, 0};
        s.angleShake = {0, 0, 8};
        s.bothDir = false;
        s.cycleCount = 3;
    });
    // Both start outside the possible range of offsets, so the first sample replaces them.
    float lowest = 1, highest = -1;
    // Three cycles take 0.6 s, about 30 frames; 40 is a cap that keeps a shake that never ends
    // from hanging the test.
    for (int frame = 0; frame < 40 && shake->IsEnabled(); ++frame) {
        engine.Step(0.02);
        if (shake->IsEnabled() && shake->completedCycles() < 3) {
            float offset = Position().y - kStart.y;
            lowest = std::min(lowest, offset);
            highest = std::max(highest, offset);
            float turn = object->transform()->localEulerAngles().z - 30;
            // Dividing each offset by its own amplitude leaves the bare wave, and both shrink by
            // the same factor from cycle to cycle, so the ratios stay equal.
            EXPECT_NEAR(turn / 8, offset / 0.4f, 1e-3f) << "angles follow the same sine";
        }
    }
    EXPECT_GE(lowest, -1e-6f);
    // Samples 0.02 s apart need not hit the peak exactly, so the bound sits a little under 0.4.
    EXPECT_GT(highest, 0.35f);
    EXPECT_FALSE(shake->IsEnabled());
    ExpectStartPose();
}

TEST_F(Shake, TheRecordedPoseWinsOverMovesRestartsAndDisabling) {
    CameraShake* shake = Add([](CameraShake& s) { s.positionShake = {0.5f, 0, 0}; });
    engine.Step(0.05);
    object->transform()->SetLocalPosition({9, 9, 9}); // moved by something else
    // At 0.35 s in all, the shake is still in its second cycle. Only x is shaken, so y shows the
    // recorded 2 without an offset.
    engine.Step(0.3);
    EXPECT_EQ(Position().y, kStart.y) << "the shake writes the recorded pose plus its offset";
    // Restart: back to the recorded pose, full amplitude, cycles from 0.
    shake->Restart();
    ExpectStartPose();
    EXPECT_EQ(shake->completedCycles(), 0);
    EXPECT_EQ(shake->currentPositionAmplitude().x, 0.5f);
    engine.Step(0.05);
    EXPECT_NEAR(Position().x, kStart.x + 0.5f, 1e-5f);
    // Disabling in the middle gives the pose back.
    shake->SetEnabled(false);
    ExpectStartPose();
    // Restart on a disabled shake enables it, recording the pose it now finds.
    object->transform()->SetLocalPosition({4, 5, 6});
    shake->Restart();
    EXPECT_TRUE(shake->IsEnabled());
    EXPECT_EQ(shake->recordedPosition(), glm::vec3(4, 5, 6));
    // Two seconds, beyond the 1.2 s of six cycles and the extra frame that disables.
    for (int i = 0; i < 40; ++i) {
        engine.Step(0.05);
    }
    EXPECT_FALSE(shake->IsEnabled());
    EXPECT_EQ(Position(), glm::vec3(4, 5, 6));
}

TEST_F(Shake, UnscaledTimeIgnoresTheTimeScale) {
    engine::Time::SetTimeScale(0);
    CameraShake* scaled = Add([](CameraShake& s) { s.positionShake = {0.5f, 0, 0}; });
    auto* other = engine::GameObject::Create("Other")->AddComponent<CameraShake>();
    other->unscaleTime = true;
    other->positionShake = {0.5f, 0, 0};
    // This object was active when the component was added, so the shake had already begun with the
    // defaults.
    other->Restart(); // takes the new settings from the start
    engine.Step(0.25);
    // The time scale is shared by the whole engine, so it is put back before anything else runs.
    engine::Time::SetTimeScale(1);
    EXPECT_EQ(scaled->completedCycles(), 0);
    EXPECT_EQ(other->completedCycles(), 1);
}

TEST_F(Shake, SettingsComeFromSceneFilesAndScripts) {
    LoadSceneFile("shake", R"({"objects": [{"name": "Shaker", "components": [
        {"type": "CameraShake", "fields": {"positionShake": [0, 0, 0.25], "angleShake": [1, 2, 3],
            "cycleTime": 0.1, "cycleCount": 3, "fCycleCount": 0, "fixShake": true,
            "unscaleTime": true, "bothDir": false, "autoDisable": false}}]}]})");
    auto* shake = Find("Shaker")->GetComponent<CameraShake>();
    EXPECT_EQ(shake->positionShake, glm::vec3(0, 0, 0.25f));
    EXPECT_EQ(shake->angleShake, glm::vec3(1, 2, 3));
    EXPECT_FLOAT_EQ(shake->cycleTime, 0.1f);
    // The fCycleCount of 0 in the scene leaves cycleCount alone; a non-zero one replaces it, as
    // the script below shows.
    EXPECT_EQ(shake->cycleCount, 3);
    EXPECT_TRUE(shake->fixShake && shake->unscaleTime && !shake->bothDir && !shake->autoDisable);
    Lua(R"(
        local shake = GameObject.Find("Shaker"):GetComponent("CameraShake")
        assert(shake.cycleCount == 3 and shake.bothDir == false)
        shake.fCycleCount = 4.5
        shake.positionShake = Vector3.New(0.5, 0, 0)
        shake.enabled = false
        shake:Restart()
        assert(shake.enabled == true and shake.cycleCount == 4)
    )");
    // Halves go to the even neighbour, so 2.5 gives 2, 3.5 gives 4 and 4.5 gives 4; rounding
    // halves up would give 5 here.
    EXPECT_EQ(shake->cycleCount, 4) << "4.5 rounds to the even 4";
}

} // namespace
} // namespace vantrok::test
