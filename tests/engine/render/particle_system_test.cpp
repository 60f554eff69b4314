// Particle systems on the stepped engine clock: emission by rate and bursts, cycles, stopping,
// lifetime settings, and the same particles for the same seed and frames.

#include <gtest/gtest.h>

#include "engine/render/particle_system.h"
#include "tests/common/engine_fixture.h"

namespace vantrok::test {
namespace {

using engine::GameObject;
using engine::ParticleSystem;

// The object is made inactive first so that setup runs before the component is enabled. Play then
// starts with the settings already in place; on an active object it would start with the defaults.
ParticleSystem* System(const char* name, std::function<void(ParticleSystem&)> setup) {
    GameObject* go = GameObject::Create(name);
    go->SetActive(false);
    auto* system = go->AddComponent<ParticleSystem>();
    setup(*system);
    go->SetActive(true); // plays on enable
    return system;
}

TEST(ParticleSystem, RateAndBurstsEmitOnTheFramesTheirTimesFallIn) {
    SteppedEngine fixture(0.1);
    auto* system = System("Sparks", [](ParticleSystem& s) {
        s.rateOverTime = 10;
        // A lifetime far beyond the 1.2 seconds run here means no particle dies, so the count only
        // grows and the step from one entry to the next is what that frame emitted.
        s.startLifetime = 100;
        s.duration = 1;
        s.loop = true;
        s.bursts = {{0, 5, 1, 0}, {0.25f, 2, 3, 0.1f}}; // at 0.25, 0.35 and 0.45
    });
    EXPECT_TRUE(system->isPlaying());
    std::vector<int> counts;
    for (int frame = 0; frame < 12; ++frame) {
        fixture.Frames(1);
        counts.push_back(system->particleCount());
    }
    // One a frame by rate; 5 in the first frame, 2 in each of the frames over 0.2-0.3, 0.3-0.4
    // and 0.4-0.5; the next cycle's burst at 0 arrives with the frame that ends at 1.0.
    const std::vector<int> expected = {6, 7, 10, 13, 16, 17, 18, 19, 20, 26, 27, 28};
    // Traced: frame 1 gives 1 + 5 = 6, frame 2 gives 7, frames 3 to 5 add 1 + 2 each up to 16,
    // frames 6 to 9 add 1 each up to 20, and frame 10 adds 1 + 5 for 26.
    EXPECT_EQ(counts, expected);
}

TEST(ParticleSystem, TheSameSeedAndFramesGiveTheSameParticles) {
    SteppedEngine fixture(1.0 / 30);
    auto setup = [](uint32_t seed) {
        return [seed](ParticleSystem& s) {
            s.randomSeed = seed;
            s.shape = engine::ParticleShape::Cone;
            s.gravityModifier = 0.3f;
            s.bursts = {{0, 40, 1, 0}};
            // With no emission by rate, the burst of 40 at time 0 is the only source, which makes
            // the counts below exact.
            s.rateOverTime = 0;
        };
    };
    auto* a = System("A", setup(7));
    auto* b = System("B", setup(7));
    auto* other = System("C", setup(8));
    fixture.Frames(15);
    ASSERT_EQ(a->particleCount(), 40);
    ASSERT_EQ(b->particleCount(), 40);
    bool differs = false;
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(a->particles()[size_t(i)].position, b->particles()[size_t(i)].position);
        differs =
            differs || a->particles()[size_t(i)].position != other->particles()[size_t(i)].position;
    }
    EXPECT_TRUE(differs) << "another seed sends particles elsewhere";

    // Played again from the start, the system repeats itself.
    const std::vector<engine::Particle> first = a->particles();
    // The list saved above is a copy, so clearing the system does not touch it.
    a->Stop(true, engine::ParticleStopBehavior::StopEmittingAndClear);
    EXPECT_TRUE(a->isStopped());
    a->Play();
    fixture.Frames(15);
    ASSERT_EQ(a->particleCount(), 40);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(a->particles()[size_t(i)].position, first[size_t(i)].position);
    }
}

