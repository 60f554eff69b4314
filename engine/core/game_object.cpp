/*
 * Builds and changes the tree of game objects and runs their behaviours' lifecycle hooks. An
 * object is owned by its parent's m_children, by its scene's m_roots or, while detached, by
 * whoever holds its unique_ptr; attaching, re-parenting and destroying move that pointer. Changes
 * of place or of the active flag end in RefreshActive, which calls Activate or Deactivate when the
 * effective state differs, and these pass it down to the children. A hook may destroy or move
 * anything, so code that runs hooks works on lists of Ref taken beforehand and checks after each
 * call whether its object still exists.
 */
#include "engine/core/game_object.h"

#include <algorithm>
#include <cmath>

#include "engine/core/engine.h"
#include "engine/core/layers.h"
#include "engine/core/scene.h"
#include "engine/log.h"

namespace engine {
namespace {

// Splits "A/B/C" into its names; empty names (from "//" or a trailing "/") are dropped.
std::vector<std::string_view> SplitPath(std::string_view path) {
    // The parts are views into path and last only as long as its text. "/House//Door/" gives
    // "House" and "Door".
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        if (!part.empty()) {
            parts.push_back(part);
        }
        if (slash == std::string_view::npos) {
            break;
        }
        path.remove_prefix(slash + 1);
    }
    return parts;
}

// Looks at direct children only and takes the first match in sibling order.
GameObject* FindChild(const GameObject& parent, std::string_view name, bool activeOnly) {
    for (const auto& child : parent.children()) {
        if (child->GetName() == name && (!activeOnly || child->activeInHierarchy())) {
            return child.get();
        }
    }
    return nullptr;
}

// Depth first, the object before its children. An inactive object ends its branch, as nothing
// below it can be active in the hierarchy.
GameObject* FindByNameBelow(GameObject& object, std::string_view name) {
    if (!object.activeInHierarchy()) {
        return nullptr;
    }
    if (object.GetName() == name) {
        return &object;
    }
    for (const auto& child : object.children()) {
        if (GameObject* found = FindByNameBelow(*child, name)) {
            return found;
        }
    }
    return nullptr;
}

// Visits an object before its children. It walks the live child lists, so visit must not add,
// remove or reorder children.
template <typename Visit>
void VisitActiveTree(GameObject& object, bool includeInactive, Visit&& visit) {
    if (!includeInactive && !object.activeInHierarchy()) {
        return;
    }
    visit(object);
    for (const auto& child : object.children()) {
        VisitActiveTree(*child, includeInactive, visit);
    }
}

} // namespace

VANTROK_REGISTER_TYPE(GameObject) {}

// The Transform goes in first and stays at the front of m_components, the slot AddComponent uses
// when a Transform subtype replaces it.
GameObject::GameObject(std::string name) {
    auto transform = std::make_unique<Transform>();
    transform->m_gameObject = this;
    m_components.push_back(std::move(transform));
    // Named once it holds its transform: naming the object names its components.
    SetName(std::move(name));
}

GameObject::~GameObject() {
    // Children first, then components in reverse order of addition; no hooks run here.
    m_children.clear();
    // Popped one at a time because a vector does not promise an order when it destroys its
    // elements. The Transform, at the front, goes last.
    while (!m_components.empty()) {
        m_components.pop_back();
    }
}

// Makes a new root at the end of the active scene. Returns null when there is no engine or no
// scene, so callers have to check.
GameObject* GameObject::Create(std::string name) {
    Engine* engine = Engine::Current();
    Scene* scene = engine != nullptr ? engine->Scenes().GetActiveScene() : nullptr;
    if (scene == nullptr) {
        Log::Error("Failed to create '{}': no scene is loaded.", name);
        return nullptr;
    }
    return Attach(CreateDetached(std::move(name)), *scene);
}

// The caller owns the result. With neither parent nor scene it is not active in the hierarchy, so
// components added to it wait for their Awake until it is attached.
std::unique_ptr<GameObject> GameObject::CreateDetached(std::string name) {
    return std::make_unique<GameObject>(std::move(name));
}

