// Recycling scroll lists with a million items, in the game after start-up and filled by a
// script callback that sets each card's label ("Level N", the text found once per card):
//   1. a vertical list of 1,000,000 items (viewport 500, cards 100, spacing 10) scrolled from
//      its start to its end and back, one screen per frame, through real frames: cards created
//      (goal: the pool size) and heap allocations of the host (operator new) per frame (goal 0);
//   2. InitPool of a fresh list with a target index near the end: cards created (goal: the pool
//      size, whatever the item count) and its time;
//   3. one scroll step (the content moved by one card, the scroll view's event, one release, one
//      initialisation and the script callback) / the same script callback called directly,
//      interleaved repetitions (goal <= 1.5); and the same per item when the content moves five
//      items at a time, as a screen a frame does; and the host's own part of a step, the same
//      step on a list whose fill callback is an empty C++ function.
// VANTROK_BENCH_ITEMS sets the item count of 1 and 2.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "allocation_count.h"
#include "bench/bench_util.h"
#include "bench/interleaved.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/log.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"
#include "host/core/facade.h"
#include "host/core/manager_name.h"
#include "host/scripthost/lua_manager.h"
#include "host/start_up_command.h"
#include "host/ui/scroll_pool.h"

namespace {

using engine::GameObject;
using engine::RectTransform;

constexpr float kView = 500, kCard = 100, kSpacing = 10;

struct Game {
    Game() : engine(Def()) {
        engine.Scenes().RegisterBuiltIn("main", [](auto& roots) {
            roots.push_back(GameObject::CreateDetached("GameManager"));
            return engine::Status::Success();
        });
        (void)engine.Scenes().LoadScene("main");
        host::StartUpCommand::createGameManager = false;
        host::StartUpApplication();
        lua = host::AppFacade::Instance().GetManager<host::LuaManager>(host::ManagerName::Lua);
        lua->Runtime().State().DoString(R"(
            labels = setmetatable({}, {__mode = "k"})
            function fill(i, card)
                local label = labels[card]
                if label == nil then
                    label = card.transform:Find("Label"):GetComponent("Text")
                    labels[card] = label
                end
                label.text = "Level " .. i
            end
        )");
        fill = lua->Runtime().GetFunction("fill");
    }
    ~Game() { host::AppFacade::Release(); }
    static engine::EngineDef Def() {
        engine::EngineDef def;
        def.fixedFrameTime = 1.0 / 60;
        return def;
    }

    struct List {
        GameObject* view = nullptr;
        RectTransform* content = nullptr;
        engine::ScrollRect* scroll = nullptr;
        host::ScrollPoolVertical* pool = nullptr;
    };

    static RectTransform* Ui(GameObject* go, GameObject* parent) {
        auto* rect = go->AddComponent<RectTransform>();
        if (parent != nullptr) {
            go->SetParent(parent, false);
        }
        return rect;
    }

    // A viewport with its scroll view, content, card template (with a label) and list.
    List MakeList(const std::string& name) {
        List list;
        list.view = GameObject::Create(name);
        Ui(list.view, nullptr)->SetSizeDelta({400, kView});
        GameObject* content = GameObject::Create("List");
        list.content = Ui(content, list.view);
        list.content->SetAnchorMin({0, 1});
        list.content->SetAnchorMax({1, 1});
        list.content->SetPivot({0.5f, 1});
        list.content->SetSizeDelta({0, 0});
        GameObject* card = GameObject::Create("Card");
        Ui(card, content)->SetSizeDelta({400, kCard});
        card->AddComponent<engine::Image>();
        GameObject* label = GameObject::Create("Label");
        Ui(label, card);
        label->AddComponent<engine::Text>();
        list.scroll = list.view->AddComponent<engine::ScrollRect>();
        list.scroll->content = list.content;
        list.scroll->horizontal = false;
        list.scroll->movementType = engine::ScrollRect::MovementType::Clamped;
        list.pool = list.view->AddComponent<host::ScrollPoolVertical>();
        list.pool->spacing = kSpacing;
        list.pool->scrollRect = list.view;
        list.pool->scrollList = content;
        list.pool->cardTemplate = card;
        return list;
    }

    // InitPool from the scripts, as a game calls it.
    void Fill(const std::string& name, int items, int target) {
        lua->Runtime().State().DoString(
            fmt::format("GameObject.Find('{}'):GetComponent('ScrollPoolVertical'):InitPool({}, "
                        "fill, {})",
                        name, items, target));
    }

