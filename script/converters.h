#pragma once
// Conversions between C++ values and the Lua stack. Converter<T> has
//   static bool Is(lua_State*, int idx);     kind test, used to pick an overload
//   static T Get(lua_State*, int idx);       throws BadArgument when the value does not fit
//   static void Push(lua_State*, const T&);
//   static std::string Name();               the script-side type, for messages and the API dump
//
// Numbers: an integer of any width takes a whole number in its range; a fraction or a number out
// of range fails (nothing is cut). 64-bit integers travel exactly: values below 2^53 in
// magnitude are plain numbers, larger ones are LuaJIT 64-bit cdata (1LL style, so scripts keep
// doing exact arithmetic); the host accepts numbers, int64_t and uint64_t cdata and never rounds
// silently: a number of 2^53 or beyond (it may stand for 2^53 + 1) fails.
// Booleans must be booleans and strings must be strings. std::optional<T> takes nil, and trailing
// optional parameters may be left out. std::vector<T> is a sequence table. Bound classes travel
// as T* (nil or a destroyed object gives nullptr), T& (must be a live object) or
// std::shared_ptr<T> (scripts share ownership).

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <variant>
#include <vector>

#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "script/lua_api.h"
#include "script/value_types.h"

namespace script {

template <class T, class Enable = void>
struct Converter {}; // no conversion: a bound class or an unsupported type

template <class T>
concept HasConverter = requires {
    &Converter<T>::Get;
};

template <class T>
concept BoundClass = std::is_class_v<T> && !HasConverter<T>;

// ----- host objects ---------------------------------------------------------------------------

// How a pushed object's lifetime is tracked.
enum class Ownership : uint8_t {
    Borrowed, // the host guarantees the object outlives the state (services, singletons)
    Watched,  // the host owns it through a shared_ptr; dead when that expires
    Shared,   // scripts share ownership; alive while the script value lives
    Engine,   // an engine::Object; dead once its ObjectHandle no longer resolves
};

// One of: nothing (Borrowed), the watched owner (Watched), a share (Shared), the handle (Engine);
// the alternatives are in Ownership's order. Boxes are garbage the collector walks, so they hold
// only what their ownership needs.
struct ObjectLifetime {
    std::variant<std::monostate, std::weak_ptr<void>, std::shared_ptr<void>, engine::ObjectHandle>
        hold;

    Ownership ownership() const { return static_cast<Ownership>(hold.index()); }
    static ObjectLifetime Watch(std::weak_ptr<void> owner) { return {std::move(owner)}; }
    static ObjectLifetime Share(std::shared_ptr<void> owner) { return {std::move(owner)}; }
    static ObjectLifetime Engine(engine::ObjectHandle handle) { return {handle}; }
};

// Registered class of T, set when T is bound; nullptr before.
template <class T>
struct ClassSlot {
    static inline const ClassInfo* info = nullptr;
};

const std::string& ClassName(const ClassInfo* cls);

bool DerivesFrom(const ClassInfo* cls, const ClassInfo* base);

// What a host object's userdata holds.
struct ObjectBox {
    static constexpr uint32_t kMagic = 0x766e'746b; // "vntk"
    uint32_t magic = kMagic;
    uint32_t slot = 0; // in the state's slot table
    const ClassInfo* cls = nullptr;
    void* ptr = nullptr;
    ObjectLifetime lifetime;