// "Door" matches an active object of that name at any depth, "/Door" only a root, and "House/Door"
// a child Door of a root House. Inactive objects are not found. The first match in scene and
// sibling order wins.
GameObject* GameObject::Find(std::string_view path) {
    Engine* engine = Engine::Current();
    if (engine == nullptr) {
        return nullptr;
    }
    std::vector<std::string_view> parts = SplitPath(path);
    if (parts.empty()) {
        return nullptr;
    }
    for (Scene* scene : engine->Scenes().LoadedScenes()) {
        for (GameObject* root : scene->GetRootGameObjects()) {
            if (parts.size() == 1 && path.front() != '/') {
                // A bare name matches anywhere in the hierarchy.
                if (GameObject* found = FindByNameBelow(*root, parts[0])) {
                    return found;
                }
                continue;
            }
            if (root->GetName() != parts[0] || !root->activeInHierarchy()) {
                continue;
            }
            GameObject* current = root;
            // Follows the first active child of each name and does not turn back to a second one
            // of the same name. A missing name sets current to null, which ends the loop.
            for (size_t i = 1; i < parts.size() && current != nullptr; ++i) {
                current = FindChild(*current, parts[i], true);
            }
            if (current != nullptr) {
                return current;
            }
        }
    }
    return nullptr;
}

GameObject* GameObject::FindWithTag(std::string_view tag) {
    Engine* engine = Engine::Current();
    if (engine == nullptr) {
        return nullptr;
    }
    GameObject* found = nullptr;
    for (Scene* scene : engine->Scenes().LoadedScenes()) {
        for (GameObject* root : scene->GetRootGameObjects()) {
            VisitActiveTree(*root, false, [&](GameObject& object) {
                // The walk goes on through the rest of this root's tree after a match, so the null
                // test keeps the first one.
                if (found == nullptr && object.CompareTag(tag)) {
                    found = &object;
                }
            });
            if (found != nullptr) {
                return found;
            }
        }
    }
    return nullptr;
}

// Names from the root down, joined by slashes, such as "House/Door". A detached tree's path begins
// at its topmost object.
std::string GameObject::Path() const {
    std::string path = GetName();
    for (const GameObject* parent = m_parent; parent != nullptr; parent = parent->m_parent) {
        path = parent->GetName() + "/" + path;
    }
    return path;
}

// Changes the object's own flag. Below an inactive parent the effective state stays false, so no
// hooks run until the parent becomes active.
void GameObject::SetActive(bool active) {
    if (m_activeSelf == active) {
        return;
    }
    m_activeSelf = active;
    RefreshActive();
}

// Applies to this object alone; its children keep their layers. A value out of range leaves the
// old layer in place.
void GameObject::SetLayer(int layer) {
    if (layer < 0 || layer >= ObjectLayers::kLayerCount) {
        Log::Error("Failed to set the layer of '{}': {} is not a layer from 0 to 31.", Path(),
                   layer);
        return;
    }
    m_layer = layer;
}

// Works out the effective state from the object's own flag and its parent, or for a root from
// whether its scene is loaded. A detached object comes out inactive. It has to be called after a
// change to one of these.
void GameObject::RefreshActive() {
    bool parentActive = m_parent != nullptr ? m_parent->m_activeInHierarchy
                                            : (m_scene != nullptr && m_scene->isLoaded());
    bool active = m_activeSelf && parentActive && !m_destroying;
    // No change means no hooks here or below, so calling this again does no harm.
    if (active == m_activeInHierarchy) {
        return;
    }
    // Stored before the hooks run, so they see the new state, and a hook that flips it back starts
    // the opposite pass, which the outer one then notices.
    m_activeInHierarchy = active;
    if (active) {
        Activate();
    } else {
        Deactivate();
    }
}

