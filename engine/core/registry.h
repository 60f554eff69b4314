#pragma once
// Dynamic type information for engine objects: one descriptor per type with its name, its base,
// a factory and its fields. Scene files and Instantiate read and write fields through it, the kind
// test (IsA) walks it, and scripts find types by name in it.
//
// Declaring a type (header, inside the class):      VANTROK_OBJECT(Spinner, engine::Behaviour)
// Registering it with its fields (one .cpp):         VANTROK_REGISTER_TYPE(Spinner) {
//                                                        type.Field("speed", &Spinner::speed)
//                                                            .Field("target", &Spinner::target);
//                                                    }
// A type registers itself the first time its StaticType() is asked for, and at start-up when the
// .cpp holding VANTROK_REGISTER_TYPE is linked in. A static library drops object files nobody
// references, so a type that is only ever created by name (from a scene file or a script) must be
// touched once by its layer's start-up code (Spinner::StaticType()).

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/core/handle.h"

namespace engine {

class Object;

enum class FieldKind {
    Bool,
    Int,
    Float,
    String,
    Vector2,
    Vector3,
    Vector4,
    Quaternion,
    Color, // glm::vec4 holding r, g, b, a
    Object,
    ObjectList,
    StringList,
    Vector4List, // rows of four numbers (a particle system's bursts)
};

std::string_view ToString(FieldKind kind);

// A field's value on its way between an object and a scene file or a copy. Vector4 and Color share
// glm::vec4; Object fields carry a handle, ObjectList fields a list of handles.
using FieldValue = std::variant<bool, int64_t, double, std::string, glm::vec2, glm::vec3, glm::vec4,
                                glm::quat, ObjectHandle, std::vector<ObjectHandle>,
                                std::vector<std::string>, std::vector<glm::vec4>>;

struct TypeInfo;

struct FieldInfo {
    std::string name;
    FieldKind kind = FieldKind::Int;
    const TypeInfo* refType = nullptr; // what an Object or ObjectList field may point at
    // The values an Int field's member holds; a value beyond them is refused, not cut.
    int64_t minInt = std::numeric_limits<int64_t>::min();
    int64_t maxInt = std::numeric_limits<int64_t>::max();
    std::function<FieldValue(const Object&)> get;
    // Throws std::bad_variant_access when the value does not hold the field's kind.
    std::function<void(Object&, const FieldValue&)> set;
};

// Bits of the per-frame hooks a behaviour type overrides; the loop only visits those.
enum HookBits : uint32_t {
    kHookFixedUpdate = 1u << 0,
    kHookUpdate = 1u << 1,
    kHookLateUpdate = 1u << 2,
};

struct TypeInfo {
    std::string name;
    const TypeInfo* base = nullptr;
    // Creates a default instance; empty for abstract types and types that need arguments.
    std::function<std::unique_ptr<Object>()> factory;
    std::vector<FieldInfo> fields; // this type's own, in declaration order
    uint32_t hooks = 0;