    bool IsAlive() const {
        switch (lifetime.ownership()) {
        case Ownership::Watched:
            return !std::get<std::weak_ptr<void>>(lifetime.hold).expired();
        case Ownership::Engine:
            return engine::ResolveObject(std::get<engine::ObjectHandle>(lifetime.hold)) != nullptr;
        default:
            return true;
        }
    }
};

// The box at idx, or nullptr when the value is not a host object.
inline ObjectBox* ToBox(lua_State* L, int idx) {
    // A light userdata has no length, so only full userdata of at least a box's size are read
    // (a box may be followed by the object it holds, see PushInlineObject).
    auto* box = static_cast<ObjectBox*>(lua_touserdata(L, idx));
    if (box == nullptr || lua_objlen(L, idx) < sizeof(ObjectBox)) {
        return nullptr;
    }
    return box->magic == ObjectBox::kMagic ? box : nullptr;
}

enum class ObjectRead { Nil, Live, Dead, WrongKind };
// Reads the object at idx as `cls` (or a class derived from it).
inline ObjectRead ReadObject(lua_State* L, int idx, const ClassInfo* cls, void** out) {
    *out = nullptr;
    ObjectBox* box = ToBox(L, idx);
    if (box == nullptr) {
        return lua_isnoneornil(L, idx) ? ObjectRead::Nil : ObjectRead::WrongKind;
    }
    if (box->cls != cls && !DerivesFrom(box->cls, cls)) {
        return ObjectRead::WrongKind;
    }
    if (!box->IsAlive()) {
        return ObjectRead::Dead;
    }
    *out = box->ptr;
    return ObjectRead::Live;
}
// The metatable a box of cls with this ownership gets in L's state (the class's, or its watched
// copy), pushed.
void PushBoxMetatable(lua_State* L, const ClassInfo* cls, Ownership ownership);

// Pushes the one script value of the object: as its dynamic type when that is bound in this
// state (and derives from the static one), else as the static type.
void PushObject(lua_State* L, const std::type_info& staticType, const std::type_info& dynamicType,
                void* ptr, ObjectLifetime lifetime);
// Pushes a new, unrecorded script value of the bound class `type` whose object lives in the
// value's own memory, right after its box: `size` bytes at the returned address (aligned for any
// object of up to alignof(ObjectBox)), for the caller to construct in before anything else runs.
// The value has no finalizer, so the object is never destroyed: it must own nothing beyond that
// memory. One allocation of the script runtime, none of the host's heap, no finalizer's work.
void* PushInlineObject(lua_State* L, const std::type_info& type, size_t size);

template <class T>
const ClassInfo* RequireClass() {
    const ClassInfo* cls = ClassSlot<std::remove_cv_t<T>>::info;
    if (cls == nullptr) {
        throw ScriptError(std::string("Failed to convert a host object: type '") +
                          typeid(T).name() + "' is not bound.");
    }
    return cls;
}

template <class T>
std::string ObjectName() {
    const ClassInfo* cls = ClassSlot<std::remove_cv_t<T>>::info;
    return cls != nullptr ? ClassName(cls) : std::string("object");
}

template <class T>
struct ObjectConverter {
    static bool Is(lua_State* L, int idx) {
        void* p = nullptr;
        ObjectRead r = ReadObject(L, idx, RequireClass<T>(), &p);
        return r != ObjectRead::WrongKind;
    }
    // nullptr for nil and for a destroyed object.
    static T* Get(lua_State* L, int idx) {
        void* p = nullptr;
        if (ReadObject(L, idx, RequireClass<T>(), &p) == ObjectRead::WrongKind) {
            throw BadArgument{idx, ObjectName<T>()};
        }
        return static_cast<T*>(p);
    }
    static void Push(lua_State* L, T* p) {
        if (p == nullptr) {
            lua_pushnil(L);
            return;
        }
        using U = std::remove_cv_t<T>;
        ObjectLifetime lifetime;
        if constexpr (std::is_base_of_v<engine::Object, U>) {
            lifetime = ObjectLifetime::Engine(p->Handle());
        } else if constexpr (requires { p->weak_from_this(); }) {
            if (auto strong = p->weak_from_this().lock()) {
                lifetime = ObjectLifetime::Watch(std::const_pointer_cast<U>(strong));
            }
        }
        PushObject(L, typeid(U), typeid(*p), const_cast<U*>(p), std::move(lifetime));
    }
    static std::string Name() { return ObjectName<T>(); }
};

template <class T>
struct Converter<T*, std::enable_if_t<std::is_class_v<T>>> {
    static bool Is(lua_State* L, int idx) { return ObjectConverter<T>::Is(L, idx); }
    static T* Get(lua_State* L, int idx) { return ObjectConverter<T>::Get(L, idx); }
    static void Push(lua_State* L, T* p) { ObjectConverter<T>::Push(L, p); }
    static std::string Name() { return ObjectConverter<T>::Name(); }
};

template <class T>
struct Converter<std::shared_ptr<T>> {
    static bool Is(lua_State* L, int idx) { return ObjectConverter<T>::Is(L, idx); }
    static std::shared_ptr<T> Get(lua_State* L, int idx);
    static void Push(lua_State* L, const std::shared_ptr<T>& p) {
        if (p == nullptr) {
            lua_pushnil(L);
            return;
        }
        using U = std::remove_cv_t<T>;
        ObjectLifetime lifetime = ObjectLifetime::Share(std::const_pointer_cast<U>(p));
        PushObject(L, typeid(U), typeid(*p), const_cast<U*>(p.get()), std::move(lifetime));
    }
    static std::string Name() { return ObjectConverter<T>::Name(); }
};

// Weak engine references travel like the pointer they resolve to.
template <class T>
struct Converter<engine::Ref<T>> {
    static bool Is(lua_State* L, int idx) { return ObjectConverter<T>::Is(L, idx); }
    static engine::Ref<T> Get(lua_State* L, int idx) {
        return engine::Ref<T>(ObjectConverter<T>::Get(L, idx));
    }
    static void Push(lua_State* L, const engine::Ref<T>& ref) {
        ObjectConverter<T>::Push(L, ref.Get());
    }
    static std::string Name() { return ObjectConverter<T>::Name(); }
};

// The owner of a shared or watched object; empty for borrowed ones.
std::shared_ptr<void> ObjectOwnerAt(lua_State* L, int idx);

template <class T>
std::shared_ptr<T> Converter<std::shared_ptr<T>>::Get(lua_State* L, int idx) {
    T* p = ObjectConverter<T>::Get(L, idx);
    if (p == nullptr) {
        return nullptr;
    }
    std::shared_ptr<void> owner = ObjectOwnerAt(L, idx);
    if (owner == nullptr) {
        throw BadArgument{idx, "shared " + ObjectName<T>()};
    }
    return std::shared_ptr<T>(owner, p);
}

// ----- plain values ---------------------------------------------------------------------------

template <>
struct Converter<bool> {
    static bool Is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TBOOLEAN; }
    static bool Get(lua_State* L, int idx) {
        if (lua_type(L, idx) != LUA_TBOOLEAN) {
            throw BadArgument{idx, "boolean"};
        }
        return lua_toboolean(L, idx) != 0;
    }
    static void Push(lua_State* L, bool v) { lua_pushboolean(L, v ? 1 : 0); }
    static std::string Name() { return "boolean"; }
};