// Lists of what to visit, taken before any hook runs: a hook may destroy a component or an
// object at once, or add some (those run their own hooks as they are added).
namespace {
std::vector<Ref<Behaviour>> BehavioursOf(const GameObject& object) {
    // Kept in the order of the component list, which sets the order of the hooks.
    std::vector<Ref<Behaviour>> behaviours;
    for (const auto& component : object.components()) {
        if (auto* behaviour = Cast<Behaviour>(component.get())) {
            behaviours.emplace_back(behaviour);
        }
    }
    return behaviours;
}

std::vector<Ref<GameObject>> ChildrenOf(const GameObject& object) {
    std::vector<Ref<GameObject>> children;
    children.reserve(object.children().size());
    for (const auto& child : object.children()) {
        children.emplace_back(child.get());
    }
    return children;
}
} // namespace

// Gives each behaviour its Awake, if still due, and its OnEnable before moving to the next one,
// then goes on to the children. A later behaviour's Awake thus comes after an earlier one's
// OnEnable.
void GameObject::Activate() {
    Engine* engine = Engine::Current();
    Ref<GameObject> self(this);
    for (const Ref<Behaviour>& ref : BehavioursOf(*this)) {
        Behaviour* behaviour = ref.Get();
        // An earlier hook may have destroyed this behaviour, so the Ref is resolved when its turn
        // comes.
        if (behaviour == nullptr || behaviour->m_gameObject != this) {
            continue;
        }
        // m_awoken is not reset on deactivation, so Awake runs the first time only. It is set
        // before the call so that a nested activation does not repeat it.
        if (!behaviour->m_awoken) {
            behaviour->m_awoken = true;
            behaviour->RunHook(&Behaviour::Awake, "Awake");
            // The hook may have destroyed this object or switched it off. self is tested first
            // because members cannot be read once the object is gone. In the second case the
            // remaining behaviours wait for the next activation.
            if (!self || !m_activeInHierarchy) {
                return;
            }
            if (!ref) {
                continue;
            }
        }
        if (behaviour->m_enabled && !behaviour->m_live) {
            // Set before the hook, so if OnEnable deactivates the object, Deactivate sees a live
            // behaviour and runs the matching OnDisable.
            behaviour->m_live = true;
            behaviour->RunHook(&Behaviour::OnEnable, "OnEnable");
            if (!self) {
                return;
            }
            // A behaviour that was switched off or destroyed by its own OnEnable is not reported,
            // so it gets neither a Start nor frame hooks.
            if (engine != nullptr && ref && behaviour->m_live) {
                engine->OnBehaviourLive(behaviour);
            }
            if (!m_activeInHierarchy) {
                return;
            }
        }
    }
    for (const Ref<GameObject>& ref : ChildrenOf(*this)) {
        // A child that a hook moved elsewhere is left out: its state was settled by the move. A
        // child whose own flag is off stays inactive through RefreshActive.
        if (GameObject* child = ref.Get(); child != nullptr && child->m_parent == this) {
            child->RefreshActive();
        }
        if (!self || !m_activeInHierarchy) {
            return;
        }
    }
}

// The counterpart of Activate: own behaviours first, then children. It stops as soon as a hook has
// destroyed the object or made it active again, since the nested Activate has then taken over.
void GameObject::Deactivate() {
    Engine* engine = Engine::Current();
    Ref<GameObject> self(this);
    for (const Ref<Behaviour>& ref : BehavioursOf(*this)) {
        Behaviour* behaviour = ref.Get();
        if (behaviour == nullptr || behaviour->m_gameObject != this) {
            continue;
        }
        if (behaviour->m_live) {
            // Marked dead and taken off the engine's lists before OnDisable, so the behaviour gets
            // no further frame hooks even if the hook throws.
            behaviour->m_live = false;
            if (engine != nullptr) {
                engine->OnBehaviourDead(behaviour);
            }
            behaviour->RunHook(&Behaviour::OnDisable, "OnDisable");
            if (!self) {
                return;
            }
        }
        // Routines end when their object leaves the active hierarchy.
        if (ref) {
            // Outside the test for m_live, so routines of a disabled behaviour end as well.
            behaviour->StopAllCoroutines();
        }
        if (m_activeInHierarchy) {
            return;
        }
    }
    for (const Ref<GameObject>& ref : ChildrenOf(*this)) {
        if (GameObject* child = ref.Get(); child != nullptr && child->m_parent == this) {
            child->RefreshActive();
        }
        if (!self || m_activeInHierarchy) {
            return;
        }
    }
}

