/*
 * Exposes the engine's object model to scripts: objects, game objects, components and transforms,
 * plus the clock and application values. Classes are registered from base to derived, so a type
 * named in Base has its own block further up. Member pointers are passed where the engine's
 * signature already fits, and lambdas stand in where an argument is optional, needs a check or has
 * to be converted. Component searches start from a type name, which ComponentType resolves to
 * engine type information before the engine is asked. Failures detected here are thrown as
 * ScriptError.
 */
#include <optional>

#include <fmt/format.h>

#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/core/instantiate.h"
#include "engine/core/registry.h"
#include "engine/core/time.h"
#include "script/bindings/engine_bindings.h"

namespace script {

namespace {

using engine::Behaviour;
using engine::Component;
using engine::GameObject;
using engine::Object;
using engine::Transform;

// Resolves a script's type name through the registry and returns a reference, so callers have no
// null case to handle. An unregistered name and a registered type that is not a Component are both
// rejected with the same message; "GameObject", for example, fails one test or the other.
const engine::TypeInfo& ComponentType(const std::string& typeName) {
    const engine::TypeInfo* type = engine::TypeRegistry::Instance().Find(typeName);
    // The null test has to come first, because IsA is called through the pointer.
    if (type == nullptr || !type->IsA(Component::StaticType())) {
        throw ScriptError("Failed to find component type '" + typeName + "': no such type.");
    }
    return *type;
}

} // namespace

void BindEngineCore(Bindings& bindings) {
    // Destroy takes an optional delay, and leaving it out passes 0.0f. DestroyImmediate has no
    // delay argument at all.
    bindings.Class<Object>("Object")
        .Property(
            "name", [](Object& o) { return o.GetName(); },
            [](Object& o, std::string name) { o.SetName(std::move(name)); })
        .Method("GetInstanceID", &Object::GetInstanceID)
        .StaticMethod(
            "Destroy",
            [](Object* o, std::optional<float> delay) { Object::Destroy(o, delay.value_or(0.0f)); },
            {"o", "delay"})
        .StaticMethod("DestroyImmediate", [](Object* o) { Object::DestroyImmediate(o); }, {"o"})
        .StaticMethod("Instantiate",
                      [](GameObject& original, std::optional<Transform*> parent,
                         std::optional<bool> worldPositionStays) {
                          // The parent can be missing in two ways: the argument was left out, or
                          // it was given as null. The optional is tested before it is
                          // dereferenced, and both cases give a null game object. Scripts pass a
                          // Transform, while the engine call takes the GameObject that owns it.
                          GameObject* under = parent && *parent ? (*parent)->gameObject() : nullptr;
                          // Left out, worldPositionStays is false here, whereas
                          // Transform.SetParent below treats a missing flag as true.
                          return engine::Instantiate(original, under,
                                                     worldPositionStays.value_or(false));
                      },
                      {"original", "parent", "worldPositionStays"});

    bindings.Class<GameObject>("GameObject")
        .Base<Object>()
        .Constructor(
            [](std::optional<std::string> name) {
                // The default name replaces a missing argument only; an empty string passed by the
                // script is used as given.
                GameObject* created = GameObject::Create(name.value_or("GameObject"));
                // A null result becomes a script error, so the constructor never hands a null
                // object back to the script.
                if (created == nullptr) {
                    throw ScriptError("Failed to create a GameObject: no scene is loaded.");
                }
                return created;
            },
            {"name"})
        .StaticMethod("Find", [](std::string path) { return GameObject::Find(path); }, {"path"})
        .StaticMethod("FindWithTag", [](std::string tag) { return GameObject::FindWithTag(tag); },
                      {"tag"})
        .Property("transform", &GameObject::transform)
        .Property("activeSelf", &GameObject::activeSelf)
        .Property("activeInHierarchy", &GameObject::activeInHierarchy)
        .Property("layer", &GameObject::layer, &GameObject::SetLayer)
        .Property(
            "tag", [](GameObject& g) { return g.tag(); },
            [](GameObject& g, std::string tag) { g.SetTag(std::move(tag)); })
        .Method("SetActive", &GameObject::SetActive, {"active"})
        .Method("CompareTag", [](GameObject& g, std::string tag) { return g.CompareTag(tag); },
                {"tag"})
        .Method("AddComponent",
                [](GameObject& g, std::string typeName) {
                    // The type is resolved before AddComponent is entered, so a bad name throws
                    // without touching the game object.
                    return g.AddComponent(ComponentType(typeName));
                },
                {"typeName"})
        .Method("GetComponent",
                [](GameObject& g, std::string typeName) {
                    // An unknown type name is an error, not an empty result: the throw comes
                    // before the search starts.
                    return g.GetComponent(ComponentType(typeName));
                },
                {"typeName"})
        .Method("GetComponents",
                [](GameObject& g, std::string typeName) {
                    return g.GetComponents(ComponentType(typeName));
                },
                {"typeName"})
        .Method("GetComponentInChildren",
                [](GameObject& g, std::string typeName, std::optional<bool> includeInactive) {
                    // Inactive objects are included only when the script asks for them, as in
                    // GetComponentsInChildren.
                    return g.GetComponentInChildren(ComponentType(typeName),
                                                    includeInactive.value_or(false));
                },
                {"typeName", "includeInactive"})
        .Method("GetComponentsInChildren",
                [](GameObject& g, std::string typeName, std::optional<bool> includeInactive) {
                    return g.GetComponentsInChildren(ComponentType(typeName),
                                                     includeInactive.value_or(false));
                },
                {"typeName", "includeInactive"})
        .Method("GetComponentInParent",
                [](GameObject& g, std::string typeName) {
                    return g.GetComponentInParent(ComponentType(typeName));
                },
                {"typeName"});

    // Both properties are given a getter and no setter, so a script can't move a component to
    // another game object through them.
    bindings.Class<Component>("Component")
        .Base<Object>()
        .Property("gameObject", &Component::gameObject)
        .Property("transform", &Component::transform)
        .Method("GetComponent",
                [](Component& c, std::string typeName) {
                    // The search runs on the owning game object, so calling this on a component
                    // gives the same result as calling it on its game object.
                    return c.gameObject()->GetComponent(ComponentType(typeName));
                },
                {"typeName"});

    bindings.Class<Behaviour>("Behaviour")
        .Base<Component>()
        .Property("enabled", &Behaviour::IsEnabled, &Behaviour::SetEnabled)
        .Property("isActiveAndEnabled", &Behaviour::IsActiveAndEnabled);

    // Registered ahead of Transform, whose Rotate takes a Space argument.
    bindings.Enum<engine::Space>("Space",
                                 {{"World", engine::Space::World}, {"Self", engine::Space::Self}});
    // Most properties pair an engine getter with its setter, while lossyScale, childCount and root
    // have a getter alone. Assigning parent calls SetParent with true, so it acts like the
    // SetParent method with its flag left out. To pass false, a script has to use the method.
    bindings.Class<Transform>("Transform")
        .Base<Component>()
        .Property("position", &Transform::position, &Transform::SetPosition)
        .Property("localPosition", &Transform::localPosition, &Transform::SetLocalPosition)
        .Property("rotation", &Transform::rotation, &Transform::SetRotation)
        .Property("localRotation", &Transform::localRotation, &Transform::SetLocalRotation)
        .Property("localScale", &Transform::localScale, &Transform::SetLocalScale)
        .Property("eulerAngles", &Transform::eulerAngles, &Transform::SetEulerAngles)
        .Property("localEulerAngles", &Transform::localEulerAngles, &Transform::SetLocalEulerAngles)
        .Property("lossyScale", &Transform::lossyScale)
        .Property(
            "parent", [](Transform& t) { return t.parent(); },
            [](Transform& t, Transform* parent) { t.SetParent(parent, true); })
        .Property("childCount", &Transform::childCount)
        .Property("root", &Transform::root)
        .Method("SetParent",
                [](Transform& t, Transform* parent, std::optional<bool> worldPositionStays) {
                    // The default of true keeps this in step with assigning the parent property;
                    // change both together.
                    t.SetParent(parent, worldPositionStays.value_or(true));
                },
                {"parent", "worldPositionStays"})
        .Method("GetChild",
                [](Transform& t, int index) {
                    // Indices start at zero, unlike Lua's usual lists. With three children, 0, 1
                    // and 2 pass while -1 and 3 throw; with no children, every index throws. The
                    // check runs before the engine call, so GetChild receives an index within
                    // range.
                    if (index < 0 || index >= t.childCount()) {
                        throw ScriptError(
                            fmt::format("Failed to get child {}: the transform has {} children.",
                                        index, t.childCount()));
                    }
                    return t.GetChild(index);
                },
                {"index"})
        .Method("Find", [](Transform& t, std::string path) { return t.Find(path); }, {"path"})
        .Method("IsChildOf", [](Transform& t, Transform* other) { return t.IsChildOf(other); },
                {"other"})
        .Method("Translate", &Transform::Translate, {"translation"})
        .Method("Rotate",
                [](Transform& t, glm::vec3 degrees, std::optional<engine::Space> relativeTo) {
                    // A missing space means Self, so a plain Rotate turns the transform about its
                    // own axes; World has to be asked for.
                    t.Rotate(degrees, relativeTo.value_or(engine::Space::Self));
                },
                {"eulers", "relativeTo"})
        .Method("TransformPoint", &Transform::TransformPoint, {"point"})
        .Method("InverseTransformPoint", &Transform::InverseTransformPoint, {"point"})
        .Method("GetSiblingIndex", &Transform::GetSiblingIndex)
        .Method("SetSiblingIndex", &Transform::SetSiblingIndex, {"index"})
        .Method("SetAsFirstSibling", &Transform::SetAsFirstSibling)
        .Method("SetAsLastSibling", &Transform::SetAsLastSibling);

    // The values come from getters that ask engine::Time, not from numbers stored at binding time.
    // Only timeScale has a setter; the others are read-only to scripts.
    bindings.StaticClass("Time")
        .StaticProperty("time", [] { return engine::Time::time(); })
        .StaticProperty("unscaledTime", [] { return engine::Time::unscaledTime(); })
        .StaticProperty("deltaTime", [] { return engine::Time::deltaTime(); })
        .StaticProperty("unscaledDeltaTime", [] { return engine::Time::unscaledDeltaTime(); })
        .StaticProperty("realtimeSinceStartup", [] { return engine::Time::realtimeSinceStartup(); })
        .StaticProperty("fixedDeltaTime", [] { return engine::Time::fixedDeltaTime(); })
        .StaticProperty("frameCount", [] { return engine::Time::frameCount(); })
        .StaticProperty(
            "timeScale", [] { return engine::Time::timeScale(); },
            [](double scale) { engine::Time::SetTimeScale(scale); });

    using engine::Application;
    // Platform and language reach scripts as text: engine::ToString gives the name of the enum
    // value, and the std::string built from it owns its characters. Scripts therefore compare
    // strings, and renaming a value in ToString changes what they see.
    bindings.StaticClass("Application")
        .StaticProperty("persistentDataPath", [] { return Application::persistentDataPath(); })
        .StaticProperty("temporaryCachePath", [] { return Application::temporaryCachePath(); })
        .StaticProperty("platform",
                        [] { return std::string(engine::ToString(Application::platform())); })
        .StaticProperty("systemLanguage", [] {
            return std::string(engine::ToString(Application::systemLanguage()));
        });
}

} // namespace script