// 64-bit cdata support (see the header comment).
enum class Int64Kind { None, Signed, Unsigned };
Int64Kind Int64KindAt(lua_State* L, int idx);
uint64_t Int64BitsAt(lua_State* L, int idx);
void PushInt64Bits(lua_State* L, uint64_t bits, bool isUnsigned);

inline constexpr double kExactIntegerLimit = 9007199254740992.0; // 2^53, the first inexact one

// "1.5", for the message of a fraction given for an integer.
std::string FractionText(double number);

template <class T>
struct Converter<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static constexpr bool kWide = sizeof(T) == 8;
    static bool Is(lua_State* L, int idx) {
        int type = lua_type(L, idx);
        if (type == LUA_TNUMBER) {
            return true;
        }
        return kWide && Int64KindAt(L, idx) != Int64Kind::None;
    }
    static T Get(lua_State* L, int idx) {
        if (lua_type(L, idx) == LUA_TNUMBER) {
            double number = lua_tonumber(L, idx);
            // One rule for every width: a fraction is no integer, and is never cut.
            if (number != std::trunc(number)) {
                throw BadArgument{idx, Name(), FractionText(number)};
            }
            if constexpr (kWide) {
                // From 2^53 on a double may already have lost the integer the script meant
                // (9007199254740993 reads as 2^53).
                if (!(std::fabs(number) < kExactIntegerLimit)) {
                    throw BadArgument{idx, Name() + " (exact: use a 64-bit cdata value)"};
                }
                if (std::is_unsigned_v<T> && number < 0) {
                    throw BadArgument{idx, Name() + " in range"};
                }
                return static_cast<T>(static_cast<int64_t>(number));
            } else {
                if (!(number >= static_cast<double>(std::numeric_limits<T>::min()) &&
                      number <= static_cast<double>(std::numeric_limits<T>::max()))) {
                    throw BadArgument{idx, Name() + " in range"};
                }
                return static_cast<T>(number);
            }
        }
        if constexpr (kWide) {
            Int64Kind kind = Int64KindAt(L, idx);
            if (kind != Int64Kind::None) {
                uint64_t bits = Int64BitsAt(L, idx);
                bool negative = kind == Int64Kind::Signed && static_cast<int64_t>(bits) < 0;
                bool tooBig =
                    kind == Int64Kind::Unsigned && bits > static_cast<uint64_t>(INT64_MAX);
                if ((std::is_unsigned_v<T> && negative) || (std::is_signed_v<T> && tooBig)) {
                    throw BadArgument{idx, Name() + " in range"};
                }
                return static_cast<T>(bits);
            }
        }
        throw BadArgument{idx, Name()};
    }
    static void Push(lua_State* L, T v) {
        if constexpr (kWide) {
            // A number only below 2^53, where it reads back as the same integer.
            bool exact = std::is_signed_v<T> ? (static_cast<int64_t>(v) > -(int64_t{1} << 53) &&
                                                static_cast<int64_t>(v) < (int64_t{1} << 53))
                                             : static_cast<uint64_t>(v) < (uint64_t{1} << 53);
            if (!exact) {
                PushInt64Bits(L, static_cast<uint64_t>(v), std::is_unsigned_v<T>);
                return;
            }
        }
        lua_pushnumber(L, static_cast<lua_Number>(v));
    }
    static std::string Name() { return kWide ? "integer64" : "integer"; }
};

