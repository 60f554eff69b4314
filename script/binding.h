#pragma once
// The binding layer: C++ classes, static classes and enumerations exported to scripts by member
// name.
//
//   script::Bindings::Global().Class<XTween>("XTween")
//       .Constructor([](std::optional<Tween*> t) { ... })
//       .Field("tween", &XTween::tween)
//       .Method("SetEase", &XTween::SetEase)
//       .Method("Kill", [](XTween& self, std::optional<bool> complete) { ... });
//
// A dotted name ("Cstolua.IAPManager") places the class table in nested tables. Registering the
// same member name again adds an overload: a call picks the first overload whose argument count
// fits (trailing std::optional parameters may be left out) and whose arguments pass the kind
// tests, integer parameters taking only whole numbers in a first round (so that 1.5 finds a
// float form registered after an integer one) and any number in a second, where a fraction then
// fails naming the integer parameter: no integer parameter cuts a fraction. Members of a base
// class (Base<B>()) reach derived classes; `Class.IsInstance(v)` is the kind test. Bound classes
// use single inheritance: a derived object and its base share an address. Instance methods take
// `self` as their first Lua argument (`obj:Method(...)`).

#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "script/delegate.h"
#include "script/lua_ref.h"

namespace script {

// One callable form of a member.
class Overload {
public:
    virtual ~Overload() = default;
    // Lua arguments taken, self included.
    int minArgs = 0;
    int maxArgs = 0;
    // Kind test of the arguments at 1..n (n within minArgs..maxArgs). Exact: an integer
    // parameter takes only whole numbers, so that a fraction finds a float form first.
    virtual bool Matches(lua_State* L, int n, bool exact) const = 0;
    // Converts, calls and pushes the results; returns their count. Throws on bad arguments.
    virtual int Call(lua_State* L) const = 0;
    // Script-side parameter and result types, for the API dump.
    virtual std::vector<std::string> ParameterTypes() const = 0;
    virtual std::vector<std::string> ResultTypes() const = 0;
    // The parameters' names as scripts see them (self not included), for the API dump and
    // editors; empty when the binding gave none.
    std::vector<std::string> parameterNames;
};

// The names of a binding's parameters, self not included: `.Method("Load", &R::Load, {"name"})`.
using ParameterNames = std::initializer_list<std::string_view>;

enum class MemberKind { Method, Constructor, Property, Event };

struct MemberInfo {
    const ClassInfo* owner = nullptr;
    std::string name;
    MemberKind kind = MemberKind::Method;
    bool isStatic = false;
    std::vector<std::unique_ptr<Overload>> overloads; // methods and constructors
    std::unique_ptr<Overload> getter;                 // properties and events: (self) -> value
    std::unique_ptr<Overload> setter;                 // (self, value); null when read-only
    std::string valueType;                            // properties, for the dump
};

struct ClassInfo {
    std::string fullName; // "Cstolua.IAPManager"
    std::string name;     // "IAPManager"
    std::type_index type = typeid(void);
    std::type_index baseType = typeid(void);
    const ClassInfo* base = nullptr; // resolved when a state is opened
    bool isStatic = false;           // no instances
    bool isEnum = false;
    std::vector<std::pair<std::string, double>> enumValues;
    std::vector<std::unique_ptr<MemberInfo>> members; // in registration order

    MemberInfo* FindMember(std::string_view member, bool isStaticMember) const;
    bool DerivesFrom(const ClassInfo* other) const { return script::DerivesFrom(this, other); }
};

namespace detail {

template <class T>
struct DropFirst;
template <class X, class... A>
struct DropFirst<std::tuple<X, A...>> {
    using type = std::tuple<A...>;
};

// Lambdas and function objects: the call operator without its class.
template <class F>
struct Signature {
    using CallOperator = Signature<decltype(&F::operator())>;
    using Result = typename CallOperator::Result;
    using Params = typename DropFirst<typename CallOperator::Params>::type;
};
template <class R, class... A>
struct Signature<R (*)(A...)> {
    using Result = R;
    using Params = std::tuple<A...>;
};
template <class R, class... A>
struct Signature<R (*)(A...) noexcept> : Signature<R (*)(A...)> {};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...)> {
    using Result = R;
    using Params = std::tuple<C&, A...>;
};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) const> {
    using Result = R;
    using Params = std::tuple<const C&, A...>;
};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) noexcept> : Signature<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) const noexcept> : Signature<R (C::*)(A...) const> {};

