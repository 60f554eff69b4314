#pragma once
// Particle systems: particles emitted over time and in bursts from a shape, moving with their
// start speed and gravity, coloured and sized over their lifetime, and drawn by the
// ParticleSystemRenderer on the same object as quads facing the camera.
//
// Simulation runs on the engine clock, in the per-frame update (scaled time, or unscaled with
// useUnscaledTime), by whole frames: the same frame times give the same particles, so a run with
// a fixed frame time (--fixed-dt) shows the same picture at the same frame every time. Random
// values come from a generator seeded with randomSeed whenever the system starts playing from
// the beginning.
//
// One cycle lasts `duration` seconds; a looping system starts the next cycle at once, a
// non-looping one stops emitting after one cycle and stops once its last particle has died.

#include <cstdint>
#include <random>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/core/component.h"
#include "engine/render/renderer.h"

namespace engine {

enum class ParticleSimulationSpace { Local = 0, World = 1 };
// Where particles start and which way they go: from the centre (Point: along +y), anywhere in a
// sphere or on a circle in the xy plane (outwards), within a cone around +y of `angle` degrees
// from a disc of `radius`, or inside a box of boxSize (along +y).
enum class ParticleShape { Point = 0, Sphere = 1, Circle = 2, Cone = 3, Box = 4 };
enum class ParticleStopBehavior { StopEmittingAndClear = 0, StopEmitting = 1 };

// `count` particles at `time` seconds into the cycle, `cycles` times `interval` apart.
struct ParticleBurst {
    float time = 0;
    int count = 30;
    int cycles = 1;
    float interval = 0.01f;
};

struct Particle {
    glm::vec3 position{0}; // in the system's space (local or world)
    glm::vec3 velocity{0};
    float age = 0;
    float lifetime = 1;
    float startSize = 1;
    float rotation = 0; // degrees, about the view axis
    glm::vec4 startColor{1};

    float normalizedAge() const { return lifetime > 0 ? age / lifetime : 1; }
};

class ParticleSystem : public Behaviour {
    VANTROK_OBJECT(ParticleSystem, Behaviour)
    ParticleSystem() = default;

    // Main settings.
    float duration = 5;
    bool loop = true;
    bool playOnAwake = true;
    float startDelay = 0;
    float startLifetime = 5;
    float startSpeed = 5;
    float startSize = 1;
    float startRotation = 0; // degrees
    glm::vec4 startColor{1, 1, 1, 1};
    float gravityModifier = 0; // times 9.81 units per second squared, downwards (-y in world)
    ParticleSimulationSpace simulationSpace = ParticleSimulationSpace::Local;
    float simulationSpeed = 1;
    bool useUnscaledTime = false;
    int maxParticles = 1000;
    uint32_t randomSeed = 1;

    // Emission.
    bool emissionEnabled = true;
    float rateOverTime = 10; // particles per second
    std::vector<ParticleBurst> bursts;

    // Shape.
    ParticleShape shape = ParticleShape::Cone;
    float radius = 1;
    float angle = 25;
    glm::vec3 boxSize{1, 1, 1};

    // Over lifetime: colour and size move linearly from the start values to these.
    bool colorOverLifetime = false;
    glm::vec4 endColor{1, 1, 1, 0};
    bool sizeOverLifetime = false;
    float endSize = 0; // a multiplier of the start size

    void Play(bool withChildren = true);
    void Pause(bool withChildren = true);
    void Stop(bool withChildren = true,
              ParticleStopBehavior behavior = ParticleStopBehavior::StopEmitting);
    void Clear(bool withChildren = true);
    // Runs the simulation for t seconds at once, in steps of at most 1/30 s; with restart it
    // starts from the beginning first. Leaves the system paused, as editors preview.
    void Simulate(float t, bool withChildren = true, bool restart = true);
    // Emits count particles now, whether playing or not.
    void Emit(int count);

    bool isPlaying() const { return m_state == State::Playing; }
    bool isPaused() const { return m_state == State::Paused; }
    bool isStopped() const { return m_state == State::Stopped; }
    // Playing and still in a cycle that emits.
    bool isEmitting() const;
    int particleCount() const { return int(m_particles.size()); }
    // Seconds into the current cycle.
    float time() const { return m_cycleTime; }
    const std::vector<Particle>& particles() const { return m_particles; }
    // A particle's colour and size now, after the over-lifetime settings.
    glm::vec4 ColorOf(const Particle& particle) const;
    float SizeOf(const Particle& particle) const;

    // Advances the simulation by dt seconds (the frame update calls it with the frame's time).
    void Step(float dt);

    // Plays when enabled with playOnAwake.
    void OnEnable() override;
    void Update() override;

private:
    enum class State { Stopped, Playing, Paused };
    std::vector<ParticleSystem*> Systems(bool withChildren);
    void Restart();
    void EmitOne();
    float Random01();

    State m_state = State::Stopped;
    bool m_emitting = false;
    double m_cycleTime = 0;
    double m_delayLeft = 0;
    double m_emitCarry = 0;
    std::vector<Particle> m_particles;
    std::mt19937 m_random{1};
};

// Draws the particles of the ParticleSystem on its object as camera-facing quads.
class ParticleSystemRenderer : public Renderer {
    VANTROK_OBJECT(ParticleSystemRenderer, Renderer)
    ParticleSystemRenderer() = default;

    Bounds bounds() const override;
    void CollectBatches(const Camera& camera, std::vector<RenderBatch>& out) const override;
};

} // namespace engine
