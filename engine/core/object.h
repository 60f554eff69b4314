#pragma once
// The root of every engine object: an instance id, a name, a type descriptor, and a slot in the
// process-wide object table that weak references (Ref<T>) resolve through.

#include <cstdint>
#include <string>

#include "engine/core/handle.h"
#include "engine/core/registry.h"

namespace engine {

class Object {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    static const TypeInfo& StaticType();
    virtual const TypeInfo& GetType() const { return StaticType(); }

    // Unique for the life of the process; never 0.
    int32_t GetInstanceID() const { return m_instanceId; }
    ObjectHandle Handle() const { return m_handle; }

    const std::string& GetName() const { return m_name; }
    // A component shares its GameObject's name: naming either names both.
    void SetName(std::string name);

    // The kind test: true for T and anything derived from it.
    template <typename T>
    bool IsA() const {
        return GetType().IsA(T::StaticType());
    }
    bool IsA(const TypeInfo& type) const { return GetType().IsA(type); }

    // Marks the object for destruction at the end of the frame (after `delay` seconds of scaled
    // time when given). GameObjects and components leave their owners; other objects ask their
    // owner through OnDestroyRequested.
    static void Destroy(Object* object, float delay = 0.0f);
    // Destroys at once. For the few places that cannot wait for the end of the frame.
    static void DestroyImmediate(Object* object);

protected:
    // Called by Destroy/DestroyImmediate for objects that are neither GameObjects nor components.
    // The default refuses with a log line: only owners free their objects.
    virtual void OnDestroyRequested();

private:
    friend class Engine;
    std::string m_name;
    ObjectHandle m_handle;
    int32_t m_instanceId = 0;
};

// The typed view of an object, or nullptr when it is something else.
template <typename T>
T* Cast(Object* object) {
    return object != nullptr && object->IsA<T>() ? static_cast<T*>(object) : nullptr;
}

template <typename T>
const T* Cast(const Object* object) {
    return object != nullptr && object->IsA<T>() ? static_cast<const T*>(object) : nullptr;
}

} // namespace engine