// Integer parameters (also optional ones and enumerations) take only whole numbers.
template <class U>
inline constexpr bool
    IsIntegerParameter = (std::is_integral_v<U> && !std::is_same_v<U, bool>) || std::is_enum_v<U>;
template <class U>
inline constexpr bool IsIntegerParameter<std::optional<U>> = IsIntegerParameter<U>;

// A parameter of type P read from the stack.
template <class P>
struct Arg {
    using U = std::remove_cvref_t<P>;
    static constexpr bool kObjectRef = std::is_lvalue_reference_v<P> && BoundClass<U>;
    using Holder = std::conditional_t<kObjectRef, U*, U>;

    static bool Is(lua_State* L, int idx, bool exact = false) {
        if constexpr (kObjectRef) {
            void* p = nullptr;
            return ReadObject(L, idx, RequireClass<U>(), &p) == ObjectRead::Live;
        } else {
            if constexpr (IsIntegerParameter<U>) {
                if (exact && lua_type(L, idx) == LUA_TNUMBER) {
                    lua_Number v = lua_tonumber(L, idx);
                    if (v != std::trunc(v)) {
                        return false;
                    }
                }
            }
            return Converter<U>::Is(L, idx);
        }
    }
    static Holder Get(lua_State* L, int idx) {
        if constexpr (kObjectRef) {
            U* p = ObjectConverter<U>::Get(L, idx);
            if (p == nullptr) {
                throw BadArgument{idx, ObjectName<U>()};
            }
            return p;
        } else {
            return Converter<U>::Get(L, idx);
        }
    }
    static decltype(auto) Pass(Holder& h) {
        if constexpr (kObjectRef) {
            return static_cast<P>(*h);
        } else if constexpr (std::is_lvalue_reference_v<P>) {
            return static_cast<P>(h);
        } else {
            return std::move(h);
        }
    }
    static std::string Name() {
        if constexpr (kObjectRef) {
            return ObjectName<U>();
        } else {
            return Converter<U>::Name();
        }
    }
};

template <class Tuple>
struct TrailingOptional;
template <>
struct TrailingOptional<std::tuple<>> {
    static constexpr int value = 0;
    static constexpr bool allOptional = true;
};
template <class First, class... Rest>
struct TrailingOptional<std::tuple<First, Rest...>> {
    using Tail = TrailingOptional<std::tuple<Rest...>>;
    static constexpr bool isOpt = IsOptional<std::remove_cvref_t<First>>::value;
    static constexpr bool allOptional = Tail::allOptional && isOpt;
    static constexpr int value = Tail::value + (allOptional ? 1 : 0);
};

template <class R>
std::vector<std::string> ResultNames() {
    using U = std::remove_cvref_t<R>;
    if constexpr (std::is_void_v<R>) {
        return {};
    } else if constexpr (requires { std::tuple_size<U>::value; }) {
        return std::apply(
            [](auto... parts) {
                return std::vector<std::string>{ResultNames<decltype(parts)>()[0]...};
            },
            U{});
    } else if constexpr (BoundClass<U>) {
        return {ObjectName<U>()};
    } else {
        return {Converter<U>::Name()};
    }
}

template <class F, class R, class Params>
class FunctionOverload;

