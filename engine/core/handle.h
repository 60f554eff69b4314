#pragma once
// Weak references to engine objects. A handle is a slot index in the process-wide object table
// plus the slot's generation: once the object is gone the generation moves on, so every handle to
// it resolves to nullptr and never to a newer object that reuses the slot. Index 0 is null.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>

namespace engine {

class Object;

struct ObjectHandle {
    uint32_t index = 0;
    uint32_t generation = 0;

    bool IsNull() const { return index == 0; }
    // One 64-bit value for places that carry handles as plain numbers (scripts, hash keys).
    uint64_t Pack() const { return (uint64_t{generation} << 32) | index; }
    static ObjectHandle Unpack(uint64_t packed) {
        return {static_cast<uint32_t>(packed), static_cast<uint32_t>(packed >> 32)};
    }
    friend bool operator==(ObjectHandle, ObjectHandle) = default;
};

namespace detail {
// The process-wide object table as ResolveObject reads it; object.cpp keeps it current.
struct ObjectSlot {
    Object* object = nullptr;
    uint32_t generation = 1;
};
struct ObjectSlots {
    const ObjectSlot* slots = nullptr;
    uint32_t count = 0;
};
inline ObjectSlots g_objectSlots;
} // namespace detail

// The live object a handle names, or nullptr once that object has been destroyed. Main thread
// only. Inline: tweens resolve the objects they move every frame.
inline Object* ResolveObject(ObjectHandle handle) {
    const detail::ObjectSlots& table = detail::g_objectSlots;
    if (handle.index == 0 || handle.index >= table.count) {
        return nullptr;
    }
    const detail::ObjectSlot& slot = table.slots[handle.index];
    return slot.generation == handle.generation ? slot.object : nullptr;
}
ObjectHandle HandleOfObject(const Object* object);

// Called by every object's destructor, after its handle stopped resolving: lets a layer that
// mirrors objects elsewhere (script values, tweens) mark its mirror at once instead of asking on
// every use. Several hooks may listen, each added once, called in the order added; they must not
// throw, nor add or remove hooks. Main thread only.
using ObjectGoneHook = void (*)(const Object* object, ObjectHandle handle);
void AddObjectGoneHook(ObjectGoneHook hook);
void RemoveObjectGoneHook(ObjectGoneHook hook);

// A typed weak reference: what components, systems and scripts hold instead of raw pointers.
// Get() is nullptr after the object is destroyed (immediately, or at the end of the frame for a
// deferred Destroy).
template <typename T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* object) : m_handle(object ? HandleOfObject(object) : ObjectHandle{}) {}
    template <typename U>
    requires std::is_base_of_v<T, U> Ref(const Ref<U>& other) : m_handle(other.Handle()) {}

    // A handle that names something other than a T gives a null reference.
    static Ref FromHandle(ObjectHandle handle) {
        Ref ref;
        if (dynamic_cast<T*>(ResolveObject(handle)) != nullptr) {
            ref.m_handle = handle;
        }
        return ref;
    }

    T* Get() const { return static_cast<T*>(ResolveObject(m_handle)); }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    ObjectHandle Handle() const { return m_handle; }
    void Reset() { m_handle = {}; }

    template <typename U>
    friend bool operator==(const Ref& a, const Ref<U>& b) {
        return a.Handle() == b.Handle();
    }
    friend bool operator==(const Ref& a, std::nullptr_t) { return a.Get() == nullptr; }

private:
    ObjectHandle m_handle;
};

} // namespace engine

template <>
struct std::hash<engine::ObjectHandle> {
    size_t operator()(engine::ObjectHandle handle) const noexcept {
        return std::hash<uint64_t>{}(handle.Pack());
    }
};

template <typename T>
struct std::hash<engine::Ref<T>> {
    size_t operator()(const engine::Ref<T>& ref) const noexcept {
        return std::hash<engine::ObjectHandle>{}(ref.Handle());
    }
};
