// `x ~= nil` in a hot script loop, as the runtime compiles it (the rewrite that sees destroyed host
// objects as nil), on live game objects, as a ratio to the same loop over tables in the same run:
//   host objects / tables                                               goal <= 2
// The loop without the rewrite (what LuaJIT does with `~= nil` by itself) is shown for scale.
// Subject and baseline are timed in turn inside every iteration, so both see the same machine.
// NIL_BENCH_COMPARES sets the comparisons per timing (default 2,000,000).

#include <algorithm>
#include <chrono>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/bench_util.h"
#include "engine/core/engine.h"
#include "script/bindings/engine_bindings.h"
#include "script/lua_state.h"

namespace {

// (values, n) -> how many of n picks from values are not nil; 64 values, picked in turn.
constexpr const char* kLoop = R"lua(
local band = bit.band
return function(values, n)
    local count = 0
    for i = 1, n do
        local x = values[band(i, 63) + 1]
        if x ~= nil then count = count + 1 end
    end
    return count
end
)lua";

double Seconds(const script::LuaFunction& loop, const script::LuaTable& values, long n) {
    auto start = std::chrono::steady_clock::now();
    std::optional<int> count = loop.Invoke<int>(values, n);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (count.value_or(0) != n) {
        throw std::runtime_error("the loop miscounted");
    }
    return took.count();
}

void BM_NotNilHostObjectsAndTablesInTurn(benchmark::State& state) {
    const long n = vantrok::bench::EnvNumber("NIL_BENCH_COMPARES", 2'000'000);
    engine::Engine engine;
    engine.Scenes().RegisterBuiltIn("Bench", [](auto&) { return engine::Status::Success(); });
    (void)engine.Scenes().LoadScene("Bench");
    script::Bindings bindings;
    script::BindEngine(bindings);
    script::LuaState lua(bindings);
    lua_State* L = lua.L();

    // The rewritten loop, as every chunk from source gets it, and the loop as LuaJIT compiles
    // the text itself.
    script::LuaFunction rewritten = lua.DoString(kLoop).at(0).AsFunction();
    if (luaL_loadbuffer(L, kLoop, std::strlen(kLoop), "=plain") != 0) {
        state.SkipWithError("the plain loop does not compile");
        return;
    }
    script::LuaFunction plainChunk(L, -1);
    lua_pop(L, 1);
    script::LuaFunction plain = plainChunk.CallResults().at(0).AsFunction();
    auto values = lua.DoString(R"lua(
        local objects, tables = {}, {}
        for i = 1, 64 do
            objects[i] = GameObject.New("o" .. i)
            tables[i] = {}
        end
        return objects, tables
    )lua");
    script::LuaTable objects = values.at(0).AsTable();
    script::LuaTable tables = values.at(1).AsTable();

    double best[3] = {1e30, 1e30, 1e30};
    for (auto _ : state) {
        double objectSeconds = Seconds(rewritten, objects, n);
        double tableSeconds = Seconds(rewritten, tables, n);
        double plainSeconds = Seconds(plain, objects, n);
        best[0] = std::min(best[0], objectSeconds);
        best[1] = std::min(best[1], tableSeconds);
        best[2] = std::min(best[2], plainSeconds);
        state.SetIterationTime(objectSeconds + tableSeconds + plainSeconds);
    }
    state.counters["object_ns"] = best[0] / static_cast<double>(n) * 1e9;
    state.counters["table_ns"] = best[1] / static_cast<double>(n) * 1e9;
    state.counters["plain_ns"] = best[2] / static_cast<double>(n) * 1e9;
    state.counters["ratio"] = best[0] / best[1];
}

} // namespace

BENCHMARK(BM_NotNilHostObjectsAndTablesInTurn)->UseManualTime()->MinTime(1.0);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    struct Ratio : benchmark::ConsoleReporter {
        void ReportRuns(const std::vector<Run>& runs) override {
            for (const auto& run : runs) {
                auto counter = [&run](const char* name) {
                    auto found = run.counters.find(name);
                    return found == run.counters.end() ? 0.0 : found->second.value;
                };
                objectNs = counter("object_ns");
                tableNs = counter("table_ns");
                plainNs = counter("plain_ns");
            }
            ConsoleReporter::ReportRuns(runs);
        }
        double objectNs = 0;
        double tableNs = 0;
        double plainNs = 0;
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.tableNs > 0 && reporter.plainNs > 0) {
        fmt::print("x ~= nil on host objects {:.2f} ns, on tables {:.2f} ns: ratio {:.2f} "
                   "(goal <= 2)\n",
                   reporter.objectNs, reporter.tableNs, reporter.objectNs / reporter.tableNs);
        fmt::print("the same loop without the rewrite, on host objects: {:.2f} ns ({:.2f}x)\n",
                   reporter.plainNs, reporter.objectNs / reporter.plainNs);
    }
    benchmark::Shutdown();
    return 0;
}
