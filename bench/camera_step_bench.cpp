// One step of the city camera (MainCityCameraController: kill the camera's tweens, start its
// 0.2 s local move) beside 10,000 running tweens on other objects, against the same step with
// no other tween; subject and baseline interleaved, medians reported.
//   goal: the step costs the same whatever the other tweens' count (ratio about 1x), <= 2 us
// CAMERA_BENCH_TWEENS sets the other tweens' count.

#include <chrono>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/bench_util.h"
#include "bench/interleaved.h"
#include "engine/core/game_object.h"
#include "engine/render/camera.h"
#include "host/world/city_camera.h"
#include "tween/shortcuts.h"
#include "tween/tween_manager.h"

namespace {

constexpr int kSteps = 1000; // timed in one go; the killed tweens are discarded after it

long OtherTweens() {
    return vantrok::bench::EnvNumber("CAMERA_BENCH_TWEENS", 10000);
}

void CameraSteps(benchmark::State& state, long others) {
    tween::TweenManager& tweens = tween::TweenManager::Default();
    std::vector<std::unique_ptr<engine::GameObject>> owned;
    for (long i = 0; i < others; ++i) {
        owned.push_back(engine::GameObject::CreateDetached("Mover"));
        // Long enough never to end while measured.
        tween::shortcuts::Move(tweens, *owned.back()->transform(),
                               glm::vec3(static_cast<float>(i), 1, 2), 1e6f, false,
                               tween::shortcuts::Space::Local);
    }
    owned.push_back(engine::GameObject::CreateDetached("CityCamera"));
    engine::GameObject* cameraObject = owned.back().get();
    cameraObject->transform()->SetLocalPosition({0, 10, 10 / 1.7692f});
    auto* camera = cameraObject->AddComponent<engine::Camera>();
    owned.push_back(engine::GameObject::CreateDetached("City"));
    auto* city = owned.back()->AddComponent<host::MainCityCameraController>();
    city->mainCamera = camera;
    tweens.Update(tween::UpdateType::Normal, 1.0 / 60, 1.0 / 60);

    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kSteps; ++i) {
            city->StepCamera((i & 1) != 0);
        }
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        // Discards the killed steps; every other tween advances by nothing.
        tweens.Update(tween::UpdateType::Normal, 0, 0);
    }
    if (tweens.ActiveCount() != others + 1) {
        state.SkipWithError("a step left more than one tween on the camera");
    }
    state.SetItemsProcessed(state.iterations() * kSteps);
    tweens.KillAll();
    tweens.Update(tween::UpdateType::Normal, 0, 0);
}

void BM_CameraStepAmongMany(benchmark::State& state) {
    CameraSteps(state, OtherTweens());
}

void BM_CameraStepAlone(benchmark::State& state) {
    CameraSteps(state, 0);
}

} // namespace

BENCHMARK(BM_CameraStepAmongMany)->Unit(benchmark::kMicrosecond)->UseManualTime()->MinTime(0.3);
BENCHMARK(BM_CameraStepAlone)->Unit(benchmark::kMicrosecond)->UseManualTime()->MinTime(0.3);

int main(int argc, char** argv) {
    vantrok::bench::InitializeInterleaved(argc, argv, 7);
    vantrok::bench::RepetitionTimes reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // An iteration is a batch of kSteps, timed in microseconds.
    double many = reporter.Median("BM_CameraStepAmongMany") * 1e3 / kSteps;
    double alone = reporter.Median("BM_CameraStepAlone") * 1e3 / kSteps;
    if (many > 0 && alone > 0) {
        fmt::print("camera step (kill the camera's tweens, start the move): {:.0f} ns beside {} "
                   "running tweens, {:.0f} ns beside none (medians); ratio {:.2f}x (goal: about "
                   "1x, <= 2000 ns)\n",
                   many, OtherTweens(), alone, many / alone);
    }
    benchmark::Shutdown();
    return 0;
}
