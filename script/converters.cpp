#include "script/converters.h"

#include <cstring>

namespace script {

Int64Kind Int64KindAt(lua_State* L, int idx) {
    constexpr int kCdataType = 10; // LuaJIT's LUA_TCDATA
    if (lua_type(L, idx) != kCdataType) {
        return Int64Kind::None;
    }
    int abs = idx > 0 ? idx : lua_gettop(L) + idx + 1;
    StateCore* core = GetCore(L);
    CheckStack(L, 2);
    lua_rawgeti(L, LUA_REGISTRYINDEX, core->int64KindRef);
    lua_pushvalue(L, abs);
    lua_call(L, 1, 1);
    int kind = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return kind == 1 ? Int64Kind::Signed : kind == 2 ? Int64Kind::Unsigned : Int64Kind::None;
}

uint64_t Int64BitsAt(lua_State* L, int idx) {
    uint64_t bits = 0;
    // LuaJIT gives the cdata's payload address.
    std::memcpy(&bits, lua_topointer(L, idx), sizeof(bits));
    return bits;
}

void PushInt64Bits(lua_State* L, uint64_t bits, bool isUnsigned) {
    StateCore* core = GetCore(L);
    CheckStack(L, 4);
    lua_rawgeti(L, LUA_REGISTRYINDEX, core->int64MakeRef);
    uint32_t hi = static_cast<uint32_t>(bits >> 32);
    uint32_t lo = static_cast<uint32_t>(bits);
    lua_pushnumber(L, isUnsigned ? static_cast<double>(hi)
                                 : static_cast<double>(static_cast<int32_t>(hi)));
    lua_pushnumber(L, static_cast<double>(lo));
    lua_pushboolean(L, isUnsigned ? 1 : 0);
    lua_call(L, 3, 1);
}

} // namespace script