template <class F, class R, class... P>
class FunctionOverload<F, R, std::tuple<P...>> final : public Overload {
public:
    explicit FunctionOverload(F fn) : m_fn(std::move(fn)) {
        maxArgs = static_cast<int>(sizeof...(P));
        minArgs = maxArgs - TrailingOptional<std::tuple<P...>>::value;
    }
    bool Matches(lua_State* L, int n, bool exact) const override {
        return MatchImpl(L, n, exact, std::index_sequence_for<P...>{});
    }
    int Call(lua_State* L) const override { return CallImpl(L, std::index_sequence_for<P...>{}); }
    std::vector<std::string> ParameterTypes() const override { return {Arg<P>::Name()...}; }
    std::vector<std::string> ResultTypes() const override { return ResultNames<R>(); }

private:
    template <size_t... I>
    bool MatchImpl([[maybe_unused]] lua_State* L, [[maybe_unused]] int n,
                   [[maybe_unused]] bool exact, std::index_sequence<I...>) const {
        return ((static_cast<int>(I) >= n || Arg<P>::Is(L, static_cast<int>(I) + 1, exact)) && ...);
    }
    template <size_t... I>
    int CallImpl([[maybe_unused]] lua_State* L, std::index_sequence<I...>) const {
        // Braced initialisation converts left to right, so the first bad argument is reported.
        std::tuple<typename Arg<P>::Holder...> args{Arg<P>::Get(L, static_cast<int>(I) + 1)...};
        if constexpr (std::is_void_v<R>) {
            std::invoke(m_fn, Arg<P>::Pass(std::get<I>(args))...);
            return 0;
        } else {
            return script::PushResult<R>(L, std::invoke(m_fn, Arg<P>::Pass(std::get<I>(args))...));
        }
    }

    F m_fn;
};

} // namespace detail

// Creates the overload for any callable: function pointer, member function pointer or lambda.
template <class F>
std::unique_ptr<Overload> MakeOverload(F fn) {
    using Sig = detail::Signature<std::decay_t<F>>;
    return std::make_unique<
        detail::FunctionOverload<std::decay_t<F>, typename Sig::Result, typename Sig::Params>>(
        std::move(fn));
}

class Bindings;

// Stands for the instance type of a static class.
struct StaticClassTag {};

template <class T>
class ClassBuilder {
public:
    ClassBuilder(Bindings& bindings, ClassInfo& info) : m_bindings(bindings), m_info(info) {}

    template <class B>
    ClassBuilder& Base() {
        static_assert(std::is_base_of_v<B, T>, "Base<B>() needs a base class of T");
        m_info.baseType = typeid(B);
        return *this;
    }

    // Instance method (member function pointer, or a callable whose first parameter is T&), with
    // its parameters' names for editors (one per script parameter, checked here).
    template <class F>
    ClassBuilder& Method(std::string_view name, F fn, ParameterNames names = {}) {
        AddOverload(Add(name, MemberKind::Method, false), MakeOverload(std::move(fn)), names);
        return *this;
    }
    template <class F>
    ClassBuilder& StaticMethod(std::string_view name, F fn, ParameterNames names = {}) {
        AddOverload(Add(name, MemberKind::Method, true), MakeOverload(std::move(fn)), names);
        return *this;
    }
    // `Class.New(...)`: a callable returning the new object (a std::shared_ptr<T> gives
    // scripts ownership). Constructor<A...>() makes a shared T from A....
    template <class F>
    ClassBuilder& Constructor(F fn, ParameterNames names = {}) {
        AddOverload(Add("New", MemberKind::Constructor, true), MakeOverload(std::move(fn)), names);
        return *this;
    }
    template <class... A>
    ClassBuilder& Constructor(ParameterNames names = {}) {
        return Constructor([](A... args) { return std::make_shared<T>(std::move(args)...); },
                           names);
    }