TEST(ParticleSystem, ANonLoopingSystemStopsAfterItsCycleAndLastParticle) {
    SteppedEngine fixture(0.1);
    auto* system = System("Puff", [](ParticleSystem& s) {
        s.loop = false;
        s.duration = 0.5f;
        s.startLifetime = 0.3f;
        s.rateOverTime = 10;
        s.startDelay = 0.2f;
    });
    // Timeline in steps of 0.1: the delay ends at 0.2, the cycle ends at 0.7 after seven frames,
    // and a particle born at its very end is gone by 1.0. The last check comes at 1.1.
    fixture.Frames(2);
    EXPECT_EQ(system->particleCount(), 0) << "nothing during the start delay";
    fixture.Frames(5);
    EXPECT_FALSE(system->isEmitting());
    EXPECT_TRUE(system->isPlaying()) << "the last particles still live";
    fixture.Frames(4);
    EXPECT_EQ(system->particleCount(), 0);
    EXPECT_TRUE(system->isStopped());

    // Stop keeps the living particles until they die, unless asked to clear them.
    system->Play();
    // Half a second after Play, the delay has passed and the cycle still has 0.2 left, so it is
    // Stop that ends the emission here and not the end of the cycle.
    fixture.Frames(5);
    ASSERT_GT(system->particleCount(), 0);
    system->Stop();
    EXPECT_FALSE(system->isEmitting());
    const int alive = system->particleCount();
    fixture.Frames(1);
    EXPECT_LE(system->particleCount(), alive);
    // With the frame before, this makes 0.5 seconds since Stop, longer than the 0.3 a particle
    // lives.
    fixture.Frames(4);
    EXPECT_TRUE(system->isStopped());
}

TEST(ParticleSystem, PauseSimulateEmitAndTheLimit) {
    SteppedEngine fixture(0.1);
    auto* system = System("Dust", [](ParticleSystem& s) {
        s.rateOverTime = 100;
        s.maxParticles = 25;
        s.startLifetime = 10;
        s.startSpeed = 1;
        s.shape = engine::ParticleShape::Point;
    });
    fixture.Frames(5);
    // The rate alone would have given 50 particles in half a second; maxParticles holds it at 25.
    EXPECT_EQ(system->particleCount(), 25);
    const glm::vec3 at = system->particles().front().position;
    system->Pause();
    fixture.Frames(3);
    EXPECT_EQ(system->particles().front().position, at);
    EXPECT_TRUE(system->isPaused());

    system->Simulate(1.0f);
    EXPECT_TRUE(system->isPaused()) << "Simulate leaves the system paused";
    EXPECT_EQ(system->particleCount(), 25);
    // This height fits only a run begun again from zero: going on from the paused state would add
    // a second of travel to the height already reached in the first five frames.
    EXPECT_NEAR(system->particles().front().position.y, 1.0f - 1.0f / 30, 1e-4)
        << "one second at speed 1 upwards, less the step in which it was born";

    system->Clear();
    system->Emit(3);
    EXPECT_EQ(system->particleCount(), 3);
}

TEST(ParticleSystem, ColourAndSizeFollowTheLifetimeSettings) {
    SteppedEngine fixture(0.1);
    ParticleSystem system;
    system.startColor = {1, 1, 1, 1};
    system.endColor = {1, 0, 0, 0};
    system.startSize = 2;
    system.endSize = 0.5f;
    engine::Particle p;
    p.lifetime = 2;
    p.age = 1;
    p.startColor = system.startColor;
    p.startSize = system.startSize;
    // While the lifetime switches are off, age has no effect, though the particle is halfway
    // through its life.
    EXPECT_EQ(system.ColorOf(p), glm::vec4(1, 1, 1, 1));
    EXPECT_FLOAT_EQ(system.SizeOf(p), 2);
    system.colorOverLifetime = system.sizeOverLifetime = true;
    EXPECT_EQ(system.ColorOf(p), glm::vec4(1, 0.5f, 0.5f, 0.5f));
    // endSize is a factor on the start size, not a final size: halfway between 1 and 0.5 is 0.75,
    // and 2 * 0.75 = 1.5. A direct blend from 2 to 0.5 would give 1.25.
    EXPECT_FLOAT_EQ(system.SizeOf(p), 1.5f);
}

} // namespace
} // namespace vantrok::test
