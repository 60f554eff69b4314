// Cstolua.FormatMoney.convert called from scripts, as a ratio to string.format("%d") of the same
// numbers in the same state. The two loops run in turn inside every iteration, so that both see
// the same state of the machine; the ratio is of their summed times. Goal: <= 1.5.
// Numbers: 4096 integers spread over the whole 32-bit range, both signs, every digit count.
// --money_calls=N sets the calls of each loop per iteration (default 100,000); --money_nojit=1
// runs the scripts in the interpreter only.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "host/services/services_bindings.h"
#include "script/lua_state.h"

namespace {

struct Settings {
    long calls = 100'000;
    bool noJit = false;
} g_settings;

bool TakeFlag(const char* arg, const char* name, long& out) {
    size_t length = std::strlen(name);
    if (std::strncmp(arg, name, length) != 0 || arg[length] != '=') {
        return false;
    }
    out = std::strtol(arg + length + 1, nullptr, 10);
    return true;
}

double g_ratio = 0;

void BM_ConvertInTurnWithFormat(benchmark::State& state) {
    script::Bindings bindings;
    host::BindServices(bindings);
    script::LuaState lua(bindings);
    if (g_settings.noJit) {
        lua.DoString("jit.off()");
    }
    lua.DoString(R"(
        numbers = {}
        local seed = 12345
        for i = 1, 4096 do
            seed = (seed * 1103515245 + 12345) % 2147483648
            -- Magnitudes from 1 to 10 digits: a scale of 10^(i % 10) over the spread value.
            local n = math.floor(seed / 10 ^ (9 - i % 10))
            numbers[i] = i % 2 == 0 and -n or n
        end
        numbers[1], numbers[2] = 2147483647, -2147483648
        local convert = Cstolua.FormatMoney.convert
        local format = string.format
        function viaConvert(calls)
            local length = 0
            for i = 1, calls do
                length = length + #convert(numbers[i % 4096 + 1])
            end
            return length
        end
        function viaFormat(calls)
            local length = 0
            for i = 1, calls do
                length = length + #format("%d", numbers[i % 4096 + 1])
            end
            return length
        end
        assert(Cstolua.FormatMoney.convert(-2147483648) == "-2,147,483,648")
    )");
    script::LuaFunction viaConvert = lua.GetFunction("viaConvert");
    script::LuaFunction viaFormat = lua.GetFunction("viaFormat");
    const double calls = static_cast<double>(g_settings.calls);
    // Warm both paths up (the traces get compiled) before anything is timed.
    viaConvert.Call(g_settings.calls);
    viaFormat.Call(g_settings.calls);

    using Clock = std::chrono::steady_clock;
    std::chrono::duration<double> convertTime{0};
    std::chrono::duration<double> formatTime{0};
    for (auto _ : state) {
        auto start = Clock::now();
        viaConvert.Call(g_settings.calls);
        auto middle = Clock::now();
        viaFormat.Call(g_settings.calls);
        auto end = Clock::now();
        convertTime += middle - start;
        formatTime += end - middle;
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["convert_ns"] = convertTime.count() / (iterations * calls) * 1e9;
    state.counters["format_ns"] = formatTime.count() / (iterations * calls) * 1e9;
    g_ratio = convertTime.count() / formatTime.count();
    state.counters["ratio"] = g_ratio;
}

BENCHMARK(BM_ConvertInTurnWithFormat)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        long noJit = 0;
        if (TakeFlag(argv[i], "--money_nojit", noJit)) {
            g_settings.noJit = noJit != 0;
        } else if (!TakeFlag(argv[i], "--money_calls", g_settings.calls)) {
            rest.push_back(argv[i]);
        }
    }
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nFormatMoney.convert / string.format(\"%%d\"): %.2fx (goal <= 1.5)\n", g_ratio);
    return 0;
}
