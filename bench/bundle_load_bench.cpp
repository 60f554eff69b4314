// Opening 1,000 bundles (default) packed by vantrok-pack with a dependency graph (bundle i needs
// bundle i / 2), loading one template from each through ResourceManager's queued path in a
// headless stepped engine; reported per bundle, with the peak memory while all are open. The
// baseline, measured in the same run on the same files: the immediate path (LoadPrefabSync).
// Goal: ratio queued / immediate <= 1.5 (the queued path spends frames, not time).
// VANTROK_BENCH_BUNDLES sets the count; VANTROK_BENCH_RUNS repeats.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "bench/bench_util.h"
#include "engine/assets/asset_system.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/files/file_util.h"
#include "engine/log.h"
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

    double queued = 1e30;
    double immediate = 1e30;
    double peak = 0;
    long frames = 0;
    for (int run = 0; run < runs; ++run) {
        {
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
                std::fprintf(stderr, "only %ld of %ld templates arrived\n", served, count);
                return 1;
            }
            queued = std::min(queued, took.count());
            frames = steps;
            peak = std::max(peak, PeakMiB());
        }
        {
            World world(persistent, scratch.Path() + "/cache");
            immediate = std::min(immediate, BestSeconds(1, nullptr, [&] {
                                     for (long i = 0; i < count; ++i) {
                                         if (!world.manager->LoadPrefabSync(
                                                 BundleFolder(i), fmt::format("T{}", i))) {
                                             throw std::runtime_error("a template is missing");
                                         }
                                     }
                                 }));
        }
    }
    std::printf("bundles: %ld opened with their dependencies, one template each: queued %.1f us "
                "per bundle (%ld frames), immediate %.1f us per bundle; peak memory %.1f MiB\n",
                count, queued / count * 1e6, frames, immediate / count * 1e6, peak);
    std::printf("ratio queued / immediate = %.2f (goal <= 1.50)\n", queued / immediate);
    return 0;
}
