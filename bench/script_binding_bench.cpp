// The binding layer's call costs, each as a ratio to the plain Lua C API in the same run:
//   a script calling a bound method with two numbers on a host object
//     / a plain lua_CFunction doing the same work                        goal <= 1.5
//   the host calling a script function handle with one table argument
//     / lua_rawgeti + lua_pcall                                         goal <= 1.3
// SCRIPT_BENCH_CALLS sets the calls per measurement (default 1,000,000); SCRIPT_BENCH_NOJIT=1
// runs the scripts in the interpreter only.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/bench_util.h"
#include "script/lua_state.h"

namespace {

struct Accumulator {
    double total = 0;
    void Add(double a, double b) { total += a + b; }
};

// The baseline: the classic hand-written binding of the same method. A userdata holding the
// object's pointer, its metatable's __index the table of methods, self checked by metatable.
int PlainAdd(lua_State* L) {
    auto* self = *static_cast<Accumulator**>(luaL_checkudata(L, 1, "PlainAccumulator"));
    double a = luaL_checknumber(L, 2);
    double b = luaL_checknumber(L, 3);
    self->Add(a, b);
    return 0;
}

void PushPlain(lua_State* L, Accumulator* target) {
    *static_cast<Accumulator**>(lua_newuserdata(L, sizeof(Accumulator*))) = target;
    if (luaL_newmetatable(L, "PlainAccumulator")) {
        lua_newtable(L);
        lua_pushcfunction(L, PlainAdd);
        lua_setfield(L, -2, "Add");
        lua_setfield(L, -2, "__index");
    }
    lua_setmetatable(L, -2);
}

} // namespace

int main() {
    using vantrok::bench::BestSecondsInTurn;
    const long calls = vantrok::bench::EnvNumber("SCRIPT_BENCH_CALLS", 1'000'000);
    constexpr int kRuns = 15;

    script::Bindings bindings;
    bindings.Class<Accumulator>("Accumulator").Method("Add", &Accumulator::Add);
    script::LuaState state(bindings);
    lua_State* L = state.L();
    auto target = std::make_shared<Accumulator>();
    state.SetGlobal("target", target);
    Accumulator plainTarget;
    PushPlain(L, &plainTarget);
    lua_setglobal(L, "plainTarget");
    state.DoString(R"(
        function bound(n) local t = target for i = 1, n do t:Add(i, 2) end end
        function plain(n) local t = plainTarget for i = 1, n do t:Add(i, 2) end end
        function receive(t) return t end
    )");
    if (std::getenv("SCRIPT_BENCH_NOJIT") != nullptr) {
        state.DoString("jit.off()");
    }

    script::LuaFunction bound = state.GetFunction("bound");
    script::LuaFunction plain = state.GetFunction("plain");
    auto [boundSeconds, plainSeconds] = BestSecondsInTurn(
        kRuns, [&] { bound.Call(calls); }, [&] { plain.Call(calls); });

    script::LuaFunction receive = state.GetFunction("receive");
    script::LuaTable table = state.DoString("return {x = 1}").at(0).AsTable();
    auto handleCalls = [&] {
        for (long i = 0; i < calls; ++i) {
            receive.Call(table);
        }
    };
    // The same registry entries as the handles: where a reference sits in the registry (its
    // array or its hash part) costs more than the handle does.
    int fnRef = receive.RegistryRef();
    int tableRef = table.RegistryRef();
    auto rawCalls = [&] {
        for (long i = 0; i < calls; ++i) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, fnRef);
            lua_rawgeti(L, LUA_REGISTRYINDEX, tableRef);
            if (lua_pcall(L, 1, 0, 0) != 0) {
                lua_pop(L, 1);
            }
        }
    };
    auto [handleSeconds, rawSeconds] = BestSecondsInTurn(kRuns, handleCalls, rawCalls);

    std::printf("bound method, two numbers      %8.1f ns/call\n", boundSeconds / calls * 1e9);
    std::printf("plain lua_CFunction            %8.1f ns/call\n", plainSeconds / calls * 1e9);
    std::printf("ratio bound / plain            %8.2f  (goal <= 1.5)\n",
                boundSeconds / plainSeconds);
    std::printf("function handle, one table     %8.1f ns/call\n", handleSeconds / calls * 1e9);
    std::printf("lua_rawgeti + lua_pcall        %8.1f ns/call\n", rawSeconds / calls * 1e9);
    std::printf("ratio handle / raw             %8.2f  (goal <= 1.3)\n",
                handleSeconds / rawSeconds);
    return target->total > 0 && plainTarget.total > 0 ? 0 : 1;
}
