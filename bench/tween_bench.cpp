// The tweening library's costs, each subject measured beside its baseline in one run (the
// repetitions interleaved at random; the ratios are of the medians, the best shown beside):
//   10,000 running local-move tweens per frame
//     / a plain loop that eases (OutQuad), interpolates and sets the same local positions
//                                                              goal <= 2x, moonshot <= 1.3x
//     with the heap allocations per frame in steady state counted (goal: 0)
//   Kill(target) among 10,000 tweens on other targets / among none     goal: ~1x (no scan)
//   creating and completing 10,000 tweens with recycling on: tweens per second
//     (goal >= 10,000/s), beside recycling off
// TWEEN_BENCH_TWEENS sets the tween count.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "allocation_count.h"
#include "bench/bench_util.h"
#include "bench/interleaved.h"
#include "engine/core/game_object.h"
#include "tween/shortcuts.h"
#include "tween/tween_manager.h"

namespace {

constexpr double kFrame = 1.0 / 60;

long TweenCount() {
    return vantrok::bench::EnvNumber("TWEEN_BENCH_TWEENS", 10000);
}

struct Objects {
    explicit Objects(long count) {
        for (long i = 0; i < count; ++i) {
            owned.push_back(engine::GameObject::CreateDetached("Mover"));
            transforms.push_back(owned.back()->transform());
        }
    }
    std::vector<std::unique_ptr<engine::GameObject>> owned;
    std::vector<engine::Transform*> transforms;
};

double g_allocationsPerFrame = -1;

void BM_LocalMoveTweens(benchmark::State& state) {
    Objects objects(TweenCount());
    tween::TweenManager manager;
    for (size_t i = 0; i < objects.transforms.size(); ++i) {
        // Long enough never to end while measured.
        tween::shortcuts::Move(manager, *objects.transforms[i],
                               glm::vec3(static_cast<float>(i), 1, 2), 1e6f, false,
                               tween::shortcuts::Space::Local);
    }
    for (int warm = 0; warm < 3; ++warm) {
        manager.Update(tween::UpdateType::Normal, kFrame, kFrame);
    }
    uint64_t before = vantrok::bench::AllocationsInProcess();
    int64_t frames = 0;
    for (auto _ : state) {
        manager.Update(tween::UpdateType::Normal, kFrame, kFrame);
        ++frames;
    }
    g_allocationsPerFrame = static_cast<double>(vantrok::bench::AllocationsInProcess() - before) /
                            static_cast<double>(frames);
    if (objects.transforms.back()->localPosition() == glm::vec3(0)) {
        state.SkipWithError("the tweens did not move their transforms");
    }
    benchmark::DoNotOptimize(objects.transforms.back()->localPosition());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(objects.transforms.size()));
}

// What the tweens do, by hand: ease, interpolate, set, through the same Transform setter (its
// change notification included). The engine computes world matrices when asked, with nothing
// cached to mark dirty, so both arms leave the transforms in the same state.
void BM_PlainEasingLoop(benchmark::State& state) {
    Objects objects(TweenCount());
    struct Move {
        engine::Transform* target;
        glm::vec3 start;
        glm::vec3 change;
        double elapsed;
        double duration;
    };
    std::vector<Move> moves;
    for (size_t i = 0; i < objects.transforms.size(); ++i) {
        engine::Transform* t = objects.transforms[i];
        moves.push_back({t, t->localPosition(),
                         glm::vec3(static_cast<float>(i), 1, 2) - t->localPosition(), 0, 1e6});
    }
    for (auto _ : state) {
        for (Move& move : moves) {
            move.elapsed += kFrame;
            double u = std::min(1.0, move.elapsed / move.duration);
            double eased = -u * (u - 2);
            move.target->SetLocalPosition(move.start + move.change * static_cast<float>(eased));
        }
    }
    benchmark::DoNotOptimize(objects.transforms.back()->localPosition());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(moves.size()));
}

// Kills 1,000 tweens one target at a time, beside `others` tweens on other targets.
void KillTargets(benchmark::State& state, long others) {
    constexpr long kVictims = 1000;
    tween::TweenManager manager;
    float sink = 0;
    auto make = [&](uint32_t index) {
        manager.To([&sink] { return sink; }, [&sink](const float& v) { sink = v; }, 1, 10)
            ->SetTarget(engine::ObjectHandle{index, 1});
    };
    for (long i = 0; i < others; ++i) {
        make(static_cast<uint32_t>(1'000'000 + i));
    }
    for (auto _ : state) {
        for (long i = 0; i < kVictims; ++i) {
            make(static_cast<uint32_t>(i + 1));
        }
        auto start = std::chrono::steady_clock::now();
        int killed = 0;
        for (long i = 0; i < kVictims; ++i) {
            killed += manager.KillTarget(engine::ObjectHandle{static_cast<uint32_t>(i + 1), 1});
        }
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        if (killed != kVictims) {
            state.SkipWithError("a kill missed its tween");
        }
        manager.Update(tween::UpdateType::Late, 0, 0); // discards the killed ones
    }
    state.SetItemsProcessed(state.iterations() * kVictims);
}

