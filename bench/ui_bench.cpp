// The UI's per-element costs, each next to a plain loop of rectangle-contains tests over the same
// number of rectangles: a raycast through a canvas of 2,000 images, and a layout pass over 2,000
// nested rectangles (20 panels of 9 rows of 10 cells, all following the canvas size).
// VANTROK_BENCH_RUNS sets the repetitions.

#include <random>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_util.h"
#include "engine/core/application.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"

namespace {

// The RectTransform is added before SetParent, so the element already has its rectangle when it
// joins the hierarchy. The layout comes last, once there is a parent for its fractions to refer
// to.
engine::GameObject* Element(engine::GameObject* parent, const engine::RectLayout& layout) {
    engine::GameObject* go = engine::GameObject::Create("E");
    auto* rt = go->AddComponent<engine::RectTransform>();
    go->SetParent(parent, false);
    rt->SetLayout(layout);
    return go;
}

} // namespace

int main() {
    using namespace vantrok::bench;
    int runs = static_cast<int>(EnvNumber("VANTROK_BENCH_RUNS", 5));
    engine::EngineDef def;
    def.fixedFrameTime = 1.0 / 60;
    def.app.screenWidth = 1080;
    def.app.screenHeight = 1920;
    // The variable shares its name with the namespace, yet engine::UiSystem below still compiles,
    // because a name before :: is looked up among namespaces and types only. Declared before ui,
    // it also outlives it.
    engine::Engine engine(def);
    engine.Scenes().RegisterBuiltIn("Bench", [](auto&) { return engine::Status::Success(); });
    (void)engine.Scenes().LoadScene("Bench");
    engine::UiSystem ui(engine);

    engine::GameObject* canvasGo = engine::GameObject::Create("Canvas");
    auto* canvas = canvasGo->AddComponent<engine::Canvas>();
    canvas->FitToScreen(1080, 1920);

    // 20 panels stacked vertically, 9 rows each, 10 cells a row: every rectangle stretches with
    // its parent, so a canvas resize moves them all.
    std::vector<engine::Rect> plainRects;
    // Counts panels, rows and cells: 20 + 180 + 1,800 = 2,000. The canvas is left out, and only
    // the 1,800 cells carry an Image.
    int elements = 0;
    for (int p = 0; p < 20; ++p) {
        // Fractions of the parent's height: panel 3 runs from 3/20 = 0.15 to 4/20 = 0.2, where
        // panel 4 begins.
        float y0 = float(p) / 20, y1 = float(p + 1) / 20;
        auto* panel = Element(canvasGo, {{0, y0}, {1, y1}, {0, 0}, {-4, -4}, {.5f, .5f}});
        ++elements;
        for (int r = 0; r < 9; ++r) {
            float ry0 = float(r) / 9, ry1 = float(r + 1) / 9;
            auto* row = Element(panel, {{0, ry0}, {1, ry1}, {0, 0}, {0, 0}, {.5f, .5f}});
            ++elements;
            for (int c = 0; c < 10; ++c) {
                float cx0 = float(c) / 10, cx1 = float(c + 1) / 10;
                auto* cell = Element(row, {{cx0, 0}, {cx1, 1}, {0, 0}, {-2, -2}, {.5f, .5f}});
                ++elements;
                cell->AddComponent<engine::Image>();
                // Corners 0 and 2 serve as minimum and maximum. The copy is taken at 1080 by 1920
                // and later resizes do not touch it, so both plain loops test the same fixed
                // rectangles.
                auto corners =
                    engine::Cast<engine::RectTransform>(cell->transform())->GetWorldCorners();
                plainRects.push_back(
                    engine::Rect::MinMax(corners[0].x, corners[0].y, corners[2].x, corners[2].y));
            }
        }
    }
    const int rects = int(plainRects.size());

    // The fixed seed repeats the same points from run to run, and their range is the canvas size.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> xs(0, 1080), ys(0, 1920);
    std::vector<glm::vec2> points;
    for (int i = 0; i < 200; ++i)
        points.emplace_back(xs(random), ys(random));

    // Collects hits from the loops below, over all their repetitions. Printing it at the end keeps
    // the compiler from dropping the tests as unused.
    long found = 0;
    double plain = BestSeconds(runs, nullptr, [&] {
        for (glm::vec2 p : points)
            for (const engine::Rect& r : plainRects)
                found += r.Contains(p);
    });
    double raycast = BestSeconds(runs, nullptr, [&] {
        for (glm::vec2 p : points)
            found += ui.Raycast(p).IsValid();
    });
    // Both times are divided by points times images, 200 * 1,800 = 360,000, so 3.6 ms would be 10
    // ns an element.
    const double perPlain = plain / (double(points.size()) * rects) * 1e9;
    const double perRaycast = raycast / (double(points.size()) * rects) * 1e9;
    fmt::print("raycast over {} images: {:.1f} ns an element, plain contains loop {:.2f} ns; "
               "ratio {:.1f}\n",
               rects, perRaycast, perPlain, perRaycast / perPlain);

    // Layout: the canvas switches between two sizes; every rectangle follows.
    const int passes = 20;
    // Even passes set 720 by 1280 and odd ones 1080 by 1920. The count is even, so a run ends on
    // the large size and the next one again starts with a real change.
    double layout = BestSeconds(runs, nullptr, [&] {
        for (int i = 0; i < passes; ++i)
            canvas->FitToScreen(i % 2 ? 1080 : 720, i % 2 ? 1920 : 1280);
    });
    double plainLayout = BestSeconds(runs, nullptr, [&] {
        for (int i = 0; i < passes; ++i)
            for (const engine::Rect& r : plainRects)
                found += r.Contains({float(i), float(i)});
    });
    // The layout is charged to all 2,000 elements, the plain loop to the 1,800 rectangles it
    // tests.
    const double perLayout = layout / (double(passes) * elements) * 1e9;
    const double perPlainLayout = plainLayout / (double(passes) * rects) * 1e9;
    fmt::print("layout pass over {} nested rectangles: {:.1f} ns an element, plain contains loop "
               "{:.2f} ns; ratio {:.1f} ({} hits)\n",
               elements, perLayout, perPlainLayout, perLayout / perPlainLayout, found);
    return 0;
}