// Makes a component through the type's factory. The IsA test is what allows the static_cast below,
// and release hands the ownership over to the overload that adds it.
Component* GameObject::AddComponent(const TypeInfo& type) {
    if (!type.IsA(Component::StaticType()) || !type.factory) {
        Log::Error("Failed to add component '{}' to '{}': not a component type that can be made.",
                   type.name, Path());
        return nullptr;
    }
    std::unique_ptr<Object> made = type.factory();
    return AddComponent(std::unique_ptr<Component>(static_cast<Component*>(made.release())));
}

// Takes ownership and returns the added component. On an active object Awake and OnEnable run
// before this returns; otherwise they wait for Activate.
Component* GameObject::AddComponent(std::unique_ptr<Component> component) {
    Component* added = component.get();
    added->m_gameObject = this;
    added->SetName(GetName());
    if (auto* replacement = Cast<Transform>(added)) {
        // A Transform subtype takes the place of the current Transform and its pose.
        Transform* old = transform();
        replacement->m_localPosition = old->m_localPosition;
        replacement->m_localRotation = old->m_localRotation;
        replacement->m_localScale = old->m_localScale;
        // This frees the old Transform, so pointers to it end here. The pose had to be copied
        // first.
        m_components.front() = std::move(component);
        replacement->NotifyChanged();
        return added;
    }
    m_components.push_back(std::move(component));
    auto* behaviour = Cast<Behaviour>(added);
    if (behaviour != nullptr && m_activeInHierarchy) {
        Ref<Behaviour> alive(behaviour);
        // Marked before the call, as in Activate, so that switching the object off and on within
        // Awake does not run it twice.
        behaviour->m_awoken = true;
        behaviour->RunHook(&Behaviour::Awake, "Awake");
        // Awake may have destroyed or disabled the behaviour, deactivated the object, or led to a
        // nested activation that already enabled it. OnEnable runs only if none of that happened.
        if (alive && m_activeInHierarchy && behaviour->m_enabled && !behaviour->m_live) {
            behaviour->m_live = true;
            behaviour->RunHook(&Behaviour::OnEnable, "OnEnable");
            if (Engine* engine = Engine::Current();
                engine != nullptr && alive && behaviour->m_live) {
                engine->OnBehaviourLive(behaviour);
            }
        }
        return alive.Get(); // null when its own hooks destroyed it
    }
    return added;
}

// Returns the first match in list order, or null. A component of a derived type matches its base
// type too.
Component* GameObject::GetComponent(const TypeInfo& type) const {
    for (const auto& component : m_components) {
        if (component->IsA(type)) {
            return component.get();
        }
    }
    return nullptr;
}

// A name the registry does not know gives null, the same as a component that is not there.
Component* GameObject::GetComponent(std::string_view typeName) const {
    const TypeInfo* type = TypeRegistry::Instance().Find(typeName);
    return type != nullptr ? GetComponent(*type) : nullptr;
}

std::vector<Component*> GameObject::GetComponents(const TypeInfo& type) const {
    std::vector<Component*> found;
    for (const auto& component : m_components) {
        if (component->IsA(type)) {
            found.push_back(component.get());
        }
    }
    return found;
}

// Tests this object first, then each child's branch depth first, and stops at the first match.
Component* GameObject::GetComponentInChildren(const TypeInfo& type, bool includeInactive) const {
    // A detached object is never active in the hierarchy, so the scene test keeps detached trees
    // searchable.
    if (!includeInactive && !m_activeInHierarchy && m_scene != nullptr) {
        return nullptr;
    }
    if (Component* own = GetComponent(type)) {
        return own;
    }
    for (const auto& child : m_children) {
        // The child's own flag is enough, since the objects above it were checked on the way down.
        if (!includeInactive && !child->m_activeSelf) {
            continue;
        }
        if (Component* found = child->GetComponentInChildren(type, includeInactive)) {
            return found;
        }
    }
    return nullptr;
}

