#pragma once
// Host-held handles of script values: LuaFunction (script function), LuaTable (script table) and
// LuaValue (any value, e.g. a result of CallFunction).
//
// A handle pins its value in the registry of its state. It is valid until Dispose or until the
// state closes; afterwards every use is safe: calls return false or nullopt, reads give nil, writes
// do nothing. Handles belong to the main thread. Script errors during a call throw LuaException.

#include <cassert>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/converters.h"

namespace script {

class LuaRef {
public:
    LuaRef() = default;
    // Pins the value at idx of L.
    LuaRef(lua_State* L, int idx);
    ~LuaRef() { Release(); }
    LuaRef(const LuaRef& other);
    LuaRef& operator=(const LuaRef& other);
    LuaRef(LuaRef&& other) noexcept;
    LuaRef& operator=(LuaRef&& other) noexcept;

    // True while the handle holds a value and its state is open.
    bool IsValid() const { return m_core != nullptr && m_core->IsOpen() && m_ref != LUA_NOREF; }
    explicit operator bool() const { return IsValid(); }
    void Dispose() { Release(); }
    // Pushes the value (nil when invalid) on L, a thread of the handle's state.
    void Push(lua_State* L) const {
        if (IsValid()) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, m_ref);
        } else {
            lua_pushnil(L);
        }
    }
    // The thread host code should use now; nullptr when invalid.
    lua_State* State() const { return IsValid() ? m_core->Current() : nullptr; }
    StateCore* Core() const { return m_core.get(); }
    // The value's registry reference, for code that uses the C API directly; LUA_NOREF when
    // invalid.
    int RegistryRef() const { return IsValid() ? m_ref : LUA_NOREF; }
    // Same referent (raw equality), both valid.
    bool RefersToSame(const LuaRef& other) const;

protected:
    void Release();

    std::shared_ptr<StateCore> m_core;
    int m_ref = LUA_NOREF;
};

class LuaFunction;
class LuaTable;

class LuaValue {
public:
    enum class Kind { Nil, Boolean, Number, String, Table, Function, Other };

    LuaValue() = default;
    static LuaValue FromStack(lua_State* L, int idx);

    Kind GetKind() const { return m_kind; }
    bool IsNil() const { return m_kind == Kind::Nil; }
    bool AsBoolean() const { return m_boolean; }
    double AsNumber() const { return m_number; }
    const std::string& AsString() const { return m_string; }
    LuaTable AsTable() const;
    LuaFunction AsFunction() const;
    // Converts like a bound parameter of type T would; nullopt when it does not fit.
    template <class T>
    std::optional<T> To() const;
    void Push(lua_State* L) const;

private:
    Kind m_kind = Kind::Nil;
    bool m_boolean = false;
    double m_number = 0.0;
    std::string m_string;
    LuaRef m_ref; // tables, functions and everything else
    std::shared_ptr<StateCore> m_core;
};

namespace detail {
// Pushes args, calls the function below them and returns the results; throws LuaException.
template <class... A>
void PushArgs([[maybe_unused]] lua_State* L, const A&... args) {
    (PushResult(L, args), ...);
}
struct PendingCall {
    StateCore* core = nullptr;
    int base = -1;              // the top before the call; -1 when not needed
    bool pushedHandler = false; // false when the main thread's base slot holds the handler
};

// Pushing these cannot throw, so Call needs no record of the stack top to undo a failed push.
template <class T>
inline constexpr bool kSimplePush =
    std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, std::string> ||
    std::is_same_v<T, std::string_view> || std::is_same_v<T, const char*> ||
    std::is_base_of_v<LuaRef, T> || std::is_same_v<T, LuaValue>;

int TracebackHandler(lua_State* L);

// Checks room for nargs, finds or pushes the traceback handler, pushes the function. At the
// host's top level (no script frame running: the state's depth is 0) the main thread keeps the
// handler in its base slot; anywhere else (inside a bound call, on a coroutine, in a finalizer)
// index 1 belongs to a running frame, so the handler is pushed.
inline PendingCall PushCall(lua_State* L, const LuaRef& fn, int nargs, int base) {
    if (nargs < 0 || !lua_checkstack(L, nargs + 3)) {
        ThrowStackOverflow();
    }
    StateCore* core = fn.Core();
    if (core->depth >= kMaxScriptDepth) {
        ThrowTooDeep();
    }
    PendingCall call{core, base, false};
    if (L != core->main || core->depth != 0) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, core->tracebackRef);
        call.pushedHandler = true;
    } else {
        assert(lua_tocfunction(L, 1) == TracebackHandler && "the main stack lost its handler");
    }
    fn.Push(L);
    return call;
}
// Runs the call; on a script error restores the stack and throws LuaException.
void CallPushed(lua_State* L, const PendingCall& call, int nargs, int nresults);
// Every result above the call, then the stack as it was.
std::vector<LuaValue> PopResults(lua_State* L, const PendingCall& call);
// The value on top of the stack, then the stack back at top, also when reading the value fails.
LuaValue TakeResult(lua_State* L, int top);
} // namespace detail

