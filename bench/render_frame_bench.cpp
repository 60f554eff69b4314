// One frame of drawing the demo's main screen at 1080 x 1920, headless: the main panel with its
// background, wallet, gem button, three level rows and the tip strip, built from the demo's own
// templates and sprites as its scripts build them, against a plain copy of the frame's pixels
// (8 MB). The two run interleaved at random, repetition by repetition, so that both see the same
// state of the machine. The ratio is reported; there is no goal.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench/interleaved.h"
#include "engine/assets/asset_decoders.h"
#include "engine/assets/asset_kinds.h"
#include "engine/assets/asset_system.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/instantiate.h"
#include "engine/core/scene_file.h"
#include "engine/files/file_util.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_system.h"

namespace {

// Ends in a slash because asset keys are appended to it as they are.
const std::string kBundles = std::string(VANTROK_SOURCE_DIR) + "/examples/demo/content/Bundles/";

// The demo's assets by their path below Bundles/, decoded once and kept by the asset system.
class DemoAssets {
public:
    // Loads depth first: while an asset is being decoded, the callback below comes back here for
    // the assets it names, and these share the same map. The map entry is made only after decoding
    // succeeds, so a failure is not remembered, and assets must not name each other in a circle.
    // The wanted type is ignored; the path alone decides.
    engine::Result<engine::Object*> Resolve(std::string_view path, const engine::TypeInfo*) {
        std::string key(path);
        if (auto it = m_loaded.find(key); it != m_loaded.end()) {
            return it->second;
        }
        auto bytes = engine::ReadFileBytes(kBundles + key);
        if (!bytes) {
            return bytes.status();
        }
        // A path that matches no kind rule is decoded as a text asset.
        const engine::AssetKindRule* rule = engine::AssetKindOf(key);
        auto asset = engine::DecodeAsset(
            rule ? rule->kind : engine::kTextAssetKind, engine::AssetNameOf(key), *std::move(bytes),
            key, [this](std::string_view name, const engine::TypeInfo* wanted) {
                return Resolve(name, wanted);
            });
        if (!asset) {
            return asset.status();
        }
        // Ownership passes to m_system here; the map and the callers hold bare pointers, usable
        // while this object lives.
        engine::Object* kept = m_system.Keep(*std::move(asset));
        m_loaded[key] = kept;
        return kept;
    }
    // Turns a failed load into an exception, which nothing in this file catches, so a missing
    // template ends the run instead of timing an incomplete screen.
    engine::GameObject* Template(const std::string& path) {
        auto found = Resolve(path, nullptr);
        if (!found) {
            throw std::runtime_error(found.error());
        }
        return engine::Cast<engine::GameObject>(*found);
    }

private:
    engine::AssetSystem m_system;
    std::map<std::string, engine::Object*> m_loaded;
};

// An empty path means the root itself, as the level rows need. The object found must carry a Text
// component, since the pointer is used unchecked.
void SetText(engine::GameObject* root, const std::string& path, const std::string& text) {
    engine::Transform* at = path.empty() ? root->transform() : root->transform()->Find(path);
    if (at == nullptr) {
        throw std::runtime_error("no '" + path + "' below '" + root->GetName() + "'");
    }
    at->gameObject()->GetComponent<engine::Text>()->text = text;
}

struct MainScreen {
    MainScreen() : engine(Def()), ui(engine, {.headless = true}) {
        // The scene brings no roots of its own; the objects are created below, once it is loaded.
        engine.Scenes().RegisterBuiltIn("Main", [](auto&) { return engine::Status::Success(); });
        (void)engine.Scenes().LoadScene("Main");
        engine::GameObject* root = engine::GameObject::Create("GameRoot");
        engine::GameObject* panel =
            engine::Instantiate(*assets.Template("prefabs/ui/MainPanel.prefab.json"), root);
        SetText(panel, "Title", "Quorvane Demo");
        SetText(panel, "Coins/Label", "120");
        SetText(panel, "Gems/Label", "5");
        SetText(panel, "Version", "Content 1.0.2");
        auto levels = nlohmann::json::parse(*engine::ReadFileText(kBundles + "config/levels.json"));
        engine::GameObject* list = panel->transform()->Find("Levels")->gameObject();
        // One template serves all the rows: each pass of the loop instantiates its own copy and
        // changes only that.
        engine::GameObject* row = assets.Template("prefabs/ui/Label.prefab.json");
        int i = 0;
        for (const auto& level : levels["levels"]) {
            engine::GameObject* made = engine::Instantiate(*row, list);
            // Rows go downwards in steps of 40: i = 0, 1, 2 gives y = 90, 50, 10.
            made->transform()->SetLocalPosition({0, 90.0f - float(i++) * 40, 0});
            SetText(made, "",
                    fmt::format("{}. {} - goal {}", level["id"].get<int>(),
                                level["name"].get<std::string>(), level["goal"].get<int>()));
        }
        engine::GameObject* tip =
            engine::Instantiate(*assets.Template("prefabs/tips/TipsPanel.prefab.json"), panel);
        SetText(tip, "Text", "Tap a level to play.");
        engine.Step(); // lays the screen out and draws it once
    }
    static engine::EngineDef Def() {
        engine::EngineDef def;
        def.fixedFrameTime = 1.0 / 60;
        def.app.screenWidth = 1080;
        def.app.screenHeight = 1920;
        return def;
    }
    // Declaration order matters: ui is constructed from engine, so engine must come first, and it
    // is destroyed last.
    engine::Engine engine;
    engine::UiSystem ui;
    DemoAssets assets;
};

// Built on the first call and shared from then on, so both benchmarks work on the same surface.
// They call it before their timed loops, which keeps the set-up out of the measurements.
MainScreen& Screen() {
    static MainScreen screen;
    return screen;
}

void BM_DrawMainScreen(benchmark::State& state) {
    MainScreen& screen = Screen();
    for (auto _ : state) {
        // Only the drawing is timed: no engine step runs between iterations, so each one draws the
        // same unchanged screen.
        screen.ui.DrawFrame();
        benchmark::ClobberMemory();
    }
}

void BM_CopyFramePixels(benchmark::State& state) {
    SDL_Surface* surface = Screen().ui.target().Surface();
    // The pitch is the length of a row in bytes, with any padding. At 4 bytes a pixel and no
    // padding that is 4320 * 1920 = 8,294,400 bytes.
    const size_t bytes = size_t(surface->pitch) * size_t(surface->h);
    std::vector<uint8_t> copy(bytes);
    for (auto _ : state) {
        std::memcpy(copy.data(), surface->pixels, bytes);
        // Nothing reads the copy, so without these two calls the compiler could drop the memcpy.
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

constexpr int kRepetitions = 12;

} // namespace

// With false, the individual repetitions are reported too, not just their aggregates.
BENCHMARK(BM_DrawMainScreen)->Repetitions(kRepetitions)->ReportAggregatesOnly(false);
BENCHMARK(BM_CopyFramePixels)->Repetitions(kRepetitions)->ReportAggregatesOnly(false);

int main(int argc, char** argv) {
    vantrok::bench::InitializeInterleaved(argc, argv);
    vantrok::bench::RepetitionTimes reporter;
    // VANTROK_BENCH_SHOT=<file.png> saves the frame measured, to see what is drawn.
    if (const char* shot = std::getenv("VANTROK_BENCH_SHOT"); shot != nullptr && *shot != 0) {
        // A failed save is only printed; the measurements still run.
        if (engine::Status saved = Screen().ui.SaveScreenshot(shot); !saved) {
            fmt::print(stderr, "{}\n", saved.error());
        }
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double frame = reporter.Median("BM_DrawMainScreen");
    const double copy = reporter.Median("BM_CopyFramePixels");
    // Guards the division below: without a copy time there is no ratio to print.
    if (copy > 0) {
        // The medians are taken as nanoseconds, so 2,000,000 prints as 2000 us; the ratio needs no
        // conversion.
        fmt::print("demo main screen at 1080 x 1920, headless: one frame drawn {:.0f} us, a copy "
                   "of its pixels {:.0f} us: ratio {:.1f} (reported)\n",
                   frame / 1000, copy / 1000, frame / copy);
    }
    benchmark::Shutdown();
    return 0;
}
