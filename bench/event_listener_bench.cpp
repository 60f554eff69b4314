// One pointer notification to a script callback through Cstolua.EventTriggerListener, delivered
// to its handler as the UI does once it has found it (the listener's list, the copy of the event
// data that the callback may keep), against the host calling the same script function directly
// with the same object and the notification's data, handed over as its own object as any
// notification must be (a script may keep it).                                    goal <= 1.3x
// Also reported: the same through the UI's generic delivery (DispatchUiEvent), whose handler
// look-up is a cross-cast that every UI component pays alike.
// The two run interleaved at random, repetition by repetition, and the medians are compared.

#include <memory>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/interleaved.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/ui/event_handlers.h"
#include "host/core/facade.h"
#include "host/core/manager_name.h"
#include "host/scripthost/lua_manager.h"
#include "host/start_up_command.h"
#include "host/ui/event_trigger_listener.h"

namespace {

constexpr int kBatch = 1000; // notifications per iteration

struct Game {
    Game() : engine(Def()) {
        engine.Scenes().RegisterBuiltIn("main", [](auto& roots) {
            roots.push_back(engine::GameObject::CreateDetached("GameManager"));
            roots.push_back(engine::GameObject::CreateDetached("Pad"));
            return engine::Status::Success();
        });
        (void)engine.Scenes().LoadScene("main");
        host::StartUpCommand::createGameManager = false;
        host::StartUpApplication();
        lua = host::AppFacade::Instance().GetManager<host::LuaManager>(host::ManagerName::Lua);
        script::LuaState& state = lua->Runtime().State();
        state.DoString(R"(
            clicks = 0
            function onClick(go, data) clicks = clicks + data.clickCount end
            Cstolua.EventTriggerListener.AddListener(GameObject.Find("Pad"), "onPointerClick",
                                                     onClick)
        )");
        callback = state.GetFunction("onClick");
        pad = engine::GameObject::Find("Pad");
        listener = pad->GetComponent<host::EventTriggerListener>();
        data.position = {540, 960};
        data.clickCount = 1;
        engine.Step();
    }
    ~Game() { host::AppFacade::Release(); }
    static engine::EngineDef Def() {
        engine::EngineDef def;
        def.fixedFrameTime = 1.0 / 60;
        return def;
    }

    engine::Engine engine;
    host::LuaManager* lua = nullptr;
    script::LuaFunction callback;
    engine::GameObject* pad = nullptr;
    host::EventTriggerListener* listener = nullptr;
    engine::PointerEventData data;
};

Game& TheGame() {
    static Game* game = new Game(); // lives to the end of the process
    return *game;
}

void BM_ListenerNotification(benchmark::State& state) {
    Game& game = TheGame();
    engine::IPointerClickHandler* handler = game.listener;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            handler->OnPointerClick(game.data);
        }
    }
}

void BM_ListenerThroughDispatch(benchmark::State& state) {
    Game& game = TheGame();
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            engine::DispatchUiEvent(game.listener, engine::UiEvent::PointerClick, &game.data);
        }
    }
}

void BM_DirectScriptCall(benchmark::State& state) {
    Game& game = TheGame();
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            game.callback.Call(game.pad, std::make_shared<engine::PointerEventData>(game.data));
        }
    }
}

} // namespace

BENCHMARK(BM_ListenerNotification)->Unit(benchmark::kMicrosecond)->MinTime(0.2);
BENCHMARK(BM_ListenerThroughDispatch)->Unit(benchmark::kMicrosecond)->MinTime(0.2);
BENCHMARK(BM_DirectScriptCall)->Unit(benchmark::kMicrosecond)->MinTime(0.2);

int main(int argc, char** argv) {
    vantrok::bench::InitializeInterleaved(argc, argv, 12);
    vantrok::bench::RepetitionTimes reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double listener = reporter.Median("BM_ListenerNotification");
    double dispatched = reporter.Median("BM_ListenerThroughDispatch");
    double direct = reporter.Median("BM_DirectScriptCall");
    if (listener > 0 && direct > 0) {
        fmt::print("pointer click through EventTriggerListener: {:.0f} ns, direct script call: "
                   "{:.0f} ns; ratio {:.2f}x (goal <= 1.3x); through the UI's generic delivery "
                   "{:.0f} ns, {:.2f}x\n",
                   listener * 1e3 / kBatch, direct * 1e3 / kBatch, listener / direct,
                   dispatched * 1e3 / kBatch, dispatched / direct);
    }
    benchmark::Shutdown();
    return 0;
}