    engine::Engine engine;
    host::LuaManager* lua = nullptr;
    script::LuaFunction fill;
};

Game& TheGame() {
    static Game* game = new Game(); // lives to the end of the process
    return *game;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Sweep {
    long long frames = 0;
    long long allocations = 0;
    long long framesAllocating = 0;
    long long firstAllocating = -1; // the first frame that allocated, counted from 1
    long long onMainThread = 0;     // of `allocations`, those of the thread that scrolls
    double seconds = 0;
};

// One screen a frame towards `to` (an offset), until the list's start index stops changing.
Sweep ScrollScreens(Game& game, Game::List& list, float to) {
    Sweep sweep;
    const auto start = std::chrono::steady_clock::now();
    float y = list.content->anchoredPosition().y;
    const float step = to > y ? kView : -kView;
    while ((step > 0 && y < to) || (step < 0 && y > 0)) {
        y = step > 0 ? std::min(to, y + step) : std::max(0.0f, y + step);
        const long long before = vantrok::bench::AllocationsInProcess();
        const long long mainBefore = vantrok::bench::AllocationsOnThisThread();
        list.content->SetAnchoredPosition({0, y});
        game.engine.Step();
        const long long made = vantrok::bench::AllocationsInProcess() - before;
        sweep.onMainThread += vantrok::bench::AllocationsOnThisThread() - mainBefore;
        sweep.allocations += made;
        sweep.framesAllocating += made > 0 ? 1 : 0;
        ++sweep.frames;
        if (made > 0 && sweep.firstAllocating < 0) {
            sweep.firstAllocating = sweep.frames;
        }
    }
    sweep.seconds = Seconds(start);
    return sweep;
}

// ----- the ratio --------------------------------------------------------------------------------

Game::List* g_stepList = nullptr;
int g_stepStart = 0;
int g_direction = 1;
Game::List* g_ownList = nullptr;
int g_ownStart = 0;
int g_ownDirection = 1;

// One item further on a move, turning at the ends of the range.
void StepOnce(Game::List& list, int& start, int& direction) {
    start += direction;
    if (start < 1000 || start > 900000) {
        direction = -direction;
        start += 2 * direction;
    }
    const float y = kCard + (kCard + kSpacing) * float(start - 2) + 55;
    list.content->SetAnchoredPosition({0, y});
    list.scroll->onValueChanged.Invoke({0, 0.5f});
}

void BM_ScrollStep(benchmark::State& state) {
    for (auto _ : state) {
        StepOnce(*g_stepList, g_stepStart, g_direction);
    }
    if (g_stepList->pool->curStartIndex() != g_stepStart) {
        state.SkipWithError("the list is not at the expected item");
    }
}

void BM_HostStep(benchmark::State& state) {
    for (auto _ : state) {
        StepOnce(*g_ownList, g_ownStart, g_ownDirection);
    }
    if (g_ownList->pool->curStartIndex() != g_ownStart) {
        state.SkipWithError("the list is not at the expected item");
    }
}

// Five items a move, as a screen a frame crosses them: the content's move shared by five steps.
constexpr int kScreenItems = 5;

void BM_ScreenOfSteps(benchmark::State& state) {
    Game::List& list = *g_stepList;
    for (auto _ : state) {
        g_stepStart += kScreenItems * g_direction;
        if (g_stepStart < 1000 || g_stepStart > 900000) {
            g_direction = -g_direction;
            g_stepStart += 2 * kScreenItems * g_direction;
        }
        const float y = kCard + (kCard + kSpacing) * float(g_stepStart - 2) + 55;
        list.content->SetAnchoredPosition({0, y});
        list.scroll->onValueChanged.Invoke({0, 0.5f});
    }
    if (list.pool->curStartIndex() != g_stepStart) {
        state.SkipWithError("the list is not at the expected item");
    }
}

void BM_ScriptCallback(benchmark::State& state) {
    Game& game = TheGame();
    GameObject* card = g_stepList->pool->CardAt(g_stepList->pool->curStartIndex())->gameObject();
    int index = 1000;
    for (auto _ : state) {
        game.fill.Call(++index, card);
    }
}

BENCHMARK(BM_ScrollStep)->MinTime(0.2);
BENCHMARK(BM_ScreenOfSteps)->MinTime(0.2);
BENCHMARK(BM_ScriptCallback)->MinTime(0.2);
BENCHMARK(BM_HostStep)->MinTime(0.2);

} // namespace

int main(int argc, char** argv) {
    using namespace vantrok::bench;
    const int items = static_cast<int>(EnvNumber("VANTROK_BENCH_ITEMS", 1'000'000));
    engine::Log::AddSink(std::make_shared<engine::StderrLogSink>());
    Game& game = TheGame();

    // 1. Start to end and back, one screen a frame.
    Game::List sweepList = game.MakeList("Sweep");
    game.Fill("Sweep", items, 0);
    game.engine.Step(); // measured and filled at the frame's end
    game.engine.Step();
    const int pool = sweepList.pool->poolSize();
    const float end = sweepList.content->rect().height - kView;
    long long stillBefore = vantrok::bench::AllocationsInProcess();
    for (int i = 0; i < 100; ++i) {
        game.engine.Step();
    }
    const double stillPerFrame = double(vantrok::bench::AllocationsInProcess() - stillBefore) / 100;
    Sweep down = ScrollScreens(game, sweepList, end);
    const int endStart = sweepList.pool->curStartIndex();
    Sweep up = ScrollScreens(game, sweepList, 0);
    const int upStart = sweepList.pool->curStartIndex();
    const int created = sweepList.pool->cardsCreated();

    // 2. A fresh list opened near its end.
    Game::List jumpList = game.MakeList("Jump");
    game.engine.Step();
    const long long jumpBefore = vantrok::bench::AllocationsInProcess();
    const auto jumpStart = std::chrono::steady_clock::now();
    game.Fill("Jump", items, items - 3);
    game.engine.Step(); // the set-up's frame end runs the fill
    const double jumpSeconds = Seconds(jumpStart);
    const long long jumpAllocations = vantrok::bench::AllocationsInProcess() - jumpBefore;

    // 3. The step against its callback.
    g_stepList = &sweepList;
    g_stepStart = 1000;
    sweepList.content->SetAnchoredPosition(
        {0, kCard + (kCard + kSpacing) * float(g_stepStart - 2) + 55});
    sweepList.scroll->onValueChanged.Invoke({0, 0.5f});
    const long long stepBefore = vantrok::bench::AllocationsInProcess();
    for (int i = 0; i < 10000; ++i) {
        g_stepStart += 1;
        sweepList.content->SetAnchoredPosition(
            {0, kCard + (kCard + kSpacing) * float(g_stepStart - 2) + 55});
        sweepList.scroll->onValueChanged.Invoke({0, 0.5f});
    }
    const long long stepAllocations = vantrok::bench::AllocationsInProcess() - stepBefore;

    // The host's own part: the same list with an empty C++ callback.
    Game::List ownList = game.MakeList("Own");
    ownList.pool->InitPool(items, [](int, GameObject*) {});
    game.engine.Step();
    game.engine.Step();
    g_ownList = &ownList;
    g_ownStart = 1000;
    ownList.content->SetAnchoredPosition(
        {0, kCard + (kCard + kSpacing) * float(g_ownStart - 2) + 55});
    ownList.scroll->onValueChanged.Invoke({0, 0.5f});

    InitializeInterleaved(argc, argv, 12);
    RepetitionTimes reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double step = reporter.Median("BM_ScrollStep");
    const double callback = reporter.Median("BM_ScriptCallback");
    const double screenStep = reporter.Median("BM_ScreenOfSteps") / kScreenItems;

    std::printf("\n%d items, viewport %.0f, cards %.0f, spacing %.0f: pool of %d cards\n", items,
                kView, kCard, kSpacing, pool);
    std::printf("start to end: %lld frames, %.3f s, start index at the end %d (expected %d)\n",
                down.frames, down.seconds, endStart, items - pool + 1);
    std::printf("end to start: %lld frames, %.3f s, start index %d\n", up.frames, up.seconds,
                upStart);
    std::printf("cards created over both sweeps: %d (goal %d, the pool size)\n", created, pool);
    std::printf("host heap allocations per scrolled frame: %.4f (%lld in %lld frames, %lld "
                "frames allocating, the first down frame %lld, up %lld; %lld on the thread that "
                "scrolls; a still frame makes %.2f) (goal 0)\n",
                double(down.allocations + up.allocations) / double(down.frames + up.frames),
                down.allocations + up.allocations, down.frames + up.frames,
                down.framesAllocating + up.framesAllocating, down.firstAllocating,
                up.firstAllocating, down.onMainThread + up.onMainThread, stillPerFrame);
    std::printf("host heap allocations in 10,000 scroll steps: %lld (goal 0)\n", stepAllocations);
    std::printf("InitPool(%d, fill, %d) on a fresh list: %d cards created (goal %d), start %d, "
                "%.3f ms, %lld allocations\n",
                items, items - 3, jumpList.pool->cardsCreated(), jumpList.pool->poolSize(),
                jumpList.pool->curStartIndex(), jumpSeconds * 1e3, jumpAllocations);
    std::printf("one scroll step %.3f us / its script callback %.3f us = %.2f (goal <= 1.5)\n",
                step / 1e3, callback / 1e3, callback > 0 ? step / callback : 0.0);
    std::printf("the host's own part of a step (an empty C++ callback): %.3f us\n",
                reporter.Median("BM_HostStep") / 1e3);
    std::printf("scrolled a screen (%d items) a move: %.3f us an item / its callback = %.2f\n",
                kScreenItems, screenStep / 1e3, callback > 0 ? screenStep / callback : 0.0);
    benchmark::Shutdown();
    return 0;
}