    // Data member, read-write.
    template <class V>
    ClassBuilder& Field(std::string_view name, V T::*field) {
        MemberInfo& m = Add(name, MemberKind::Property, false);
        m.getter = MakeOverload([field](T& self) -> const V& { return self.*field; });
        m.setter = MakeOverload([field](T& self, V value) { self.*field = std::move(value); });
        m.valueType = detail::Arg<V>::Name();
        return *this;
    }
    template <class V>
    ClassBuilder& ReadOnlyField(std::string_view name, V T::*field) {
        MemberInfo& m = Add(name, MemberKind::Property, false);
        m.getter = MakeOverload([field](T& self) -> const V& { return self.*field; });
        m.valueType = detail::Arg<V>::Name();
        return *this;
    }
    // Property from a getter (T& -> V or a const member function) and an optional setter
    // (T&, V).
    template <class G>
    ClassBuilder& Property(std::string_view name, G getter) {
        MemberInfo& m = Add(name, MemberKind::Property, false);
        m.getter = MakeOverload(std::move(getter));
        m.valueType = m.getter->ResultTypes().empty() ? "nil" : m.getter->ResultTypes()[0];
        return *this;
    }
    template <class G, class S>
    ClassBuilder& Property(std::string_view name, G getter, S setter) {
        Property(name, std::move(getter));
        m_info.members.back()->setter = MakeOverload(std::move(setter));
        return *this;
    }
    template <class G>
    ClassBuilder& StaticProperty(std::string_view name, G getter) {
        MemberInfo& m = Add(name, MemberKind::Property, true);
        m.getter = MakeOverload(std::move(getter));
        m.valueType = m.getter->ResultTypes().empty() ? "nil" : m.getter->ResultTypes()[0];
        return *this;
    }
    template <class G, class S>
    ClassBuilder& StaticProperty(std::string_view name, G getter, S setter) {
        StaticProperty(name, std::move(getter));
        m_info.members.back()->setter = MakeOverload(std::move(setter));
        return *this;
    }
    // A Delegate field: scripts write `obj.ev = obj.ev + f` and `obj.ev = obj.ev - f`.
    template <class... A>
    ClassBuilder& Event(std::string_view name, Delegate<A...> T::*field) {
        MemberInfo& m = Add(name, MemberKind::Event, false);
        // The getter is never called for events; the setter applies an add or a remove.
        m.setter = MakeOverload([field](T& self, bool add, const LuaFunction& fn) {
            if (add) {
                (self.*field).Add(fn);
            } else {
                (self.*field).Remove(fn);
            }
        });
        m.valueType = "event";
        return *this;
    }

private:
    MemberInfo& Add(std::string_view name, MemberKind kind, bool isStatic);
    void AddOverload(MemberInfo& member, std::unique_ptr<Overload> overload, ParameterNames names) {
        size_t count = static_cast<size_t>(overload->maxArgs) - (member.isStatic ? 0 : 1);
        if (names.size() != 0 && names.size() != count) {
            throw std::logic_error(m_info.fullName + "." + member.name + ": " +
                                   std::to_string(names.size()) + " parameter names for " +
                                   std::to_string(count) + " parameters");
        }
        for (std::string_view n : names) {
            if (IsLuaKeyword(n)) {
                throw std::logic_error(m_info.fullName + "." + member.name + ": '" +
                                       std::string(n) + "' cannot name a Lua parameter");
            }
            overload->parameterNames.emplace_back(n);
        }
        member.overloads.push_back(std::move(overload));
    }

    Bindings& m_bindings;
    ClassInfo& m_info;
};

// Every exported class. Bindings::Global() collects the process's bindings; each opened state
// installs a Bindings set once.
class Bindings {
public:
    static Bindings& Global();

    Bindings();
    // A class's slot is one per process: a set that goes hands its slots to another live set
    // binding the same type, so none is left pointing into freed classes.
    ~Bindings();
    Bindings(const Bindings&) = delete;
    Bindings& operator=(const Bindings&) = delete;

    // True the first time `what` is asked for in this set: for binders that may run twice.
    bool FirstTime(std::string_view what) { return m_done.emplace(what).second; }