class LuaFunction : public LuaRef {
public:
    using LuaRef::LuaRef;

    // Calls the function; false without calling when the handle is invalid.
    template <class... A>
    bool Call(const A&... args) const {
        lua_State* L = State();
        if (L == nullptr) {
            return false;
        }
        // Only locals after the call: the scripts may destroy this handle's holder.
        HostCallScope scope(Core());
        constexpr int kCount = static_cast<int>(sizeof...(A));
        if constexpr ((detail::kSimplePush<A> && ...)) {
            detail::PendingCall call = detail::PushCall(L, *this, kCount, -1);
            detail::PushArgs(L, args...);
            detail::CallPushed(L, call, kCount, 0);
            if (call.pushedHandler) {
                lua_pop(L, 1);
            }
        } else {
            detail::PendingCall call = detail::PushCall(L, *this, kCount, lua_gettop(L));
            try {
                detail::PushArgs(L, args...);
            } catch (...) {
                lua_settop(L, call.base);
                throw;
            }
            detail::CallPushed(L, call, kCount, 0);
            lua_settop(L, call.base);
        }
        return true;
    }

    // Calls and converts the first result; nullopt when invalid or the result does not fit.
    template <class R, class... A>
    std::optional<R> Invoke(const A&... args) const {
        lua_State* L = State();
        if (L == nullptr) {
            return std::nullopt;
        }
        HostCallScope scope(Core());
        detail::PendingCall call =
            detail::PushCall(L, *this, static_cast<int>(sizeof...(A)), lua_gettop(L));
        try {
            detail::PushArgs(L, args...);
        } catch (...) {
            lua_settop(L, call.base);
            throw;
        }
        detail::CallPushed(L, call, static_cast<int>(sizeof...(A)), 1);
        std::optional<R> result;
        try {
            if (Converter<R>::Is(L, -1)) {
                result = Converter<R>::Get(L, -1);
            }
        } catch (const BadArgument&) {
        }
        lua_settop(L, call.base);
        return result;
    }

    template <class... A>
    std::vector<LuaValue> CallResults(const A&... args) const {
        lua_State* L = State();
        if (L == nullptr) {
            return {};
        }
        HostCallScope scope(Core());
        detail::PendingCall call =
            detail::PushCall(L, *this, static_cast<int>(sizeof...(A)), lua_gettop(L));
        try {
            detail::PushArgs(L, args...);
        } catch (...) {
            lua_settop(L, call.base);
            throw;
        }
        detail::CallPushed(L, call, static_cast<int>(sizeof...(A)), LUA_MULTRET);
        return detail::PopResults(L, call);
    }

    // Calls with a runtime-sized argument list.
    std::vector<LuaValue> CallWith(const std::vector<LuaValue>& args) const;
};

// A string key for lookups made every frame: interned in a state once and then pushed from the
// registry, which costs less than hashing the text again.
class LuaKey {
public:
    explicit LuaKey(std::string text) : m_text(std::move(text)) {}
    const std::string& Text() const { return m_text; }
    // Pushes the key on L, a thread of core's state.
    void Push(lua_State* L, StateCore* core) const {
        // The reference keeps its core alive, so no other state can share that address.
        if (m_ref.Core() == core && m_ref.RegistryRef() != LUA_NOREF) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, m_ref.RegistryRef());
            return;
        }
        lua_pushlstring(L, m_text.data(), m_text.size());
        m_ref = LuaRef(L, -1);
    }

private:
    std::string m_text;
    mutable LuaRef m_ref; // in the state it was last pushed on
};

class LuaTable : public LuaRef {
public:
    using LuaRef::LuaRef;

