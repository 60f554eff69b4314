#pragma once
// Scene objects. A GameObject owns its components (the first is always its Transform) and its
// children; a scene owns its root objects. An object made with CreateDetached belongs to nothing
// until it is attached under a parent or to a scene, and runs no hooks until then: scene files,
// templates and Instantiate build their trees that way and attach them whole.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/transform.h"

namespace engine {

class Scene;

class GameObject final : public Object {
    VANTROK_OBJECT(GameObject, Object)
    explicit GameObject(std::string name = "GameObject");
    ~GameObject() override;

    // A new root object in the active scene of the current engine; the scene owns it.
    static GameObject* Create(std::string name = "GameObject");
    // A new object owned by the caller until attached.
    static std::unique_ptr<GameObject> CreateDetached(std::string name = "GameObject");

    // "A/B/C" from the roots of the loaded scenes; active objects only, as in editors.
    static GameObject* Find(std::string_view path);
    static GameObject* FindWithTag(std::string_view tag);

    Transform* transform() const { return static_cast<Transform*>(m_components.front().get()); }
    GameObject* parentObject() const { return m_parent; }
    Scene* scene() const { return m_scene; }
    const std::vector<std::unique_ptr<GameObject>>& children() const { return m_children; }
    // "Root/Child/This", for messages.
    std::string Path() const;

    bool activeSelf() const { return m_activeSelf; }
    bool activeInHierarchy() const { return m_activeInHierarchy; }
    void SetActive(bool active);

    int layer() const { return m_layer; }
    // 0 to 31; anything else is refused with a log line.
    void SetLayer(int layer);
    const std::string& tag() const { return m_tag; }
    void SetTag(std::string tag) { m_tag = std::move(tag); }
    bool CompareTag(std::string_view tag) const { return m_tag == tag; }

    // Runs the new component's Awake (and OnEnable) before returning when the object is active;
    // nullptr when those hooks destroyed it.
    // A Transform subtype replaces the current Transform, keeping its pose.
    Component* AddComponent(const TypeInfo& type);
    template <typename T>
    T* AddComponent() {
        return static_cast<T*>(AddComponent(T::StaticType()));
    }
    // Takes a component made elsewhere (a factory, a copy); same hooks as AddComponent.
    Component* AddComponent(std::unique_ptr<Component> component);

    Component* GetComponent(const TypeInfo& type) const;
    Component* GetComponent(std::string_view typeName) const;
    std::vector<Component*> GetComponents(const TypeInfo& type) const;
    // This object first, then its children depth first.
    Component* GetComponentInChildren(const TypeInfo& type, bool includeInactive = false) const;
    std::vector<Component*> GetComponentsInChildren(const TypeInfo& type,
                                                    bool includeInactive = false) const;
    Component* GetComponentInParent(const TypeInfo& type) const;
    const std::vector<std::unique_ptr<Component>>& components() const { return m_components; }

    template <typename T>
    T* GetComponent() const {
        return static_cast<T*>(GetComponent(T::StaticType()));
    }
    template <typename T>
    std::vector<T*> GetComponents() const {
        return Downcast<T>(GetComponents(T::StaticType()));
    }
    template <typename T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        return static_cast<T*>(GetComponentInChildren(T::StaticType(), includeInactive));
    }
    template <typename T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
        return Downcast<T>(GetComponentsInChildren(T::StaticType(), includeInactive));
    }
    template <typename T>
    T* GetComponentInParent() const {
        return static_cast<T*>(GetComponentInParent(T::StaticType()));
    }

    // Moves this object under `parent` (or to the root of `scene` when parent is null). Runs the
    // activation hooks that the move causes.
    void SetParent(GameObject* parent, bool worldPositionStays = true);
    // Attaches a detached tree as a root of `scene` (or under `parent`); returns it.
    static GameObject* Attach(std::unique_ptr<GameObject> object, Scene& scene);
    static GameObject* Attach(std::unique_ptr<GameObject> object, GameObject& parent,
                              bool worldPositionStays = false);
    // Detaches from the parent or scene, handing ownership to the caller. Deactivation hooks run.
    std::unique_ptr<GameObject> Detach();

    int SiblingIndex() const;
    void SetSiblingIndex(int index);

private:
    friend class Component;
    friend class Engine;
    friend class Scene;
    friend class SceneSystem;
    friend class Transform;

    template <typename T>
    static std::vector<T*> Downcast(const std::vector<Component*>& components) {
        std::vector<T*> typed;
        typed.reserve(components.size());
        for (Component* component : components) {
            typed.push_back(static_cast<T*>(component));
        }
        return typed;
    }

    std::vector<std::unique_ptr<GameObject>>& Siblings();
    void SetSceneRecursive(Scene* scene);
    // Recomputes activeInHierarchy below here and runs the enable or disable hooks that follow.
    void RefreshActive();
    void Activate();
    void Deactivate();
    void OnDestroyRequested() override;

    std::vector<std::unique_ptr<Component>> m_components;
    std::vector<std::unique_ptr<GameObject>> m_children;
    GameObject* m_parent = nullptr;
    Scene* m_scene = nullptr;
    std::string m_tag = "Untagged";
    int m_layer = 0;
    bool m_activeSelf = true;
    bool m_activeInHierarchy = false;
    bool m_destroying = false;
};

template <typename T>
T* Component::GetComponent() const {
    return m_gameObject->GetComponent<T>();
}

} // namespace engine