template <class T>
struct Converter<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static bool Is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TNUMBER; }
    static T Get(lua_State* L, int idx) {
        if (lua_type(L, idx) != LUA_TNUMBER) {
            throw BadArgument{idx, "number"};
        }
        return static_cast<T>(lua_tonumber(L, idx));
    }
    static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
    static std::string Name() { return "number"; }
};

// Enumerations travel as their integer value, unchanged.
template <class T>
struct Converter<T, std::enable_if_t<std::is_enum_v<T>>> {
    using Raw = std::underlying_type_t<T>;
    static bool Is(lua_State* L, int idx) { return Converter<Raw>::Is(L, idx); }
    static T Get(lua_State* L, int idx) { return static_cast<T>(Converter<Raw>::Get(L, idx)); }
    static void Push(lua_State* L, T v) { Converter<Raw>::Push(L, static_cast<Raw>(v)); }
    static std::string Name() { return "integer"; }
};

template <>
struct Converter<std::string> {
    static bool Is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TSTRING; }
    static std::string Get(lua_State* L, int idx) {
        if (lua_type(L, idx) != LUA_TSTRING) {
            throw BadArgument{idx, "string"};
        }
        size_t size = 0;
        const char* s = lua_tolstring(L, idx, &size);
        return std::string(s, size);
    }
    static void Push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
    static std::string Name() { return "string"; }
};

