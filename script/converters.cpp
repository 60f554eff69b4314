#include "script/converters.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "script/binding.h"

namespace script {

// ----- host objects ---------------------------------------------------------------------------
//
// A host object reaches scripts as a full userdata holding an ObjectBox. Each live object has one
// userdata, so `==` and table keys work: the state maps the object's address to a slot of a
// weak-valued table holding its box (integer slots, reused once a box is collected, keep the
// table's array part dense instead of hashing fresh addresses). A found box counts only while it
// is alive (for engine objects: while its ObjectHandle still resolves), so an address reused by a
// newer object gets a new box and never the old object's.

const std::string& ClassName(const ClassInfo* cls) {
    return cls->fullName;
}

// By C++ type, so two Bindings sets that bind the same type agree.
bool DerivesFrom(const ClassInfo* cls, const ClassInfo* base) {
    for (const ClassInfo* c = cls; c != nullptr; c = c->base) {
        if (c == base || c->type == base->type) {
            return true;
        }
    }
    return false;
}

std::shared_ptr<void> ObjectOwnerAt(lua_State* L, int idx) {
    ObjectBox* box = ToBox(L, idx);
    if (box == nullptr) {
        return nullptr;
    }
    if (const auto* owner = std::get_if<std::shared_ptr<void>>(&box->lifetime.hold)) {
        return *owner;
    }
    if (const auto* watched = std::get_if<std::weak_ptr<void>>(&box->lifetime.hold)) {
        return watched->lock();
    }
    return nullptr;
}

namespace {

// The class a push of (staticType, dynamicType) makes and its metatable in this state.
StateCore::PushedType& ResolvePush(StateCore* core, const std::type_info& staticType,
                                   const std::type_info& dynamicType) {
    auto bits =
        reinterpret_cast<uintptr_t>(&staticType) ^ reinterpret_cast<uintptr_t>(&dynamicType);
    StateCore::PushedType& memo = core->pushedTypes[(bits >> 4) % std::size(core->pushedTypes)];
    if (memo.staticType == &staticType && memo.dynamicType == &dynamicType) {
        return memo;
    }
    auto staticFound = core->classesByType.find(staticType);
    if (staticFound == core->classesByType.end()) {
        throw ScriptError(std::string("Failed to pass a host object to scripts: type '") +
                          staticType.name() + "' is not bound.");
    }
    const ClassInfo* cls = staticFound->second;
    if (dynamicType != staticType) {
        auto dynamicFound = core->classesByType.find(dynamicType);
        if (dynamicFound != core->classesByType.end() && dynamicFound->second->DerivesFrom(cls)) {
            cls = dynamicFound->second;
        }
    }
    memo = {&staticType, &dynamicType, cls, core->classMetatables.at(cls)};
    return memo;
}

// Pushes a new table holding the fields of the registry's table `ref` (a shallow copy).
void PushTableCopy(lua_State* L, int ref) {
    lua_newtable(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, -5);
    }
    lua_pop(L, 1);
}

} // namespace

void PushBoxMetatable(lua_State* L, const ClassInfo* cls, Ownership ownership) {
    StateCore* core = GetCore(L);
    int classRef = core->classMetatables.at(cls);
    CheckStack(L, 4);
    if (ownership != Ownership::Watched) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, classRef);
        return;
    }
    if (auto found = core->watchedMetatables.find(cls); found != core->watchedMetatables.end()) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, found->second);
        return;
    }
    PushTableCopy(L, classRef);
    lua_rawgeti(L, LUA_REGISTRYINDEX, core->watchedMarkRef);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    core->watchedMetatables[cls] = luaL_ref(L, LUA_REGISTRYINDEX);
}

void PushObject(lua_State* L, const std::type_info& staticType, const std::type_info& dynamicType,
                void* ptr, ObjectLifetime lifetime) {
    StateCore* core = GetCore(L);
    const StateCore::PushedType& pushed = ResolvePush(core, staticType, dynamicType);
    const ClassInfo* cls = pushed.cls;
    int metatable = pushed.metatable;
    CheckStack(L, 4);
    lua_rawgeti(L, LUA_REGISTRYINDEX, core->cacheRef);
    int cache = lua_gettop(L);
    if (uint32_t slot = core->identity.Find(ptr); slot != 0) {
        lua_rawgeti(L, cache, static_cast<int>(slot));
        // A box waiting for its finalizer has already left the weak table: nil here.
        if (ObjectBox* box = ToBox(L, -1)) {
            bool related = box->cls->DerivesFrom(cls) || cls->DerivesFrom(box->cls);
            if (box->IsAlive() && related) {
                if (cls != box->cls && cls->DerivesFrom(box->cls)) {
                    box->cls = cls; // now known as the more derived class
                }
                if (lifetime.ownership() == Ownership::Shared &&
                    box->lifetime.ownership() != Ownership::Shared) {
                    if (box->lifetime.ownership() == Ownership::Watched) {
                        PushBoxMetatable(L, box->cls, Ownership::Shared);
                        lua_setmetatable(L, -2);
                    }
                    box->lifetime = std::move(lifetime);
                }
                lua_remove(L, cache);
                return;
            }
        }
        lua_pop(L, 1);
    }

    uint32_t slot = 0;
    if (!core->freeSlots.empty()) {
        slot = core->freeSlots.back();
        core->freeSlots.pop_back();
    } else {
        slot = ++core->slotCount;
    }
    void* memory = lua_newuserdata(L, sizeof(ObjectBox));
    auto* box = new (memory) ObjectBox();
    box->cls = cls;
    box->ptr = ptr;
    box->slot = slot;
    box->lifetime = std::move(lifetime);
    if (box->lifetime.ownership() == Ownership::Watched) {
        PushBoxMetatable(L, cls, Ownership::Watched);
    } else {
        lua_rawgeti(L, LUA_REGISTRYINDEX, metatable);
    }
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_rawseti(L, cache, static_cast<int>(slot));
    core->identity.Set(ptr, slot);
    lua_remove(L, cache);
}

void* PushInlineObject(lua_State* L, const std::type_info& type, size_t size) {
    StateCore* core = GetCore(L);
    StateCore::PushedType& pushed = ResolvePush(core, type, type);
    CheckStack(L, 4);
    if (pushed.unfinalizedMetatable == LUA_NOREF) {
        auto found = core->unfinalizedMetatables.find(pushed.cls);
        if (found == core->unfinalizedMetatables.end()) {
            PushTableCopy(L, pushed.metatable);
            lua_pushnil(L);
            lua_setfield(L, -2, "__gc");
            found = core->unfinalizedMetatables.emplace(pushed.cls, luaL_ref(L, LUA_REGISTRYINDEX))
                        .first;
        }
        pushed.unfinalizedMetatable = found->second;
    }
    auto* memory = static_cast<unsigned char*>(lua_newuserdata(L, sizeof(ObjectBox) + size));
    auto* box = new (memory) ObjectBox();
    void* object = memory + sizeof(ObjectBox);
    box->cls = pushed.cls;
    box->ptr = object; // borrowed: alive as long as the box
    lua_rawgeti(L, LUA_REGISTRYINDEX, pushed.unfinalizedMetatable);
    lua_setmetatable(L, -2);
    return object;
}

std::string FractionText(double number) {
    char text[32];
    std::snprintf(text, sizeof text, "%.14g", number);
    return text;
}

// ----- 64-bit integers ------------------------------------------------------------------------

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