    // True for this type and every type derived from it.
    bool IsA(const TypeInfo& other) const {
        for (const TypeInfo* type = this; type != nullptr; type = type->base) {
            if (type == &other) {
                return true;
            }
        }
        return false;
    }
    // Searches this type, then its bases.
    const FieldInfo* FindField(std::string_view fieldName) const;
    // Every field, the base types' first.
    std::vector<const FieldInfo*> AllFields() const;
};

class TypeRegistry {
public:
    static TypeRegistry& Instance();
    // Takes ownership; a second type with a taken name is logged and not findable by name.
    const TypeInfo& Add(std::unique_ptr<TypeInfo> info);
    const TypeInfo* Find(std::string_view name) const;
    std::vector<const TypeInfo*> All() const;

private:
    std::deque<std::unique_ptr<TypeInfo>> m_types;
    std::map<std::string, const TypeInfo*, std::less<>> m_byName;
};

// How a C++ member type maps to a field kind. Specialize for new value types.
template <typename M, typename = void>
struct FieldTraits;

template <>
struct FieldTraits<bool> {
    static constexpr FieldKind kKind = FieldKind::Bool;
    static FieldValue Get(const bool& value) { return value; }
    static void Set(bool& member, const FieldValue& value) { member = std::get<bool>(value); }
};

template <typename M>
struct FieldTraits<
    M, std::enable_if_t<(std::is_integral_v<M> && !std::is_same_v<M, bool>) || std::is_enum_v<M>>> {
    static constexpr FieldKind kKind = FieldKind::Int;
    using Integer = typename std::conditional_t<std::is_enum_v<M>, std::underlying_type<M>,
                                                std::type_identity<M>>::type;
    static constexpr int64_t kMin = int64_t(std::numeric_limits<Integer>::min());
    // An unsigned 64-bit member holds more, but a field carries no more than int64_t does.
    static constexpr int64_t kMax = std::numeric_limits<Integer>::max() >
                                            uint64_t(std::numeric_limits<int64_t>::max())
                                        ? std::numeric_limits<int64_t>::max()
                                        : int64_t(std::numeric_limits<Integer>::max());
    static FieldValue Get(const M& value) { return static_cast<int64_t>(value); }
    static void Set(M& member, const FieldValue& value) {
        member = static_cast<M>(std::get<int64_t>(value));
    }
};

template <typename M>
struct FieldTraits<M, std::enable_if_t<std::is_floating_point_v<M>>> {
    static constexpr FieldKind kKind = FieldKind::Float;
    static FieldValue Get(const M& value) { return static_cast<double>(value); }
    static void Set(M& member, const FieldValue& value) {
        member = static_cast<M>(std::get<double>(value));
    }
};

template <typename M, FieldKind K>
struct PlainFieldTraits {
    static constexpr FieldKind kKind = K;
    static FieldValue Get(const M& value) { return value; }
    static void Set(M& member, const FieldValue& value) { member = std::get<M>(value); }
};

template <>
struct FieldTraits<std::string> : PlainFieldTraits<std::string, FieldKind::String> {};
template <>
struct FieldTraits<glm::vec2> : PlainFieldTraits<glm::vec2, FieldKind::Vector2> {};
template <>
struct FieldTraits<glm::vec3> : PlainFieldTraits<glm::vec3, FieldKind::Vector3> {};
template <>
struct FieldTraits<glm::vec4> : PlainFieldTraits<glm::vec4, FieldKind::Vector4> {};
template <>
struct FieldTraits<glm::quat> : PlainFieldTraits<glm::quat, FieldKind::Quaternion> {};
template <>
struct FieldTraits<std::vector<std::string>>
    : PlainFieldTraits<std::vector<std::string>, FieldKind::StringList> {};
template <>
struct FieldTraits<std::vector<glm::vec4>>
    : PlainFieldTraits<std::vector<glm::vec4>, FieldKind::Vector4List> {};

template <typename U>
struct FieldTraits<Ref<U>> {
    static constexpr FieldKind kKind = FieldKind::Object;
    static const TypeInfo* RefType() { return &U::StaticType(); }
    static FieldValue Get(const Ref<U>& value) { return value.Handle(); }
    static void Set(Ref<U>& member, const FieldValue& value) {
        member = Ref<U>::FromHandle(std::get<ObjectHandle>(value));
    }
};

template <typename U>
struct FieldTraits<std::vector<Ref<U>>> {
    static constexpr FieldKind kKind = FieldKind::ObjectList;
    static const TypeInfo* RefType() { return &U::StaticType(); }
    static FieldValue Get(const std::vector<Ref<U>>& value) {
        std::vector<ObjectHandle> handles;
        handles.reserve(value.size());
        for (const auto& ref : value) {
            handles.push_back(ref.Handle());
        }
        return handles;
    }
    static void Set(std::vector<Ref<U>>& member, const FieldValue& value) {
        const auto& handles = std::get<std::vector<ObjectHandle>>(value);
        member.clear();
        member.reserve(handles.size());
        for (ObjectHandle handle : handles) {
            member.push_back(Ref<U>::FromHandle(handle));
        }
    }
};

template <typename Traits>
const TypeInfo* RefTypeOf() {
    if constexpr (requires { Traits::RefType(); }) {
        return Traits::RefType();
    } else {
        return nullptr;
    }
}

// Describes a type's fields; handed to the body of VANTROK_REGISTER_TYPE as `type`.
template <typename T>
class TypeBuilder {
public:
    explicit TypeBuilder(TypeInfo& info) : m_info(info) {}