// Collects the matches of the whole tree, parents before children, in component order. The result
// is empty when there are none.
std::vector<Component*> GameObject::GetComponentsInChildren(const TypeInfo& type,
                                                            bool includeInactive) const {
    std::vector<Component*> found;
    if (!includeInactive && !m_activeInHierarchy && m_scene != nullptr) {
        return found;
    }
    // Detached trees (templates) count their own activeSelf flags only.
    auto visit = [&](const GameObject& object, auto&& self) -> void {
        // Skips the object together with everything below it, whatever the flags further down say.
        if (!includeInactive && !object.m_activeSelf) {
            return;
        }
        for (const auto& component : object.m_components) {
            if (component->IsA(type)) {
                found.push_back(component.get());
            }
        }
        for (const auto& child : object.m_children) {
            self(*child, self);
        }
    };
    visit(*this, visit);
    return found;
}

// Starts with this object and climbs to the root. Active state plays no part.
Component* GameObject::GetComponentInParent(const TypeInfo& type) const {
    for (const GameObject* object = this; object != nullptr; object = object->m_parent) {
        if (Component* found = object->GetComponent(type)) {
            return found;
        }
    }
    return nullptr;
}

// The list that owns this object. It needs a parent or a scene, so callers rule out detached
// objects first.
std::vector<std::unique_ptr<GameObject>>& GameObject::Siblings() {
    return m_parent != nullptr ? m_parent->m_children : m_scene->m_roots;
}

// Position in the owning list; a detached object reports 0. The cast only serves to reach
// Siblings, and the list is not changed.
int GameObject::SiblingIndex() const {
    if (m_parent == nullptr && m_scene == nullptr) {
        return 0;
    }
    auto& siblings = const_cast<GameObject*>(this)->Siblings();
    for (size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i].get() == this) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

void GameObject::SetSiblingIndex(int index) {
    if (m_parent == nullptr && m_scene == nullptr) {
        return;
    }
    auto& siblings = Siblings();
    int current = SiblingIndex();
    // Among four siblings, 10 becomes 3 and -1 becomes 0. The list holds at least this object, so
    // the upper bound is not below zero.
    index = std::clamp(index, 0, static_cast<int>(siblings.size()) - 1);
    if (index == current) {
        return;
    }
    // Only the order changes: no transform moves, so no transform is told (recycling lists
    // reorder a card for every item they scroll past).
    auto first = siblings.begin();
    // Moving the last of A, B, C, D to index 1 rotates the range from 1 to 3 and gives A, D, B, C.
    // The other branch moves A to index 2 and gives B, C, A, D. Siblings outside the range keep
    // their places.
    if (index < current) {
        std::rotate(first + index, first + current, first + current + 1);
    } else {
        std::rotate(first + current, first + current + 1, first + index + 1);
    }
}

// Keeps the whole subtree on one scene pointer. It does not touch the active state, so callers
// follow it with RefreshActive.
void GameObject::SetSceneRecursive(Scene* scene) {
    m_scene = scene;
    for (const auto& child : m_children) {
        child->SetSceneRecursive(scene);
    }
}

// Takes the object out of its tree and hands its ownership to the caller; null if it was detached
// already.
std::unique_ptr<GameObject> GameObject::Detach() {
    if (m_parent == nullptr && m_scene == nullptr) {
        return nullptr;
    }
    auto& siblings = Siblings();
    auto it = std::find_if(siblings.begin(), siblings.end(),
                           [this](const auto& sibling) { return sibling.get() == this; });
    // Moved out before the erase, which would otherwise free the object along with its slot.
    std::unique_ptr<GameObject> self = std::move(*it);
    siblings.erase(it);
    GameObject* oldParent = m_parent;
    m_parent = nullptr;
    SetSceneRecursive(nullptr);
    // With no parent and no scene the object comes out inactive, so OnDisable runs for its live
    // behaviours and their routines end.
    RefreshActive();
    if (oldParent != nullptr) {
        oldParent->transform()->NotifyChanged();
    }
    return self;
}

