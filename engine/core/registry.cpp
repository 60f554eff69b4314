/*
 * Stores the type descriptors and answers questions about them. TypeRegistry owns each TypeInfo
 * and indexes it by name, while a TypeInfo reaches inherited fields by following its base pointers
 * up to the root.
 */
#include "engine/core/registry.h"

#include "engine/log.h"

namespace engine {

std::string_view ToString(FieldKind kind) {
    switch (kind) {
    case FieldKind::Bool:
        return "bool";
    case FieldKind::Int:
        return "integer";
    case FieldKind::Float:
        return "number";
    case FieldKind::String:
        return "string";
    case FieldKind::Vector2:
        return "Vector2";
    case FieldKind::Vector3:
        return "Vector3";
    case FieldKind::Vector4:
        return "Vector4";
    case FieldKind::Quaternion:
        return "Quaternion";
    case FieldKind::Color:
        return "Color";
    case FieldKind::Object:
        return "object reference";
    case FieldKind::ObjectList:
        return "list of object references";
    case FieldKind::StringList:
        return "list of strings";
    case FieldKind::Vector4List:
        return "list of Vector4";
    }
    // Reached only by a value outside the enumerators, such as a number cast to FieldKind.
    return "unknown";
}

// The nearest type wins: a field hides one of the same name in a base.
const FieldInfo* TypeInfo::FindField(std::string_view fieldName) const {
    for (const TypeInfo* type = this; type != nullptr; type = type->base) {
        for (const FieldInfo& field : type->fields) {
            if (field.name == fieldName) {
                return &field;
            }
        }
    }
    return nullptr;
}

std::vector<const FieldInfo*> TypeInfo::AllFields() const {
    std::vector<const TypeInfo*> chain;
    for (const TypeInfo* type = this; type != nullptr; type = type->base) {
        chain.push_back(type);
    }
    std::vector<const FieldInfo*> all;
    // The chain was gathered from this type up to the root, so walking it backwards puts Object's
    // "name" first. A hidden base field is listed too.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        for (const FieldInfo& field : (*it)->fields) {
            all.push_back(&field);
        }
    }
    return all;
}

TypeRegistry& TypeRegistry::Instance() {
    // Built on first use, so types may register during static initialization in whatever order
    // their .cpp files run.
    static TypeRegistry registry;
    return registry;
}

const TypeInfo& TypeRegistry::Add(std::unique_ptr<TypeInfo> info) {
    const TypeInfo& added = *m_types.emplace_back(std::move(info));
    // On a clash the first type keeps the name; the second is still owned, returned and listed by
    // All.
    if (!m_byName.emplace(added.name, &added).second) {
        Log::Error("Failed to register type '{}': the name is taken.", added.name);
    }
    return added;
}

const TypeInfo* TypeRegistry::Find(std::string_view name) const {
    auto it = m_byName.find(name);
    return it == m_byName.end() ? nullptr : it->second;
}

std::vector<const TypeInfo*> TypeRegistry::All() const {
    std::vector<const TypeInfo*> all;
    all.reserve(m_types.size());
    for (const auto& type : m_types) {
        all.push_back(type.get());
    }
    return all;
}

} // namespace engine
