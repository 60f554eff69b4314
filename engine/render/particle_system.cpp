/*
 * Simulates particles on the CPU and draws them as quads that face the camera. Update passes one
 * scaled frame time to Step, which counts down the start delay, ages and moves the living
 * particles, then emits new ones by rate and by burst; Simulate drives the same Step in short
 * slices. The play state and the emitting flag together decide what Step does, and Step itself
 * ends a system that no longer emits once its last particle is gone. The renderer keeps no
 * particles of its own: it reads the system's list and places each one in the world when bounds or
 * batches are asked for.
 */
#include "engine/render/particle_system.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/constants.hpp>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/render/camera.h"

namespace engine {

VANTROK_REGISTER_TYPE(ParticleSystem) {
    type.Field("duration", &ParticleSystem::duration)
        .Field("loop", &ParticleSystem::loop)
        .Field("playOnAwake", &ParticleSystem::playOnAwake)
        .Field("startDelay", &ParticleSystem::startDelay)
        .Field("startLifetime", &ParticleSystem::startLifetime)
        .Field("startSpeed", &ParticleSystem::startSpeed)
        .Field("startSize", &ParticleSystem::startSize)
        .Field("startRotation", &ParticleSystem::startRotation)
        .Field("startColor", &ParticleSystem::startColor, FieldKind::Color)
        .Field("gravityModifier", &ParticleSystem::gravityModifier)
        .Field("simulationSpace", &ParticleSystem::simulationSpace)
        .Field("simulationSpeed", &ParticleSystem::simulationSpeed)
        .Field("useUnscaledTime", &ParticleSystem::useUnscaledTime)
        .Field("maxParticles", &ParticleSystem::maxParticles)
        .Field("randomSeed", &ParticleSystem::randomSeed)
        .Field("emissionEnabled", &ParticleSystem::emissionEnabled)
        .Field("rateOverTime", &ParticleSystem::rateOverTime)
        .Field("shape", &ParticleSystem::shape)
        .Field("radius", &ParticleSystem::radius)
        .Field("angle", &ParticleSystem::angle)
        .Field("boxSize", &ParticleSystem::boxSize)
        .Field("colorOverLifetime", &ParticleSystem::colorOverLifetime)
        .Field("endColor", &ParticleSystem::endColor, FieldKind::Color)
        .Field("sizeOverLifetime", &ParticleSystem::sizeOverLifetime)
        .Field("endSize", &ParticleSystem::endSize);
    // Bursts as rows of (time, count, cycles, interval).
    FieldInfo bursts;
    // Built by hand because each burst has to be turned into a vec4 row and back. The row (0.5,
    // 30, 3, 0.25) means 30 particles at 0.5, 0.75 and 1.0 seconds into the cycle.
    bursts.name = "bursts";
    bursts.kind = FieldKind::Vector4List;
    bursts.get = [](const Object& o) -> FieldValue {
        std::vector<glm::vec4> rows;
        for (const ParticleBurst& b : static_cast<const ParticleSystem&>(o).bursts) {
            rows.emplace_back(b.time, float(b.count), float(b.cycles), b.interval);
        }
        return rows;
    };
    bursts.set = [](Object& o, const FieldValue& v) {
        auto& list = static_cast<ParticleSystem&>(o).bursts;
        list.clear();
        for (const glm::vec4& row : std::get<std::vector<glm::vec4>>(v)) {
            // Count and cycles travel as floats and are cut to whole numbers here; a cycle count
            // below 1 becomes 1, so a row stands for at least one firing.
            list.push_back({row.x, int(row.y), std::max(int(row.z), 1), row.w});
        }
    };
    type.Info().fields.push_back(std::move(bursts));
}

VANTROK_REGISTER_TYPE(ParticleSystemRenderer) {}

namespace {
constexpr float kGravity = 9.81f;
// The longest slice Simulate hands to Step, in seconds.
constexpr float kSimulateStep = 1.0f / 30.0f;
} // namespace

std::vector<ParticleSystem*> ParticleSystem::Systems(bool withChildren) {
    if (!withChildren || gameObject() == nullptr) {
        return {this};
    }
    return gameObject()->GetComponentsInChildren<ParticleSystem>(true);
}

// Reseeding makes a run with the same seed and settings draw the same random sequence. The play
// state and the emitting flag are left alone, so callers set them afterwards.
void ParticleSystem::Restart() {
    m_random.seed(randomSeed);
    m_cycleTime = 0;
    m_delayLeft = startDelay;
    m_emitCarry = 0;
    m_particles.clear();
}

void ParticleSystem::Play(bool withChildren) {
    for (ParticleSystem* system : Systems(withChildren)) {
        // Only a stopped system starts over; a paused one goes on with its particles, cycle time
        // and remaining delay.
        if (system->m_state == State::Stopped) {
            system->Restart();
        }
        if (system->m_state != State::Playing) {
            system->m_emitting = true;
        }
        system->m_state = State::Playing;
    }
}

void ParticleSystem::Pause(bool withChildren) {
    for (ParticleSystem* system : Systems(withChildren)) {
        if (system->m_state == State::Playing) {
            system->m_state = State::Paused;
        }
    }
}

void ParticleSystem::Stop(bool withChildren, ParticleStopBehavior behavior) {
    for (ParticleSystem* system : Systems(withChildren)) {
        system->m_emitting = false;
        // With living particles and no clearing, the state stays as it is: a playing system keeps
        // moving them until Step finds the list empty and stops it.
        if (behavior == ParticleStopBehavior::StopEmittingAndClear || system->m_particles.empty()) {
            system->m_particles.clear();
            system->m_state = State::Stopped;
        }
    }
}

void ParticleSystem::Clear(bool withChildren) {
    for (ParticleSystem* system : Systems(withChildren)) {
        system->m_particles.clear();
    }
}

void ParticleSystem::Simulate(float t, bool withChildren, bool restart) {
    for (ParticleSystem* system : Systems(withChildren)) {
        if (restart) {
            system->Restart();
            system->m_emitting = true;
        }
        // Step does nothing unless the state is Playing, so it is set for the length of the loop.
        // Afterwards the system is left paused, unless Step has already stopped it.
        system->m_state = State::Playing;
        // Slices keep the motion and emission fine-grained however large t is: 0.05 seconds runs
        // as one step of 1/30 and one of about 0.0167.
        for (float left = t; left > 0; left -= kSimulateStep) {
            system->Step(std::min(left, kSimulateStep));
        }
        if (system->m_state == State::Playing) {
            system->m_state = State::Paused;
        }
    }
}

// Looks at neither the play state nor emissionEnabled, so it also works by hand on a system that
// is not playing. Whatever goes past maxParticles is dropped.
void ParticleSystem::Emit(int count) {
    for (int i = 0; i < count; ++i) {
        EmitOne();
    }
}

// Already true during the start delay, before the first particle appears.
bool ParticleSystem::isEmitting() const {
    return m_state == State::Playing && m_emitting;
}

// Keeps the top 24 of 32 random bits, which a float holds exactly, and divides by 2^24. The result
// is at least 0 and always below 1; scaling all 32 bits could round up to 1.
float ParticleSystem::Random01() {
    // mt19937 is specified to the bit; the standard distributions are not.
    return float(m_random() >> 8) * (1.0f / 16777216.0f);
}

void ParticleSystem::EmitOne() {
    if (int(m_particles.size()) >= maxParticles) {
        return;
    }
    // Point and Box keep this upward direction; the other shapes replace it.
    glm::vec3 position(0), direction(0, 1, 0);
    const float twoPi = glm::two_pi<float>();
    switch (shape) {
    case ParticleShape::Point:
        break;
    case ParticleShape::Sphere: {
        // An even z with an even angle spreads directions evenly over the sphere. The max keeps
        // rounding from giving sqrt a negative number.
        float z = Random01() * 2 - 1, theta = Random01() * twoPi;
        float ring = std::sqrt(std::max(0.0f, 1 - z * z));
        direction = {ring * std::cos(theta), ring * std::sin(theta), z};
        // The cube root fills the volume evenly: half the radius encloses 1/8 of the volume, and
        // cbrt(0.125) is 0.5.
        position = direction * radius * std::cbrt(Random01());
        break;
    }
    case ParticleShape::Circle: {
        float theta = Random01() * twoPi;
        direction = {std::cos(theta), std::sin(theta), 0};
        // The square root does the same for a disc's area: a draw of 0.25 lands at half the
        // radius.
        position = direction * radius * std::sqrt(Random01());
        break;
    }
    case ParticleShape::Cone: {
        float theta = Random01() * twoPi, along = std::sqrt(Random01());
        // The tilt grows with the distance from the axis, so with an angle of 30 a particle
        // halfway out leans 15 degrees and one at the centre goes straight up. With no radius
        // there is no distance to go by, and the tilt gets a draw of its own.
        float tilt = glm::radians(angle) * (radius > 0 ? along : Random01());
        position = glm::vec3(std::cos(theta), 0, std::sin(theta)) * radius * along;
        direction = {std::sin(tilt) * std::cos(theta), std::cos(tilt),
                     std::sin(tilt) * std::sin(theta)};
        break;
    }
    case ParticleShape::Box:
        position = (glm::vec3(Random01(), Random01(), Random01()) - 0.5f) * boxSize;
        break;
    }
    Particle p;
    p.position = position;
    p.velocity = direction * startSpeed;
    // World particles are converted once, at birth, and do not follow the transform later. The w
    // of 1 applies translation to the position; the w of 0 keeps it out of the velocity, which is
    // still rotated and scaled.
    if (simulationSpace == ParticleSimulationSpace::World && gameObject() != nullptr) {
        const glm::mat4 m = transform()->localToWorldMatrix();
        p.position = glm::vec3(m * glm::vec4(position, 1));
        p.velocity = glm::vec3(m * glm::vec4(p.velocity, 0));
    }
    p.lifetime = startLifetime;
    p.startSize = startSize;
    p.rotation = startRotation;
    p.startColor = startColor;
    m_particles.push_back(p);
}

void ParticleSystem::Step(float dt) {
    if (m_state != State::Playing || dt <= 0) {
        return;
    }
    double step = dt;
    if (m_delayLeft > 0) {
        // Only the time left after the delay is simulated: a delay of 0.05 and a step of 0.08
        // leave 0.03.
        double used = std::min(m_delayLeft, step);
        m_delayLeft -= used;
        step -= used;
        if (step <= 0) {
            return;
        }
    }
    // The living move on and the dead go, keeping the emission order.
    glm::vec3 gravity(0, -kGravity * gravityModifier, 0);
    // Local particles move in the system's own axes, so world-down gravity is turned into them;
    // otherwise it would tilt with the object.
    if (simulationSpace == ParticleSimulationSpace::Local && gameObject() != nullptr) {
        gravity = glm::inverse(transform()->rotation()) * gravity;
    }
    // Runs before emission, so a new particle is first drawn where it was born and starts to move
    // in the next step.
    for (Particle& p : m_particles) {
        p.age += float(step);
        p.velocity += gravity * float(step);
        p.position += p.velocity * float(step);
    }
    std::erase_if(m_particles, [](const Particle& p) { return p.age >= p.lifetime; });

    if (m_emitting) {
        double t0 = m_cycleTime, t1 = m_cycleTime + step;
        // Fires the bursts that fall in [from, to). Because the end is left out, a burst on the
        // border of two steps fires in the later one only.
        auto burstsIn = [this](double from, double to) {
            for (const ParticleBurst& burst : bursts) {
                for (int c = 0; c < std::max(burst.cycles, 1); ++c) {
                    double at = double(burst.time) + double(c) * double(burst.interval);
                    if (at >= from && at < to) {
                        Emit(burst.count);
                    }
                }
            }
        };
        if (emissionEnabled) {
            // The fraction carries over, so low rates still emit. At 50 a second, a step of 0.25
            // gives 12.5: 12 now with 0.5 kept, then 13 in the next.
            m_emitCarry += double(rateOverTime) * step;
            int whole = int(std::floor(m_emitCarry));
            m_emitCarry -= whole;
            Emit(whole);
            burstsIn(t0, std::min(t1, double(duration)));
        }
        if (t1 >= duration) {
            if (loop && duration > 0) {
                // The time past the end opens the next cycle, and its bursts are fired too. With a
                // duration of 5, a step from 4.9 to 5.1 covers 4.9 to 5 above, then 0 to 0.1 here.
                m_cycleTime = std::fmod(t1 - duration, double(duration));
                if (emissionEnabled) {
                    burstsIn(0, m_cycleTime);
                }
            } else {
                m_cycleTime = duration;
                m_emitting = false;
            }
        } else {
            m_cycleTime = t1;
        }
    }
    // Checked after emission, so particles born in the last emitting step keep the system playing
    // until they die.
    if (!m_emitting && m_particles.empty()) {
        m_state = State::Stopped;
    }
}

glm::vec4 ParticleSystem::ColorOf(const Particle& particle) const {
    if (!colorOverLifetime) {
        return particle.startColor;
    }
    return glm::mix(particle.startColor, endColor, std::clamp(particle.normalizedAge(), 0.f, 1.f));
}

float ParticleSystem::SizeOf(const Particle& particle) const {
    if (!sizeOverLifetime) {
        return particle.startSize;
    }
    return particle.startSize *
           glm::mix(1.0f, endSize, std::clamp(particle.normalizedAge(), 0.f, 1.f));
}

void ParticleSystem::OnEnable() {
    if (playOnAwake) {
        Play(false);
    }
}

void ParticleSystem::Update() {
    const double dt = useUnscaledTime ? Time::unscaledDeltaTime() : Time::deltaTime();
    // The whole frame is one step, not sliced as in Simulate. A simulationSpeed of 0 freezes the
    // system, since Step ignores a dt that is not positive.
    Step(float(dt) * simulationSpeed);
}

// --- ParticleSystemRenderer ---

namespace {

// Where a particle is in the world and how large it is drawn.
struct Placed {
    glm::vec3 position;
    float size;
};

// Local positions go through the current transform, while World ones are already placed. Size
// follows the x scale in both spaces, made positive so that a mirrored object does not give
// negative sizes.
Placed Place(const ParticleSystem& system, const Particle& p) {
    const Transform* t = system.transform();
    const float scale = std::abs(t->lossyScale().x);
    glm::vec3 position = p.position;
    if (system.simulationSpace == ParticleSimulationSpace::Local) {
        position = glm::vec3(t->localToWorldMatrix() * glm::vec4(position, 1));
    }
    return {position, system.SizeOf(p) * scale};
}

} // namespace

Bounds ParticleSystemRenderer::bounds() const {
    const auto* system = GetComponent<ParticleSystem>();
    // Without particles the loop below would leave lo above hi, an inside-out box.
    if (system == nullptr || system->particles().empty()) {
        return Renderer::bounds();
    }
    glm::vec3 lo(std::numeric_limits<float>::max()), hi(std::numeric_limits<float>::lowest());
    for (const Particle& p : system->particles()) {
        Placed placed = Place(*system, p);
        glm::vec3 half(placed.size * 0.5f);
        lo = glm::min(lo, placed.position - half);
        hi = glm::max(hi, placed.position + half);
    }
    return Bounds::MinMax(lo, hi);
}

void ParticleSystemRenderer::CollectBatches(const Camera& camera,
                                            std::vector<RenderBatch>& out) const {
    const auto* system = GetComponent<ParticleSystem>();
    if (system == nullptr || system->particles().empty()) {
        return;
    }
    const glm::quat facing = camera.transform()->rotation();
    // The camera's own right and up axes span every quad, which turns them all to face it.
    const glm::vec3 right = facing * glm::vec3(1, 0, 0), up = facing * glm::vec3(0, 1, 0);
    RenderBatch batch;
    batch.material = sharedMaterial();
    batch.vertices.reserve(system->particles().size() * 4);
    batch.indices.reserve(system->particles().size() * 6);
    for (const Particle& p : system->particles()) {
        Placed placed = Place(*system, p);
        const float half = placed.size * 0.5f;
        const float c = std::cos(glm::radians(p.rotation)), s = std::sin(glm::radians(p.rotation));
        // Turns both axes by the particle's rotation within the quad's plane: at 90 degrees r
        // points along up and u along minus right.
        const glm::vec3 r = (right * c + up * s) * half, u = (up * c - right * s) * half;
        const glm::vec4 color = system->ColorOf(p);
        const int base = int(batch.vertices.size());
        batch.vertices.push_back({placed.position - r - u, {0, 0}, color});
        batch.vertices.push_back({placed.position - r + u, {0, 1}, color});
        batch.vertices.push_back({placed.position + r + u, {1, 1}, color});
        batch.vertices.push_back({placed.position + r - u, {1, 0}, color});
        // Two triangles share the corners 0 and 2. The second particle has base 4 and so adds 4,
        // 5, 6 and 4, 6, 7.
        for (int k : {0, 1, 2, 0, 2, 3}) {
            batch.indices.push_back(base + k);
        }
    }
    out.push_back(std::move(batch));
}

} // namespace engine
