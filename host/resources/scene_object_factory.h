#pragma once
// Scene objects from the built-in resources folder without bundles (scripts reach it as
// Cstolua.SceneObjectFactory), and the component that keeps its object across scene loads.

#include <string>

#include "engine/core/component.h"

namespace engine {
class GameObject;
}
namespace script {
class Bindings;
}

namespace host {

class SceneObjectFactory {
public:
    // A copy of the template at filePath (inside the resources folder, without extension) as a
    // new root of the current scene, not parented, activated or registered; null when nothing
    // is found there or it is not a template.
    static engine::GameObject* create(const std::string& filePath);
};

// On creation, moves its object (with its children) to the scene that survives scene loads.
class DontDestoryObject : public engine::Behaviour {
    VANTROK_OBJECT(DontDestoryObject, engine::Behaviour)
    void Awake() override;
};

void BindSceneObjectFactory(script::Bindings& bindings);

} // namespace host