    // A class with instances; name may be dotted ("Cstolua.EventTriggerListener").
    template <class T>
    ClassBuilder<T> Class(std::string_view name) {
        ClassInfo& info = AddClass(name, typeid(T), false);
        ClassSlot<T>::info = &info;
        m_slots.emplace_back(&ClassSlot<T>::info, &info);
        return ClassBuilder<T>(*this, info);
    }
    // A static class: a table of static members, no instances.
    ClassBuilder<StaticClassTag> StaticClass(std::string_view name) {
        ClassInfo& info = AddClass(name, typeid(void), true);
        return ClassBuilder<StaticClassTag>(*this, info);
    }
    // An enumeration: a table of named numbers.
    template <class E>
    void Enum(std::string_view name, std::initializer_list<std::pair<const char*, E>> values) {
        ClassInfo& info = AddClass(name, typeid(E), true);
        info.isEnum = true;
        for (const auto& [key, value] : values) {
            info.enumValues.emplace_back(key, static_cast<double>(value));
        }
    }

    // A function that scripts define and the host calls, for the API dump: a global by dotted
    // name ("Update", "Network.Start"), or one of a module that the host requires
    // (module "net.NetWork", name "dispatch"). Parameters as (name, annotation type).
    struct ScriptCallback {
        std::string module; // empty for a global
        std::string name;
        std::vector<std::pair<std::string, std::string>> parameters;
        std::string doc;
    };
    void HostCalls(std::string_view dottedName,
                   std::vector<std::pair<std::string, std::string>> parameters,
                   std::string_view doc) {
        AddCallback({"", std::string(dottedName), std::move(parameters), std::string(doc)});
    }
    void HostCallsModule(std::string_view module, std::string_view name,
                         std::vector<std::pair<std::string, std::string>> parameters,
                         std::string_view doc) {
        AddCallback(
            {std::string(module), std::string(name), std::move(parameters), std::string(doc)});
    }
    const std::vector<ScriptCallback>& Callbacks() const { return m_callbacks; }

    // Lua run in every state once the classes are installed, with `pointers` as its arguments
    // (light userdata). For the few members a trace should compile: Lua in front of a bound
    // member that calls a plain C function through LuaJIT's FFI, which the JIT calls directly,
    // and leaves the rest (other kinds, errors) to the bound member.
    struct Chunk {
        std::string name;
        std::string source;
        std::vector<void*> pointers;
    };
    void AddChunk(std::string name, std::string source, std::vector<void*> pointers = {}) {
        m_chunks.push_back({std::move(name), std::move(source), std::move(pointers)});
    }
    const std::vector<Chunk>& Chunks() const { return m_chunks; }

    const std::vector<std::unique_ptr<ClassInfo>>& Classes() const { return m_classes; }
    const ClassInfo* Find(std::type_index type) const;
    const ClassInfo* Find(std::string_view fullName) const;
    // Resolves base classes; called before a state installs the set.
    void Resolve();

private:
    ClassInfo& AddClass(std::string_view name, std::type_index type, bool isStatic);
    void AddCallback(ScriptCallback callback) {
        for (const ScriptCallback& c : m_callbacks) {
            if (c.module == callback.module && c.name == callback.name) {
                return;
            }
        }
        m_callbacks.push_back(std::move(callback));
    }

    std::vector<std::unique_ptr<ClassInfo>> m_classes;
    std::vector<ScriptCallback> m_callbacks;
    std::unordered_map<std::type_index, ClassInfo*> m_byType;
    std::vector<std::pair<const ClassInfo**, const ClassInfo*>> m_slots; // (slot, class set)
    std::set<std::string, std::less<>> m_done;
    std::vector<Chunk> m_chunks;
};

template <class T>
MemberInfo& ClassBuilder<T>::Add(std::string_view name, MemberKind kind, bool isStatic) {
    if (MemberInfo* existing = m_info.FindMember(name, isStatic)) {
        if (existing->kind == kind &&
            (kind == MemberKind::Method || kind == MemberKind::Constructor)) {
            return *existing;
        }
    }
    auto member = std::make_unique<MemberInfo>();
    member->owner = &m_info;
    member->name = std::string(name);
    member->kind = kind;
    member->isStatic = isStatic;
    m_info.members.push_back(std::move(member));
    return *m_info.members.back();
}

// Installs the classes into L's globals (nested tables for dotted names).
void InstallBindings(lua_State* L, Bindings& bindings);

} // namespace script