// Makes the object the last root of the scene.
GameObject* GameObject::Attach(std::unique_ptr<GameObject> object, Scene& scene) {
    GameObject* attached = object.get();
    attached->m_parent = nullptr;
    attached->SetSceneRecursive(&scene);
    scene.m_roots.push_back(std::move(object));
    attached->transform()->NotifyChanged();
    // Comes last, so that Awake and OnEnable find the object in its final place.
    attached->RefreshActive();
    return attached;
}

namespace {

// The local scale that gives worldScale under parent (none: a root).
glm::vec3 LocalScaleUnder(const GameObject* parent, glm::vec3 worldScale) {
    glm::vec3 parentScale = parent != nullptr ? parent->transform()->lossyScale() : glm::vec3(1.0f);
    // Keep the sign of a mirrored parent; only a vanishing scale is held off zero.
    for (int axis = 0; axis < 3; ++axis) {
        if (std::abs(parentScale[axis]) < 1e-9f) {
            parentScale[axis] = 1e-9f;
        }
    }
    // Divided axis by axis: a world scale of 2 under a parent scale of 4 gives 0.5, and under -4
    // it gives -0.5.
    return worldScale / parentScale;
}

} // namespace

// Makes the object the last child of parent. With worldPositionStays it keeps its place in the
// world; otherwise its local pose is kept and now counts from the parent.
GameObject* GameObject::Attach(std::unique_ptr<GameObject> object, GameObject& parent,
                               bool worldPositionStays) {
    GameObject* attached = object.get();
    // Read before m_parent changes, because afterwards the same local pose would stand for another
    // world pose.
    glm::vec3 worldPosition = attached->transform()->position();
    glm::quat worldRotation = attached->transform()->rotation();
    glm::vec3 worldScale = attached->transform()->lossyScale();
    attached->m_parent = &parent;
    // This is null when the parent is detached, so trees can be put together before they enter a
    // scene, without hooks running.
    attached->SetSceneRecursive(parent.m_scene);
    parent.m_children.push_back(std::move(object));
    if (worldPositionStays) {
        attached->transform()->SetPosition(worldPosition);
        attached->transform()->SetRotation(worldRotation);
        attached->transform()->SetLocalScale(LocalScaleUnder(&parent, worldScale));
    } else {
        attached->transform()->NotifyChanged();
    }
    parent.transform()->NotifyChanged();
    attached->RefreshActive();
    return attached;
}