// Valid while the string stays on the stack, i.e. for the duration of a bound call.
template <>
struct Converter<std::string_view> {
    static bool Is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TSTRING; }
    static std::string_view Get(lua_State* L, int idx) {
        if (lua_type(L, idx) != LUA_TSTRING) {
            throw BadArgument{idx, "string"};
        }
        size_t size = 0;
        const char* s = lua_tolstring(L, idx, &size);
        return std::string_view(s, size);
    }
    static void Push(lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
    static std::string Name() { return "string"; }
};

template <>
struct Converter<const char*> {
    static void Push(lua_State* L, const char* v) {
        if (v == nullptr) {
            lua_pushnil(L);
        } else {
            lua_pushstring(L, v);
        }
    }
    static std::string Name() { return "string"; }
};

template <class T>
struct Converter<std::optional<T>> {
    static bool Is(lua_State* L, int idx) {
        return lua_isnoneornil(L, idx) || Converter<T>::Is(L, idx);
    }
    static std::optional<T> Get(lua_State* L, int idx) {
        if (lua_isnoneornil(L, idx)) {
            return std::nullopt;
        }
        return Converter<T>::Get(L, idx);
    }
    static void Push(lua_State* L, const std::optional<T>& v) {
        if (v) {
            Converter<T>::Push(L, *v);
        } else {
            lua_pushnil(L);
        }
    }
    static std::string Name() { return Converter<T>::Name() + "?"; }
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// ----- Vector2/3/4, Quaternion, Color ---------------------------------------------------------

template <class T, ValueKind Kind, int Count>
struct ValueConverter {
    static bool Is(lua_State* L, int idx) { return IsValueKind(L, idx, Kind); }
    static T Get(lua_State* L, int idx) {
        if (!IsValueKind(L, idx, Kind)) {
            throw BadArgument{idx, ValueKindName(Kind)};
        }
        float values[4] = {};
        ReadValueTable(L, idx, Kind, values, Count);
        T v{};
        std::memcpy(static_cast<void*>(&v), values, sizeof(float) * Count);
        return v;
    }
    static void Push(lua_State* L, const T& v) {
        float values[4] = {};
        std::memcpy(values, static_cast<const void*>(&v), sizeof(float) * Count);
        PushValueTable(L, Kind, values, Count);
    }
    static std::string Name() { return ValueKindName(Kind); }
};

static_assert(sizeof(glm::quat) == 4 * sizeof(float));
template <>
struct Converter<glm::vec2> : ValueConverter<glm::vec2, ValueKind::Vector2, 2> {};
template <>
struct Converter<glm::vec3> : ValueConverter<glm::vec3, ValueKind::Vector3, 3> {};
template <>
struct Converter<glm::vec4> : ValueConverter<glm::vec4, ValueKind::Vector4, 4> {};
template <>
struct Converter<Color> : ValueConverter<Color, ValueKind::Color, 4> {};

// glm stores quaternions as x, y, z, w unless GLM_FORCE_QUAT_DATA_WXYZ is set.
template <>
struct Converter<glm::quat> {
    static bool Is(lua_State* L, int idx) { return IsValueKind(L, idx, ValueKind::Quaternion); }
    static glm::quat Get(lua_State* L, int idx) {
        if (!Is(L, idx)) {
            throw BadArgument{idx, "Quaternion"};
        }
        float v[4] = {};
        ReadValueTable(L, idx, ValueKind::Quaternion, v, 4);
        return glm::quat(v[3], v[0], v[1], v[2]);
    }
    static void Push(lua_State* L, const glm::quat& q) {
        float v[4] = {q.x, q.y, q.z, q.w};
        PushValueTable(L, ValueKind::Quaternion, v, 4);
    }
    static std::string Name() { return "Quaternion"; }
};

// ----- arrays ---------------------------------------------------------------------------------

template <class T>
struct Converter<std::vector<T>> {
    static bool Is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TTABLE; }
    static std::vector<T> Get(lua_State* L, int idx) {
        if (lua_type(L, idx) != LUA_TTABLE) {
            throw BadArgument{idx, Name()};
        }
        int abs = idx > 0 ? idx : lua_gettop(L) + idx + 1;
        size_t n = lua_objlen(L, abs);
        std::vector<T> out;
        out.reserve(n);
        CheckStack(L, 1);
        for (size_t i = 1; i <= n; ++i) {
            lua_rawgeti(L, abs, static_cast<int>(i));
            if (!Converter<T>::Is(L, -1)) {
                lua_pop(L, 1);
                throw BadArgument{abs, Name()};
            }
            try {
                out.push_back(Converter<T>::Get(L, -1));
            } catch (const BadArgument&) {
                // An element's own failure (out of range) names the element's stack slot.
                lua_pop(L, 1);
                throw BadArgument{abs, Name()};
            }
            lua_pop(L, 1);
        }
        return out;
    }
    static void Push(lua_State* L, const std::vector<T>& v) {
        CheckStack(L, 2);
        lua_createtable(L, static_cast<int>(v.size()), 0);
        for (size_t i = 0; i < v.size(); ++i) {
            if constexpr (std::is_same_v<T, bool>) {
                Converter<bool>::Push(L, v[i]);
            } else {
                Converter<T>::Push(L, v[i]);
            }
            lua_rawseti(L, -2, static_cast<int>(i + 1));
        }
    }
    static std::string Name() { return Converter<T>::Name() + "[]"; }
};

