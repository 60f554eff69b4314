// Opening 1,000 bundles (default) packed by vantrok-pack with a dependency graph (bundle i needs
// bundle i / 2), loading one template from each through ResourceManager's queued path and its
// immediate path (LoadPrefabSync) in a headless stepped engine; reported per bundle, with the peak
// memory while all are open. The baseline, measured in the same run on the same files: reading
// and decoding the same bytes outside the manager (the engine opens each bundle file and decodes
// its template). Goal: ratio manager / engine alone <= 1.5 for both paths.
// The three run interleaved at random, repetition by repetition (bench/interleaved.h), one pass
// over every bundle a repetition; medians are reported. VANTROK_BENCH_BUNDLES sets the count.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/bench_util.h"
#include "bench/interleaved.h"
#include "engine/assets/asset_bundle.h"
#include "engine/assets/asset_system.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/files/file_util.h"
#include "engine/log.h"
#include "host/core/app_const.h"
#include "host/resources/resource_manager.h"
#include "tools/pack/packer.h"

namespace {

using namespace vantrok::bench;

class BenchHolder : public engine::Behaviour {
    VANTROK_OBJECT(BenchHolder, engine::Behaviour)
    engine::Ref<engine::Object> target;
};
VANTROK_REGISTER_TYPE(BenchHolder) {
    type.Field("target", &BenchHolder::target);
}

std::string BundleFolder(long i) {
    return fmt::format("b{:04}", i);
}

// Peak resident memory of the process so far, in MiB.
double PeakMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

struct World {
    engine::Engine engine;
    engine::AssetSystem assets;
    host::ResourceManager* manager = nullptr;

    World(const std::string& persistent, const std::string& cache)
        : engine(Def(persistent)), assets({.cacheDir = cache}) {
        engine.Scenes().RegisterBuiltIn("Bench", [](auto&) { return engine::Status::Success(); });
        (void)engine.Scenes().LoadScene("Bench");
        manager = engine::GameObject::Create("GameManager")->AddComponent<host::ResourceManager>();
        bool ready = false;
        manager->Initialize("StreamingAssets", [&] { ready = true; });
        for (int i = 0; i < 100 && !ready; ++i) {
            engine.Step();
        }
    }
    static engine::EngineDef Def(const std::string& persistent) {
        engine::EngineDef def;
        def.fixedFrameTime = 1.0 / 60;
        def.app.persistentDataPath = persistent;
        return def;
    }
};

// What the arms share: the packed files, written once by main.
struct Setup {
    long count = 0;
    std::string persistent;
    std::string cache;
    long frames = 0;
    double peak = 0;
};
Setup g_setup;

// One repetition: a fresh world (not timed), then one pass over every bundle.
template <typename Pass>
void RunArm(benchmark::State& state, Pass pass) {
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<World>(g_setup.persistent, g_setup.cache);
        state.ResumeTiming();
        if (!pass(*world)) {
            state.SkipWithError("a template did not arrive");
            break;
        }
        state.PauseTiming();
        g_setup.peak = std::max(g_setup.peak, PeakMiB());
        engine::AssetBundle::UnloadAllAssetBundles(true);
        world.reset();
        state.ResumeTiming();
    }
}

void BM_Queued(benchmark::State& state) {
    RunArm(state, [](World& world) {
        long served = 0;
        for (long i = 0; i < g_setup.count; ++i) {
            world.manager->LoadPrefab(BundleFolder(i), fmt::format("T{}", i),
                                      [&](const std::vector<engine::Object*>& got) {
                                          served += got.size() == 1 && got[0] ? 1 : 0;
                                      });
        }
        long steps = 0;
        while (served < g_setup.count && steps < 100000) {
            world.engine.Step();
            ++steps;
        }
        g_setup.frames = steps;
        return served == g_setup.count;
    });
}