    // The field's value (a function, table, number, string or nil); nil when invalid.
    LuaValue Get(std::string_view key) const;
    // The field as a script function; an invalid handle when it is not one.
    LuaFunction GetFunction(std::string_view key) const;
    // The same, for lookups made every frame: reads the table and the tables its __index chain
    // leads to without a protected call, as indexing would; only an __index function (or a
    // value that is not a table) on the way takes the protected path of GetFunction.
    LuaFunction FindFunction(std::string_view key) const;
    LuaFunction FindFunction(const LuaKey& key) const;
    LuaTable GetTable(std::string_view key) const;
    template <class T>
    std::optional<T> GetAs(std::string_view key) const {
        return Get(key).template To<T>();
    }
    // Writes the field (raw, no metamethods would be surprising for a plain table: uses
    // lua_setfield so module tables with __newindex see it). Nothing when invalid. A
    // metamethod's error, here and in Get, throws LuaException.
    template <class T>
    void Set(std::string_view key, const T& value) const {
        lua_State* L = State();
        if (L == nullptr) {
            return;
        }
        HostCallScope scope(Core());
        int top = lua_gettop(L);
        CheckStack(L, 3);
        Push(L);
        try {
            PushResult(L, value);
        } catch (...) {
            lua_settop(L, top);
            throw;
        }
        lua_pushlstring(L, key.data(), key.size());
        lua_insert(L, -2);
        SetField(L, top);
    }

private:
    void SetField(lua_State* L, int top) const;
    template <class PushKey>
    LuaFunction Find(PushKey pushKey, std::string_view key) const;
};

template <>
struct Converter<LuaValue> {
    static bool Is(lua_State*, int) { return true; }
    static LuaValue Get(lua_State* L, int idx) { return LuaValue::FromStack(L, idx); }
    static void Push(lua_State* L, const LuaValue& v) { v.Push(L); }
    static std::string Name() { return "any"; }
};

template <>
struct Converter<LuaFunction> {
    static bool Is(lua_State* L, int idx) {
        return lua_isnoneornil(L, idx) || lua_isfunction(L, idx);
    }
    // nil gives an invalid handle.
    static LuaFunction Get(lua_State* L, int idx) {
        if (lua_isnoneornil(L, idx)) {
            return LuaFunction();
        }
        if (!lua_isfunction(L, idx)) {
            throw BadArgument{idx, "function"};
        }
        return LuaFunction(L, idx);
    }
    static void Push(lua_State* L, const LuaFunction& v) { v.Push(L); }
    static std::string Name() { return "function"; }
};

template <>
struct Converter<LuaTable> {
    static bool Is(lua_State* L, int idx) { return lua_isnoneornil(L, idx) || lua_istable(L, idx); }
    static LuaTable Get(lua_State* L, int idx) {
        if (lua_isnoneornil(L, idx)) {
            return LuaTable();
        }
        if (!lua_istable(L, idx)) {
            throw BadArgument{idx, "table"};
        }
        return LuaTable(L, idx);
    }
    static void Push(lua_State* L, const LuaTable& v) { v.Push(L); }
    static std::string Name() { return "table"; }
};

// A script function where the host expects a callback: calls it with the callback's arguments;
// script errors propagate to whoever invokes the callback.
template <class... A>
struct Converter<std::function<void(A...)>> {
    static bool Is(lua_State* L, int idx) { return Converter<LuaFunction>::Is(L, idx); }
    static std::function<void(A...)> Get(lua_State* L, int idx) {
        LuaFunction fn = Converter<LuaFunction>::Get(L, idx);
        if (!fn) {
            return nullptr;
        }
        return [fn = std::move(fn)](A... args) { fn.Call(args...); };
    }
    static std::string Name() { return "function"; }
};

template <class T>
std::optional<T> LuaValue::To() const {
    lua_State* L = m_core != nullptr && m_core->IsOpen() ? m_core->Current() : nullptr;
    if constexpr (std::is_same_v<T, std::string>) {
        if (m_kind == Kind::String) {
            return m_string;
        }
        return std::nullopt;
    } else if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool> && sizeof(T) < 8) {
        if (m_kind != Kind::Number) {
            return std::nullopt;
        }
        if constexpr (std::is_integral_v<T>) {
            // As the parameter converter: a fraction or a number out of range does not fit.
            double v = m_number;
            if (v != std::trunc(v) || !(v >= static_cast<double>(std::numeric_limits<T>::min()) &&
                                        v <= static_cast<double>(std::numeric_limits<T>::max()))) {
                return std::nullopt;
            }
        }
        return static_cast<T>(m_number);
    } else if constexpr (std::is_same_v<T, bool>) {
        if (m_kind == Kind::Boolean) {
            return m_boolean;
        }
        return std::nullopt;
    } else {
        if (L == nullptr) {
            return std::nullopt;
        }
        int top = lua_gettop(L);
        CheckStack(L, 1);
        Push(L);
        std::optional<T> out;
        try {
            if (Converter<T>::Is(L, -1)) {
                out = Converter<T>::Get(L, -1);
            }
        } catch (const BadArgument&) {
        }
        lua_settop(L, top);
        return out;
    }
}

} // namespace script
