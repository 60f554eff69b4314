/*
 * Copies object trees in two passes. The first builds a detached twin of each object and
 * component, noting which original handle became which copy; the second uses that map to redirect
 * references inside the tree. Only then is the copy named, placed and attached, and attaching is
 * what starts its hooks.
 */
#include "engine/core/instantiate.h"

#include <unordered_map>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/log.h"

namespace engine {
namespace {

// Handles are copied as they are, so until CloneTree's second pass they still name objects in the
// original tree. The "name" field is left out, so the target keeps its own.
void CopyFields(const engine::Object& from, engine::Object& to) {
    for (const FieldInfo* field : from.GetType().AllFields()) {
        if (field->name != "name") {
            field->set(to, field->get(from));
        }
    }
}

// Recursion shares `map` and `copies` across the whole tree. Children are attached to a parent
// that is itself still detached, so no hooks run here.
std::unique_ptr<GameObject> CloneObject(const GameObject& original,
                                        std::unordered_map<ObjectHandle, ObjectHandle>& map,
                                        std::vector<engine::Object*>& copies) {
    auto copy = GameObject::CreateDetached(original.GetName());
    copy->SetActive(original.activeSelf());
    copy->SetLayer(original.layer());
    copy->SetTag(original.tag());
    // Objects are mapped as well as components, since a field may refer to either.
    map.emplace(original.Handle(), copy->Handle());
    for (const auto& component : original.components()) {
        const TypeInfo& type = component->GetType();
        Component* made = nullptr;
        // A new object already has a Transform, so one of the same type is filled in place. A
        // subtype goes through AddComponent, which replaces it.
        if (component.get() == original.transform()) {
            made = &type == &copy->transform()->GetType() ? copy->transform()
                                                          : copy->AddComponent(type);
        } else {
            made = copy->AddComponent(type);
        }
        if (made == nullptr) {
            continue; // logged by AddComponent
        }
        CopyFields(*component, *made);
        map.emplace(component->Handle(), made->Handle());
        copies.push_back(made);
    }
    for (const auto& child : original.children()) {
        GameObject::Attach(CloneObject(*child, map, copies), *copy);
    }
    return copy;
}

} // namespace

// Remapping waits for the full tree because a component may refer to a child that is copied after
// it.
std::unique_ptr<GameObject> CloneTree(const GameObject& original) {
    std::unordered_map<ObjectHandle, ObjectHandle> map;
    std::vector<engine::Object*> copies;
    std::unique_ptr<GameObject> copy = CloneObject(original, map, copies);
    // References into the original tree now point at the copies.
    auto remap = [&map](ObjectHandle handle) {
        auto it = map.find(handle);
        // Null handles and references outside the tree are not in the map and come back unchanged.
        return it != map.end() ? it->second : handle;
    };
    for (engine::Object* made : copies) {
        for (const FieldInfo* field : made->GetType().AllFields()) {
            if (field->kind == FieldKind::Object) {
                ObjectHandle handle = std::get<ObjectHandle>(field->get(*made));
                if (ObjectHandle mapped = remap(handle); mapped != handle) {
                    field->set(*made, mapped);
                }
            } else if (field->kind == FieldKind::ObjectList) {
                auto handles = std::get<std::vector<ObjectHandle>>(field->get(*made));
                bool changed = false;
                for (ObjectHandle& handle : handles) {
                    ObjectHandle mapped = remap(handle);
                    changed = changed || mapped != handle;
                    handle = mapped;
                }
                // The list is written back whole if one entry moved: with A inside the tree and X
                // outside, {A, X} becomes {A', X}.
                if (changed) {
                    field->set(*made, handles);
                }
            }
        }
    }
    return copy;
}

GameObject* Instantiate(const GameObject& original, GameObject* parent, bool worldPositionStays) {
    std::unique_ptr<GameObject> copy = CloneTree(original);
    copy->SetName(original.GetName() + "(Clone)");
    // Example without rotation or scale: an original at local x 1 under a parent at x 5 gives a
    // parentless copy at x 6. Under a new parent at x 10 without worldPositionStays, it keeps
    // local x 1 and lands at 11.
    if (parent == nullptr || worldPositionStays) {
        // The copy starts where the original is in the world; the detached copy's local pose
        // is its world pose until it is attached.
        copy->transform()->SetLocalPosition(original.transform()->position());
        copy->transform()->SetLocalRotation(original.transform()->rotation());
        copy->transform()->SetLocalScale(original.transform()->lossyScale());
    }
    if (parent != nullptr) {
        return GameObject::Attach(std::move(copy), *parent, worldPositionStays);
    }
    Engine* engine = Engine::Current();
    Scene* scene = engine != nullptr ? engine->Scenes().GetActiveScene() : nullptr;
    if (scene == nullptr) {
        Log::Error("Failed to instantiate '{}': no scene is loaded.", original.GetName());
        // Returning here destroys the unattached copy.
        return nullptr;
    }
    return GameObject::Attach(std::move(copy), *scene);
}

} // namespace engine