void BM_Immediate(benchmark::State& state) {
    RunArm(state, [](World& world) {
        for (long i = 0; i < g_setup.count; ++i) {
            if (!world.manager->LoadPrefabSync(BundleFolder(i), fmt::format("T{}", i))) {
                return false;
            }
        }
        return true;
    });
}

// Outside the manager: the engine opens each bundle file and decodes its template, dependencies
// first (bundle i / 2 comes before i).
void BM_EngineAlone(benchmark::State& state) {
    RunArm(state, [](World&) {
        const std::string root = g_setup.persistent + "/StreamingAssets/";
        for (long i = 0; i < g_setup.count; ++i) {
            engine::AssetBundle* bundle =
                engine::AssetBundle::LoadFromFile(root + BundleFolder(i) + host::AppConst::ExtName);
            if (!bundle || !bundle->LoadAsset(fmt::format("T{}", i))) {
                return false;
            }
        }
        return true;
    });
}

constexpr int kRepetitions = 7;

} // namespace

BENCHMARK(BM_Queued)->Iterations(1)->Repetitions(kRepetitions)->UseRealTime();
BENCHMARK(BM_Immediate)->Iterations(1)->Repetitions(kRepetitions)->UseRealTime();
BENCHMARK(BM_EngineAlone)->Iterations(1)->Repetitions(kRepetitions)->UseRealTime();

int main(int argc, char** argv) {
    long count = EnvNumber("VANTROK_BENCH_BUNDLES", 1000);
    engine::Log::SetMinimumLevel(engine::LogLevel::Warning);
    ScratchDir scratch("bundle-bench");
    std::string content = scratch.Path() + "/content";
    for (long i = 0; i < count; ++i) {
        std::string fields =
            i == 0 ? ""
                   : fmt::format(R"(, "fields": {{"target": {{"asset": "{}/T{}.prefab.json"}}}})",
                                 BundleFolder(i / 2), i / 2);
        std::string path =
            fmt::format("{}/Bundles/{}/T{}.prefab.json", content, BundleFolder(i), i);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << fmt::format(
            R"({{"objects": [{{"id": 1, "name": "T{}", "children": [{{"id": 2, "name": "Child"}}],
                "components": [{{"type": "BenchHolder", "id": 3{}}}]}}]}})",
            i, fields);
    }
    tools::PackConfig config;
    auto tree = tools::BuildContentTree(content, config);
    if (!tree) {
        std::fprintf(stderr, "%s\n", tree.error().c_str());
        return 1;
    }
    std::string persistent = scratch.Path() + "/persistent";
    for (const auto& [path, bytes] : tree->files) {
        std::string target = persistent + "/StreamingAssets/" + path;
        (void)engine::CreateDirectories(engine::ParentPath(target));
        (void)engine::WriteFileAtomic(target, bytes, engine::Durability::Fast);
    }

    g_setup.count = count;
    g_setup.persistent = persistent;
    g_setup.cache = scratch.Path() + "/cache";

    vantrok::bench::InitializeInterleaved(argc, argv);
    vantrok::bench::RepetitionTimes reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double queued = reporter.Median("BM_Queued");
    const double immediate = reporter.Median("BM_Immediate");
    const double alone = reporter.Median("BM_EngineAlone");
    if (alone > 0) {
        // The reporter keeps nanoseconds per repetition, one pass over every bundle.
        fmt::print("bundles: {} opened with their dependencies, one template each (medians): "
                   "queued {:.1f} us per bundle ({} frames), immediate {:.1f} us, engine alone "
                   "{:.1f} us; peak memory {:.1f} MiB\n",
                   count, queued / count / 1e3, g_setup.frames, immediate / count / 1e3,
                   alone / count / 1e3, g_setup.peak);
        fmt::print("ratio queued / engine alone = {:.2f}, immediate / engine alone = {:.2f} "
                   "(goal <= 1.50)\n",
                   queued / alone, immediate / alone);
    }
    benchmark::Shutdown();
    return 0;
}
