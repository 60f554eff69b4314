// Opening 1,000 bundles (default) packed by vantrok-pack with a dependency graph (bundle i needs
// bundle i / 2), loading one template from each through ResourceManager's queued path and its
// immediate path (LoadPrefabSync) in a headless stepped engine; reported per bundle, with the peak
// memory while all are open. The baseline, measured in the same run on the same files: reading
// and decoding the same bytes outside the manager (the engine opens each bundle file and decodes
// its template). Goal: ratio manager / engine alone <= 1.5 for both paths.
// VANTROK_BENCH_BUNDLES sets the count; VANTROK_BENCH_RUNS the interleaved rounds (default 3).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "bench/bench_util.h"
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

} // namespace

int main() {
    long count = EnvNumber("VANTROK_BENCH_BUNDLES", 1000);
    int runs = static_cast<int>(EnvNumber("VANTROK_BENCH_RUNS", 3));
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

    // Three arms on the same files, interleaved round by round in a rotating order: the queued
    // path, the immediate path, and the baseline outside the manager: the engine opening each
    // bundle file and decoding its template, dependencies first (bundle i / 2 comes before i).
    auto queuedArm = [&](long* frames) {
        World world(persistent, scratch.Path() + "/cache");
        long served = 0;
        auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < count; ++i) {
            world.manager->LoadPrefab(BundleFolder(i), fmt::format("T{}", i),
                                      [&](const std::vector<engine::Object*>& got) {
                                          served += got.size() == 1 && got[0] ? 1 : 0;
                                      });
        }
        long steps = 0;
        while (served < count && steps < 100000) {
            world.engine.Step();
            ++steps;
        }
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (served != count) {
            throw std::runtime_error(fmt::format("only {} of {} templates arrived", served, count));
        }
        *frames = steps;
        return took.count();
    };
    auto immediateArm = [&] {
        World world(persistent, scratch.Path() + "/cache");
        return BestSeconds(1, nullptr, [&] {
            for (long i = 0; i < count; ++i) {
                if (!world.manager->LoadPrefabSync(BundleFolder(i), fmt::format("T{}", i))) {
                    throw std::runtime_error("a template is missing");
                }
            }
        });
    };
    auto directArm = [&] {
        World world(persistent, scratch.Path() + "/cache");
        const std::string root = persistent + "/StreamingAssets/";
        double took = BestSeconds(1, nullptr, [&] {
            for (long i = 0; i < count; ++i) {
                engine::AssetBundle* bundle = engine::AssetBundle::LoadFromFile(
                    root + BundleFolder(i) + host::AppConst::ExtName);
                if (!bundle || !bundle->LoadAsset(fmt::format("T{}", i))) {
                    throw std::runtime_error("a bundle or its template is missing");
                }
            }
        });
        engine::AssetBundle::UnloadAllAssetBundles(true);
        return took;
    };

    std::vector<double> queued, immediate, direct;
    double peak = 0;
    long frames = 0;
    try {
        for (int run = 0; run < runs; ++run) {
            for (int k = 0; k < 3; ++k) {
                switch ((run + k) % 3) {
                case 0:
                    queued.push_back(queuedArm(&frames));
                    peak = std::max(peak, PeakMiB());
                    break;
                case 1:
                    immediate.push_back(immediateArm());
                    break;
                default:
                    direct.push_back(directArm());
                    break;
                }
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    const double q = median(queued), im = median(immediate), d = median(direct);
    std::printf("bundles: %ld opened with their dependencies, one template each, medians of %d "
                "interleaved rounds: queued %.1f us per bundle (%ld frames), immediate %.1f us, "
                "engine alone %.1f us; peak memory %.1f MiB\n",
                count, runs, q / count * 1e6, frames, im / count * 1e6, d / count * 1e6, peak);
    std::printf("ratio queued / engine alone = %.2f, immediate / engine alone = %.2f "
                "(goal <= 1.50)\n",
                q / d, im / d);
    return 0;
}
