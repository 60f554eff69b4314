// What bound script behaviours cost the frame, each as a ratio to a baseline in the same state:
//   a frame of 1,000 MyLuaBehaviours whose tables have no "Update"
//     / a bare loop of one "Update" look-up in each of the 1,000 tables        goal <= 1.5
//   a frame in which all 1,000 behaviours are destroyed
//     / one full memory clean-up of the same game                              goal <= 2
// The frames have no physics step (its look-up takes the same path as "Update"'s). The game's
// script heap holds a data set of some megabytes besides the behaviours' tables, as a running
// game's does: a full collection walks all of it. The pairs run interleaved at random, repetition
// by repetition, so that both see the same state of the machine.

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "host/core/facade.h"
#include "host/core/manager_name.h"
#include "host/scripthost/lua_behaviour.h"
#include "host/scripthost/lua_manager.h"
#include "host/scripthost/my_lua_behaviour.h"
#include "host/scripthost/util.h"
#include "host/start_up_command.h"

namespace {

constexpr int kBehaviours = 1000;

// The game after start-up, with its script data loaded.
struct Game {
    Game() : engine(Def()) {
        engine.Scenes().RegisterBuiltIn("main", [](auto& roots) {
            roots.push_back(engine::GameObject::CreateDetached("GameManager"));
            return engine::Status::Success();
        });
        (void)engine.Scenes().LoadScene("main");
        host::StartUpCommand::createGameManager = false;
        host::StartUpApplication();
        lua = host::AppFacade::Instance().GetManager<host::LuaManager>(host::ManagerName::Lua);
        L = lua->Runtime().State().L();
        lua->Runtime().State().DoString(R"(
            gameData = {}
            for i = 1, 20000 do
                gameData[i] = {id = i, name = "item" .. i, price = i * 3, tags = {i, i + 1}}
            end
        )");
        engine.clock().fixedDeltaTime = 1e9; // no physics step in the measured frames
        engine.Step();
    }
    ~Game() { host::AppFacade::Release(); }
    static engine::EngineDef Def() {
        engine::EngineDef def;
        def.fixedFrameTime = 1.0 / 60;
        return def;
    }

    // kBehaviours objects, each with a behaviour bound to a table of its own, started.
    void AddBehaviours() {
        lua->Runtime().State().DoString(fmt::format(R"(
            tables = {{}}
            for i = 1, {} do
                local t = {{index = i, hp = 100}}
                tables[i] = t
                GameObject.New("Card" .. i):AddComponent("MyLuaBehaviour"):Initiate(t)
            end
        )",
                                                    kBehaviours));
        engine.Step();
    }
    std::vector<engine::GameObject*> Cards() {
        std::vector<engine::GameObject*> cards;
        for (engine::GameObject* root : engine.Scenes().GetActiveScene()->GetRootGameObjects()) {
            if (root->GetName().rfind("Card", 0) == 0) {
                cards.push_back(root);
            }
        }
        return cards;
    }
    void DestroyBehaviours() {
        for (engine::GameObject* card : Cards()) {
            engine::Object::Destroy(card);
        }
        engine.Step();
    }

    engine::Engine engine;
    host::LuaManager* lua = nullptr;
    lua_State* L = nullptr;
};

Game& TheGame() {
    static Game* game = new Game(); // lives to the end of the process
    return *game;
}

void BM_BehaviourFrame(benchmark::State& state) {
    Game& game = TheGame();
    game.AddBehaviours();
    for (auto _ : state) {
        game.engine.Step();
    }
    game.DestroyBehaviours();
}

void BM_BareLookups(benchmark::State& state) {
    Game& game = TheGame();
    lua_State* L = game.L;
    lua_createtable(L, kBehaviours, 0);
    std::vector<int> refs;
    for (int i = 0; i < kBehaviours; ++i) {
        lua_createtable(L, 0, 2);
        refs.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
    }
    lua_pop(L, 1);
    for (auto _ : state) {
        for (int ref : refs) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
            lua_getfield(L, -1, "Update");
            benchmark::DoNotOptimize(lua_isfunction(L, -1));
            lua_pop(L, 2);
        }
    }
    for (int ref : refs) {
        luaL_unref(L, LUA_REGISTRYINDEX, ref);
    }
}

void BM_DestroyInOneFrame(benchmark::State& state) {
    Game& game = TheGame();
    for (auto _ : state) {
        state.PauseTiming();
        game.AddBehaviours();
        std::vector<engine::GameObject*> cards = game.Cards();
        int64_t cleanUps = host::MemoryCleanUpsRun();
        state.ResumeTiming();
        for (engine::GameObject* card : cards) {
            engine::Object::Destroy(card);
        }
        game.engine.Step();
        state.PauseTiming();
        if (host::MemoryCleanUpsRun() != cleanUps + 1) {
            state.SkipWithError("the frame did not clean up exactly once");
        }
        state.ResumeTiming();
    }
}

void BM_OneCleanUp(benchmark::State& state) {
    Game& game = TheGame();
    // The same game as the destruction's, made the same way.
    for (auto _ : state) {
        state.PauseTiming();
        game.AddBehaviours();
        state.ResumeTiming();
        host::Util::ClearMemory();
        state.PauseTiming();
        game.DestroyBehaviours();
        state.ResumeTiming();
    }
}

constexpr int kRepetitions = 12;

} // namespace

BENCHMARK(BM_BehaviourFrame)->Repetitions(kRepetitions)->ReportAggregatesOnly(false);
BENCHMARK(BM_BareLookups)->Repetitions(kRepetitions)->ReportAggregatesOnly(false);
BENCHMARK(BM_DestroyInOneFrame)->Repetitions(kRepetitions)->ReportAggregatesOnly(false);
BENCHMARK(BM_OneCleanUp)->Repetitions(kRepetitions)->ReportAggregatesOnly(false);

int main(int argc, char** argv) {
    // Interleaved unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());

    struct Times : benchmark::ConsoleReporter {
        void ReportRuns(const std::vector<Run>& runs) override {
            for (const Run& run : runs) {
                if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                    const std::string name = run.benchmark_name();
                    times[name.substr(0, name.find('/'))].push_back(run.GetAdjustedRealTime());
                }
            }
            ConsoleReporter::ReportRuns(runs);
        }
        std::map<std::string, std::vector<double>> times;
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto median = [&](const char* name) {
        std::vector<double> values = reporter.times[name];
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    auto ratio = [&](const char* what, const char* subject, const char* baseline, double goal) {
        double s = median(subject), b = median(baseline);
        if (b > 0) {
            fmt::print("{}: {:.0f} ns against {:.0f} ns: ratio {:.2f} (goal <= {:.2f})\n", what, s,
                       b, s / b, goal);
        }
    };
    ratio("a frame of 1,000 bound behaviours without Update / one look-up per table",
          "BM_BehaviourFrame", "BM_BareLookups", 1.5);
    ratio("destroying 1,000 behaviours in one frame / one full clean-up", "BM_DestroyInOneFrame",
          "BM_OneCleanUp", 2.0);
    benchmark::Shutdown();
    return 0;
}