// Moves an object that is already in a scene below another parent, or with null makes it a root of
// its own scene. It becomes the last sibling there.
void GameObject::SetParent(GameObject* parent, bool worldPositionStays) {
    // Already in place: the same parent, or a root that is asked to be a root. The order among
    // siblings stays as it is.
    if (parent == m_parent && (parent != nullptr || m_scene != nullptr)) {
        return;
    }
    // Climbs from the new parent to its root. Going below itself would make the object own itself
    // and cut the branch off from its scene.
    for (GameObject* ancestor = parent; ancestor != nullptr; ancestor = ancestor->m_parent) {
        if (ancestor == this) {
            Log::Error("Failed to re-parent '{}': the new parent is inside it.", Path());
            return;
        }
    }
    Scene* scene = m_scene;
    if (parent == nullptr && scene == nullptr) {
        Engine* engine = Engine::Current();
        scene = engine != nullptr ? engine->Scenes().GetActiveScene() : nullptr;
    }
    if (m_parent == nullptr && m_scene == nullptr) {
        Log::Error("Failed to re-parent '{}': a detached object is attached with Attach.", Path());
        return;
    }
    if (parent == nullptr && scene == nullptr) {
        Log::Error("Failed to re-parent '{}': no scene is loaded.", Path());
        return;
    }
    glm::vec3 worldPosition = transform()->position();
    glm::quat worldRotation = transform()->rotation();
    glm::vec3 worldScale = transform()->lossyScale();

    // Move the ownership without running hooks in between: hooks follow the final place only.
    auto& siblings = Siblings();
    auto it = std::find_if(siblings.begin(), siblings.end(),
                           [this](const auto& sibling) { return sibling.get() == this; });
    // self owns the object between the two lists, so the erase removes an empty slot and not the
    // object.
    std::unique_ptr<GameObject> self = std::move(*it);
    siblings.erase(it);
    if (m_parent != nullptr) {
        m_parent->transform()->NotifyChanged();
    }
    if (parent != nullptr) {
        m_parent = parent;
        SetSceneRecursive(parent->m_scene);
        parent->m_children.push_back(std::move(self));
    } else {
        m_parent = nullptr;
        SetSceneRecursive(scene);
        scene->m_roots.push_back(std::move(self));
    }
    if (worldPositionStays) {
        Transform* own = transform();
        // glm takes w first, so this is the identity rotation. SetRotation below then puts the
        // kept world rotation in place.
        own->m_localRotation = glm::quat(1, 0, 0, 0);
        own->SetPosition(worldPosition);
        own->SetRotation(worldRotation);
        // For a new root m_parent is null and the parent scale counts as 1, so the world scale
        // becomes the local one.
        own->SetLocalScale(LocalScaleUnder(m_parent, worldScale));
    } else {
        transform()->NotifyChanged();
    }
    if (m_parent != nullptr) {
        m_parent->transform()->NotifyChanged();
    }
    // If the object is as active in the new place as in the old one, no hooks run for the move.
    RefreshActive();
}

// Destroys the object and its tree at once; Engine::DestroyNow leads here, both directly and for
// deferred destruction. A second request from one of its own hooks returns at the first test.
void GameObject::OnDestroyRequested() {
    if (m_destroying) {
        return;
    }
    if (m_parent == nullptr && m_scene == nullptr) {
        Log::Error("Failed to destroy '{}': a detached object is freed by its holder.", Path());
        return;
    }
    // Disable hooks for the whole tree first, then destruction hooks, then the memory. A hook
    // may destroy more at once, this object's parent included: then nothing is left to do here.
    Ref<GameObject> alive(this);
    m_destroying = true;
    // m_destroying forces the state to inactive, so OnDisable runs down the active part of the
    // tree while its objects still exist. A tree that was inactive already goes straight on to the
    // destruction hooks.
    RefreshActive();
    if (!alive) {
        return;
    }
    // Ends the behaviours of an object before those of its children. It keeps testing alive, the
    // root of the destruction, since a hook may have freed the whole tree.
    auto destroyHooks = [&alive](GameObject& object, auto&& self) -> void {
        // Marks descendants too, so a hook can neither activate them again nor start a separate
        // destruction of one whose turn has come.
        object.m_destroying = true;
        for (const Ref<Behaviour>& ref : BehavioursOf(object)) {
            Behaviour* behaviour = ref.Get();
            if (behaviour == nullptr) {
                continue;
            }
            behaviour->EndForDestroy();
            if (!alive) {
                return;
            }
        }
        for (const Ref<GameObject>& ref : ChildrenOf(object)) {
            if (GameObject* child = ref.Get()) {
                self(*child, self);
            }
            if (!alive) {
                return;
            }
        }
    };
    destroyHooks(*this, destroyHooks);
    if (!alive) {
        return;
    }
    auto& siblings = Siblings();
    auto it = std::find_if(siblings.begin(), siblings.end(),
                           [this](const auto& sibling) { return sibling.get() == this; });
    if (it == siblings.end()) {
        return;
    }
    // Holds the object until the function returns, because m_parent is still read after its slot
    // is gone. The memory, children included, is freed when self goes out of scope.
    std::unique_ptr<GameObject> self = std::move(*it);
    siblings.erase(it);
    if (m_parent != nullptr) {
        m_parent->transform()->NotifyChanged();
    }
}

} // namespace engine