    // A data member. `kind` overrides the deduced kind where two share a C++ type (Color).
    template <typename M, typename C>
    TypeBuilder& Field(std::string name, M C::*member, std::optional<FieldKind> kind = {}) {
        static_assert(std::is_base_of_v<C, T>, "the member must belong to the type or a base");
        using Traits = FieldTraits<M>;
        FieldInfo field;
        field.name = std::move(name);
        field.kind = kind.value_or(Traits::kKind);
        field.refType = RefTypeOf<Traits>();
        SetRange<Traits>(field);
        field.get = [member](const Object& object) {
            return Traits::Get(static_cast<const T&>(object).*member);
        };
        field.set = [member](Object& object, const FieldValue& value) {
            Traits::Set(static_cast<T&>(object).*member, value);
        };
        m_info.fields.push_back(std::move(field));
        return *this;
    }

    // A getter/setter pair, e.g. Property("enabled", &Behaviour::IsEnabled,
    // &Behaviour::SetEnabled).
    template <typename G, typename S>
    TypeBuilder& Property(std::string name, G getter, S setter,
                          std::optional<FieldKind> kind = {}) {
        using M = std::remove_cvref_t<std::invoke_result_t<G, const T&>>;
        using Traits = FieldTraits<M>;
        FieldInfo field;
        field.name = std::move(name);
        field.kind = kind.value_or(Traits::kKind);
        field.refType = RefTypeOf<Traits>();
        SetRange<Traits>(field);
        field.get = [getter](const Object& object) {
            return Traits::Get(std::invoke(getter, static_cast<const T&>(object)));
        };
        field.set = [setter](Object& object, const FieldValue& value) {
            M converted{};
            Traits::Set(converted, value);
            std::invoke(setter, static_cast<T&>(object), std::move(converted));
        };
        m_info.fields.push_back(std::move(field));
        return *this;
    }

    template <typename Traits>
    static void SetRange(FieldInfo& field) {
        if constexpr (requires { Traits::kMin; }) {
            field.minInt = Traits::kMin;
            field.maxInt = Traits::kMax;
        }
    }

    // Types without a default state of their own keep no factory: nothing creates them by name.
    TypeBuilder& NoFactory() {
        m_info.factory = nullptr;
        return *this;
    }

    TypeInfo& Info() { return m_info; }

private:
    TypeInfo& m_info;
};

template <typename T>
const TypeInfo& DefineType(std::string_view name, void (*describe)(TypeBuilder<T>&)) {
    auto info = std::make_unique<TypeInfo>();
    info->name = std::string(name);
    info->base = &T::Super::StaticType();
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
        info->factory = [] { return std::unique_ptr<Object>(new T()); };
    }
    if constexpr (requires { T::template DetectHooks<T>(); }) {
        info->hooks = T::template DetectHooks<T>();
    }
    TypeBuilder<T> builder(*info);
    if (describe != nullptr) {
        describe(builder);
    }
    return TypeRegistry::Instance().Add(std::move(info));
}

} // namespace engine

// Inside a class derived from engine::Object: its type descriptor and the kind test's hook. Leaves
// the class at `public:`.
#define VANTROK_OBJECT(Class, Base)                                                                \
public:                                                                                            \
    using Super = Base;                                                                            \
    static const ::engine::TypeInfo& StaticType();                                                 \
    const ::engine::TypeInfo& GetType() const override {                                           \
        return StaticType();                                                                       \
    }

// In the namespace of the class, in one .cpp: registers the type under `Name`; the braces that
// follow describe its fields through `type` (an engine::TypeBuilder<Class>&).
#define VANTROK_REGISTER_TYPE_NAMED(Class, Name)                                                   \
    static void VantrokDescribe_##Class(::engine::TypeBuilder<Class>& type);                       \
    const ::engine::TypeInfo& Class::StaticType() {                                                \
        static const ::engine::TypeInfo& info =                                                    \
            ::engine::DefineType<Class>(Name, &VantrokDescribe_##Class);                           \
        return info;                                                                               \
    }                                                                                              \
    [[maybe_unused]] static const bool kVantrokRegistered_##Class = (Class::StaticType(), true);   \
    static void VantrokDescribe_##Class([[maybe_unused]] ::engine::TypeBuilder<Class>& type)

#define VANTROK_REGISTER_TYPE(Class) VANTROK_REGISTER_TYPE_NAMED(Class, #Class)
