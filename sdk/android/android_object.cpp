/*
 * Carries calls and field reads by name between the host and the local objects. A caller finds a
 * class in the process-wide table, reads a field or calls a method on it, and unpacks the returned
 * value with one of the typed reads. A missing name, a wrong argument count or a wrong type ends
 * in an AndroidCallError. The class table is guarded by a mutex; the method and field maps of an
 * object are not.
 */
#include "sdk/android/android_object.h"

#include <mutex>

#include <fmt/format.h>

namespace sdk {

std::string_view AndroidValue::TypeName() const {
    // The case numbers are positions in AndroidValue::Storage, so reordering or inserting an
    // alternative there means changing this switch too.
    switch (m_value.index()) {
    case 0:
        return "null";
    case 1:
        return "boolean";
    case 2:
        return "int";
    case 3:
        return "double";
    case 4:
        return "String";
    default:
        return "Object";
    }
}

namespace {

[[noreturn]] void WrongType(std::string_view what, std::string_view expected,
                            const AndroidValue& value) {
    throw AndroidCallError(
        fmt::format("Failed to read {}: expected {}, got {}.", what, expected, value.TypeName()));
}

} // namespace

bool AndroidValue::AsBool(std::string_view what) const {
    if (auto* value = std::get_if<bool>(&m_value)) {
        return *value;
    }
    WrongType(what, "boolean", *this);
}

// Reads convert nothing: a value stored as the double 3.0 is refused here, and so is a boolean.
int64_t AndroidValue::AsInt(std::string_view what) const {
    if (auto* value = std::get_if<int64_t>(&m_value)) {
        return *value;
    }
    WrongType(what, "int", *this);
}

const std::string& AndroidValue::AsString(std::string_view what) const {
    if (auto* value = std::get_if<std::string>(&m_value)) {
        return *value;
    }
    WrongType(what, "String", *this);
}

const AndroidRef& AndroidValue::AsObject(std::string_view what) const {
    auto* value = std::get_if<AndroidRef>(&m_value);
    // An object value may hold an empty reference; it is refused as well, so callers can
    // dereference the result without a check.
    if (value && *value) {
        return *value;
    }
    WrongType(what, "Object", *this);
}

AndroidValue AndroidObject::Call(std::string_view method, const AndroidArgs& args) {
    auto found = m_methods.find(method);
    if (found == m_methods.end()) {
        throw AndroidCallError(
            fmt::format("Failed to call '{}' on '{}': no such method.", method, m_className));
    }
    // Keeps the object alive while its own method runs, whoever else lets go of it.
    auto self = weak_from_this().lock();
    // If no shared_ptr owns the object, self is empty and the method runs without that hold.
    return found->second(args);
}

AndroidValue AndroidObject::Get(std::string_view field) const {
    auto found = m_fields.find(field);
    if (found == m_fields.end()) {
        throw AndroidCallError(
            fmt::format("Failed to read '{}' of '{}': no such field.", field, m_className));
    }
    return found->second;
}

bool AndroidObject::HasMethod(std::string_view method) const {
    return m_methods.find(method) != m_methods.end();
}

void AndroidObject::DefineMethod(std::string name, Method method) {
    m_methods.insert_or_assign(std::move(name), std::move(method));
}

void AndroidObject::SetField(std::string name, AndroidValue value) {
    m_fields.insert_or_assign(std::move(name), std::move(value));
}

void AndroidObject::ExpectArgs(std::string_view method, const AndroidArgs& args,
                               size_t count) const {
    if (args.size() != count) {
        throw AndroidCallError(
            fmt::format("Failed to call '{}' on '{}': expected {} arguments, got {}.", method,
                        m_className, count, args.size()));
    }
}

namespace {

struct ClassRegistry {
    std::mutex mutex;
    // std::less<> allows lookups by string_view without building a string.
    std::map<std::string, AndroidRef, std::less<>> classes;
};

ClassRegistry& Registry() {
    static ClassRegistry registry;
    return registry;
}

} // namespace

void AndroidClasses::Register(AndroidRef classObject) {
    auto& registry = Registry();
    std::lock_guard lock(registry.mutex);
    // The name is copied out first because the next statement gives classObject away.
    auto name = classObject->ClassName();
    registry.classes.insert_or_assign(std::move(name), std::move(classObject));
}

void AndroidClasses::Unregister(std::string_view className) {
    auto& registry = Registry();
    std::lock_guard lock(registry.mutex);
    if (auto found = registry.classes.find(className); found != registry.classes.end()) {
        // This may release the last reference while the mutex is held, so a destructor run from
        // here must not call AndroidClasses.
        registry.classes.erase(found);
    }
}

AndroidRef AndroidClasses::Find(std::string_view className) {
    auto& registry = Registry();
    std::lock_guard lock(registry.mutex);
    auto found = registry.classes.find(className);
    if (found == registry.classes.end()) {
        throw AndroidCallError(fmt::format("Failed to find class '{}': not loaded.", className));
    }
    // The caller gets its own reference, which keeps the class usable even if it is unregistered
    // afterwards.
    return found->second;
}

} // namespace sdk
