// The engine's per-frame cost: 10,000 active behaviours with an update hook stepped by the frame
// loop, as a ratio to a plain loop of 10,000 virtual calls over the same objects (goal: <= 2x);
// and starting and finishing 10,000 routines. VANTROK_BENCH_COMPONENTS and VANTROK_BENCH_FRAMES
// change the sizes.

#include <vector>

#include <fmt/format.h>

#include "bench/bench_util.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"

namespace {

class Counter : public engine::Behaviour {
    VANTROK_OBJECT(Counter, engine::Behaviour)
    void Update() override { value += 1; }
    long value = 0;
};
VANTROK_REGISTER_TYPE(Counter) {}

engine::Routine TwoFrames(long* finished) {
    co_await engine::NextFrame{};
    co_await engine::NextFrame{};
    ++*finished;
}

} // namespace

int main() {
    using namespace vantrok::bench;
    long components = EnvNumber("VANTROK_BENCH_COMPONENTS", 10000);
    long frames = EnvNumber("VANTROK_BENCH_FRAMES", 2000);
    int runs = static_cast<int>(EnvNumber("VANTROK_BENCH_RUNS", 5));

    engine::EngineDef def;
    def.fixedFrameTime = 1.0 / 60;
    engine::Engine engine(def);
    engine.Scenes().RegisterBuiltIn("Bench", [](auto&) { return engine::Status::Success(); });
    (void)engine.Scenes().LoadScene("Bench");
    std::vector<engine::Behaviour*> behaviours;
    for (long i = 0; i < components; ++i) {
        behaviours.push_back(engine::GameObject::Create("C")->AddComponent<Counter>());
    }
    engine.Step(); // Start for everyone

    // The same objects in creation order; volatile keeps the compiler from folding the calls.
    engine::Behaviour* volatile* calls = behaviours.data();
    double plain = BestSeconds(runs, nullptr, [&] {
        for (long f = 0; f < frames; ++f) {
            for (long i = 0; i < components; ++i) {
                calls[i]->Update();
            }
        }
    });
    double loop = BestSeconds(runs, nullptr, [&] {
        for (long f = 0; f < frames; ++f) {
            engine.Step();
        }
    });
    fmt::print(
        "per-frame update of {} behaviours: {:.1f} us a frame, plain virtual loop {:.1f} us; "
        "ratio {:.2f} (goal <= 2.0)\n",
        components, loop / frames * 1e6, plain / frames * 1e6, loop / plain);

    long finished = 0;
    engine::Behaviour* owner = behaviours.front();
    double routines = BestSeconds(runs, nullptr, [&] {
        for (long i = 0; i < components; ++i) {
            owner->StartCoroutine(TwoFrames(&finished));
        }
        for (int f = 0; f < 3; ++f) {
            engine.Step();
        }
    });
    fmt::print("{} routines started and finished over 3 frames: {:.2f} ms ({} finished)\n",
               components, routines * 1e3, finished);
    return 0;
}