void BM_KillTargetAmongMany(benchmark::State& state) {
    KillTargets(state, TweenCount());
}

void BM_KillTargetAlone(benchmark::State& state) {
    KillTargets(state, 0);
}

double g_allocationsPerTween = -1;

// Creates TweenCount() local moves and completes them in one update.
void CreateAndComplete(benchmark::State& state, bool recycle) {
    Objects objects(TweenCount());
    tween::TweenManager manager;
    manager.defaults.recyclable = recycle;
    auto round = [&] {
        for (engine::Transform* t : objects.transforms) {
            tween::shortcuts::Move(manager, *t, glm::vec3(1, 2, 3), 0.01f, false,
                                   tween::shortcuts::Space::Local);
        }
        manager.Update(tween::UpdateType::Normal, 0.02, 0.02);
    };
    round(); // fills the pools
    uint64_t before = vantrok::bench::AllocationsInProcess();
    for (auto _ : state) {
        round();
    }
    if (recycle) {
        g_allocationsPerTween =
            static_cast<double>(vantrok::bench::AllocationsInProcess() - before) /
            static_cast<double>(state.iterations() * TweenCount());
    }
    state.SetItemsProcessed(state.iterations() * TweenCount());
}

void BM_CreateCompleteRecycled(benchmark::State& state) {
    CreateAndComplete(state, true);
}

void BM_CreateCompleteFresh(benchmark::State& state) {
    CreateAndComplete(state, false);
}

} // namespace

BENCHMARK(BM_LocalMoveTweens)->Unit(benchmark::kMicrosecond)->MinTime(0.3);
BENCHMARK(BM_PlainEasingLoop)->Unit(benchmark::kMicrosecond)->MinTime(0.3);
BENCHMARK(BM_KillTargetAmongMany)->Unit(benchmark::kMicrosecond)->UseManualTime()->MinTime(0.3);
BENCHMARK(BM_KillTargetAlone)->Unit(benchmark::kMicrosecond)->UseManualTime()->MinTime(0.3);
BENCHMARK(BM_CreateCompleteRecycled)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_CreateCompleteFresh)->Unit(benchmark::kMillisecond)->MinTime(0.5);

int main(int argc, char** argv) {
    // Fifteen repetitions of each unless the command line says otherwise: short ones, finely
    // interleaved, so that a busy machine weighs on both arms alike.
    vantrok::bench::InitializeInterleaved(argc, argv, 15);
    vantrok::bench::RepetitionTimes reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    long tweens = TweenCount();
    auto median = [&](const char* name) { return reporter.Median(name); };
    auto best = [&](const char* name) { return reporter.Best(name); };
    double tweenFrame = median("BM_LocalMoveTweens");
    double plainFrame = median("BM_PlainEasingLoop");
    if (tweenFrame > 0 && plainFrame > 0) {
        fmt::print("{} local-move tweens: {:.1f} us a frame, plain easing loop {:.1f} us; ratio "
                   "{:.2f}x (best {:.2f}x; goal <= 2.0x, moonshot <= 1.3x); {} heap allocations "
                   "a frame\n",
                   tweens, tweenFrame, plainFrame, tweenFrame / plainFrame,
                   best("BM_LocalMoveTweens") / best("BM_PlainEasingLoop"), g_allocationsPerFrame);
    }
    double killMany = median("BM_KillTargetAmongMany");
    double killAlone = median("BM_KillTargetAlone");
    if (killMany > 0 && killAlone > 0) {
        fmt::print("Kill(target): {:.1f} ns among {} tweens on other targets, {:.1f} ns among "
                   "none; ratio {:.2f}x (goal: about 1x, no scan)\n",
                   killMany * 1e3 / 1000, tweens, killAlone * 1e3 / 1000, killMany / killAlone);
    }
    double recycled = median("BM_CreateCompleteRecycled");
    double fresh = median("BM_CreateCompleteFresh");
    if (recycled > 0 && fresh > 0) {
        fmt::print("create and complete {} tweens: {:.2f} ms recycled ({:.0f} tweens/s, goal >= "
                   "10,000/s; {:.2f} heap allocations a tween), {:.2f} ms fresh; ratio {:.2f}x\n",
                   tweens, recycled, tweens / (recycled / 1e3), g_allocationsPerTween, fresh,
                   recycled / fresh);
    }
    benchmark::Shutdown();
    return 0;
}
