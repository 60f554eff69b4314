/*
 * Gives each object a slot in a process-wide table when it is built and takes the slot back when
 * it dies, so that a handle of index and generation can tell a live object from a gone one. The
 * destructor also tells a small list of hooks which object and handle went away. Naming and
 * destruction start here too, but pass on to the GameObject or the engine where those are in
 * charge.
 */
#include "engine/core/object.h"

#include <algorithm>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/log.h"

namespace engine {
namespace {

// Slot 0 stays empty so that a zero handle is null. A freed slot's generation moves on before
// the slot is reused, so an old handle can never name the newer object.
using Slot = detail::ObjectSlot;

struct ObjectTable {
    // Starts with one slot, so the first object gets index 1.
    std::vector<Slot> slots{1};
    std::vector<uint32_t> free;
    int32_t nextInstanceId = 1;
};

ObjectTable& Table() {
    static ObjectTable table;
    return table;
}

// What ResolveObject reads, once the slots moved or grew.
void Publish(const ObjectTable& table) {
    detail::g_objectSlots = {table.slots.data(), static_cast<uint32_t>(table.slots.size())};
}

} // namespace

ObjectHandle HandleOfObject(const Object* object) {
    return object->Handle();
}

namespace {
// A fixed array: the destructor reads it without touching the heap, and a process has a few
// listening layers at most.
constexpr size_t kMaxGoneHooks = 8;
ObjectGoneHook g_goneHooks[kMaxGoneHooks] = {};
size_t g_goneHookCount = 0;
} // namespace

// A null hook or one already listed is ignored, so adding twice still means one call per object.
void AddObjectGoneHook(ObjectGoneHook hook) {
    if (hook == nullptr || std::find(g_goneHooks, g_goneHooks + g_goneHookCount, hook) !=
                               g_goneHooks + g_goneHookCount) {
        return;
    }
    if (g_goneHookCount == kMaxGoneHooks) {
        Log::Error("Failed to add an object gone hook: {} are listening already.", kMaxGoneHooks);
        return;
    }
    g_goneHooks[g_goneHookCount++] = hook;
}

void RemoveObjectGoneHook(ObjectGoneHook hook) {
    auto* end = g_goneHooks + g_goneHookCount;
    auto* it = std::find(g_goneHooks, end, hook);
    if (it != end) {
        // Closes the gap by shifting the later hooks down, which keeps the calling order.
        std::copy(it + 1, end, it);
        g_goneHooks[--g_goneHookCount] = nullptr;
    }
}

Object::Object() {
    ObjectTable& table = Table();
    uint32_t index;
    if (!table.free.empty()) {
        index = table.free.back();
        table.free.pop_back();
    } else {
        index = static_cast<uint32_t>(table.slots.size());
        table.slots.emplace_back();
        // Growing may move the array, so the published pointer and size must follow. Reusing a
        // freed slot changes neither and needs no publishing.
        Publish(table);
    }
    Slot& slot = table.slots[index];
    slot.object = this;
    m_handle = {index, slot.generation};
    m_instanceId = table.nextInstanceId++;
}

// Derived parts are already destroyed here, so hooks may use the pointer only as an identity or as
// a plain Object. The slot is emptied and its generation moved on before they run.
Object::~Object() {
    ObjectTable& table = Table();
    Slot& slot = table.slots[m_handle.index];
    slot.object = nullptr;
    // A counter that wraps to 0 goes on at 1, so generation 0 is not given out by reuse.
    if (++slot.generation == 0) {
        slot.generation = 1;
    }
    table.free.push_back(m_handle.index);
    for (size_t i = 0; i < g_goneHookCount; ++i) {
        g_goneHooks[i](this, m_handle);
    }
}

void Object::SetName(std::string name) {
    if (auto* component = Cast<Component>(this);
        component != nullptr && component->gameObject() != nullptr) {
        component->gameObject()->SetName(std::move(name));
        return;
    }
    m_name = std::move(name);
    if (auto* object = Cast<GameObject>(this)) {
        // Writes m_name directly: calling SetName on a component would lead back to this
        // GameObject and never end.
        for (const auto& component : object->components()) {
            component->m_name = m_name;
        }
    }
}

const TypeInfo& Object::StaticType() {
    // Built by hand because DefineType needs T::Super, which the root lacks. Setting the field
    // goes through SetName, so writing a component's name also renames its GameObject.
    static const TypeInfo& info = []() -> const TypeInfo& {
        auto type = std::make_unique<TypeInfo>();
        type->name = "Object";
        type->fields.push_back(FieldInfo{
            .name = "name",
            .kind = FieldKind::String,
            .get = [](const Object& object) -> FieldValue { return object.GetName(); },
            .set = [](Object& object,
                      const FieldValue& value) { object.SetName(std::get<std::string>(value)); },
        });
        return TypeRegistry::Instance().Add(std::move(type));
    }();
    return info;
}

void Object::OnDestroyRequested() {
    Log::Error("Failed to destroy '{}': a {} is freed by its owner, not by Destroy.", m_name,
               GetType().name);
}

void Object::Destroy(Object* object, float delay) {
    if (object == nullptr) {
        return;
    }
    if (Engine* engine = Engine::Current()) {
        engine->DestroyDeferred(object, delay);
    } else {
        // Without an engine there is no frame end to wait for, so the delay is ignored.
        DestroyImmediate(object);
    }
}

void Object::DestroyImmediate(Object* object) {
    if (object == nullptr) {
        return;
    }
    Engine::DestroyNow(object);
}

} // namespace engine