// A table keyed by strings.
template <class T>
struct Converter<std::map<std::string, T>> {
    static bool Is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TTABLE; }
    static std::map<std::string, T> Get(lua_State* L, int idx) {
        if (lua_type(L, idx) != LUA_TTABLE) {
            throw BadArgument{idx, Name()};
        }
        int abs = idx > 0 ? idx : lua_gettop(L) + idx + 1;
        std::map<std::string, T> out;
        CheckStack(L, 2);
        lua_pushnil(L);
        while (lua_next(L, abs) != 0) {
            if (lua_type(L, -2) != LUA_TSTRING || !Converter<T>::Is(L, -1)) {
                lua_pop(L, 2);
                throw BadArgument{abs, Name()};
            }
            try {
                out.emplace(lua_tostring(L, -2), Converter<T>::Get(L, -1));
            } catch (const BadArgument&) {
                lua_pop(L, 2);
                throw BadArgument{abs, Name()};
            }
            lua_pop(L, 1);
        }
        return out;
    }
    static void Push(lua_State* L, const std::map<std::string, T>& m) {
        CheckStack(L, 2);
        lua_createtable(L, 0, static_cast<int>(m.size()));
        for (const auto& [key, value] : m) {
            Converter<T>::Push(L, value);
            lua_setfield(L, -2, key.c_str());
        }
    }
    static std::string Name() { return "table<string, " + Converter<T>::Name() + ">"; }
};

// ----- results --------------------------------------------------------------------------------

// Pushes a result value; returns how many values it left (tuples give several).
template <class R>
int PushResult(lua_State* L, R&& value) {
    using U = std::remove_cvref_t<R>;
    if constexpr (requires { std::tuple_size<U>::value; }) {
        CheckStack(L, static_cast<int>(std::tuple_size<U>::value));
        return std::apply(
            [L](auto&&... parts) {
                return (PushResult(L, std::forward<decltype(parts)>(parts)) + ... + 0);
            },
            std::forward<R>(value));
    } else if constexpr (BoundClass<U>) {
        static_assert(std::is_lvalue_reference_v<R>,
                      "bound objects are returned by pointer or reference");
        ObjectConverter<U>::Push(L, &value);
        return 1;
    } else {
        // Callers guarantee one free slot (C functions start with LUA_MINSTACK of them).
        Converter<U>::Push(L, value);
        return 1;
    }
}

} // namespace script
