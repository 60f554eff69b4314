#pragma once
// The Android layer as the host sees it: classes and objects whose methods and fields are reached
// by name, with loosely typed arguments and results. On a device these calls cross into the
// Java side; here the objects are local stand-ins that register their methods by name. A method
// or field that does not exist, or a call with the wrong arguments, throws AndroidCallError at the
// caller, as the device's bridge would.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace sdk {

class AndroidObject;
using AndroidRef = std::shared_ptr<AndroidObject>;

class AndroidCallError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// null, boolean, integer (any width), floating point, string or object.
class AndroidValue {
public:
    using Storage = std::variant<std::monostate, bool, int64_t, double, std::string, AndroidRef>;

    AndroidValue() = default;
    AndroidValue(bool value) : m_value(value) {}
    AndroidValue(int value) : m_value(int64_t{value}) {}
    AndroidValue(int64_t value) : m_value(value) {}
    AndroidValue(double value) : m_value(value) {}
    AndroidValue(const char* value) : m_value(std::string(value)) {}
    AndroidValue(std::string value) : m_value(std::move(value)) {}
    AndroidValue(std::string_view value) : m_value(std::string(value)) {}
    AndroidValue(AndroidRef value) : m_value(std::move(value)) {}

    bool IsNull() const { return std::holds_alternative<std::monostate>(m_value); }
    const Storage& Raw() const { return m_value; }
    // "null", "boolean", "int", "double", "String" or "Object", for error texts.
    std::string_view TypeName() const;

    // The value as that type; AndroidCallError naming `what` when it holds another type.
    bool AsBool(std::string_view what) const;
    int64_t AsInt(std::string_view what) const;
    const std::string& AsString(std::string_view what) const;
    const AndroidRef& AsObject(std::string_view what) const;

private:
    Storage m_value;
};

using AndroidArgs = std::vector<AndroidValue>;

// An object of the Android layer. A class is an object too: its methods are the static ones.
class AndroidObject : public std::enable_shared_from_this<AndroidObject> {
public:
    using Method = std::function<AndroidValue(const AndroidArgs&)>;

    explicit AndroidObject(std::string className) : m_className(std::move(className)) {}
    virtual ~AndroidObject() = default;
    AndroidObject(const AndroidObject&) = delete;
    AndroidObject& operator=(const AndroidObject&) = delete;

    const std::string& ClassName() const { return m_className; }

    // Calls the method by name; AndroidCallError when there is none or it rejects the arguments.
    AndroidValue Call(std::string_view method, const AndroidArgs& args = {});
    AndroidValue Get(std::string_view field) const;
    bool HasMethod(std::string_view method) const;

    void DefineMethod(std::string name, Method method);
    void SetField(std::string name, AndroidValue value);

    // Checks the argument count for a method's own use; throws with the method named.
    void ExpectArgs(std::string_view method, const AndroidArgs& args, size_t count) const;

private:
    std::string m_className;
    std::map<std::string, Method, std::less<>> m_methods;
    std::map<std::string, AndroidValue, std::less<>> m_fields;
};

// The classes the Android layer offers, by fully qualified name. Process-wide, as a VM's are.
class AndroidClasses {
public:
    static void Register(AndroidRef classObject);
    static void Unregister(std::string_view className);
    // AndroidCallError when no class of that name is loaded.
    static AndroidRef Find(std::string_view className);
};

// The engine's player class: its static field "currentActivity" holds the running activity.
inline constexpr std::string_view kPlayerClassName = "com.vantrok.engine.VantrokPlayer";

} // namespace sdk
