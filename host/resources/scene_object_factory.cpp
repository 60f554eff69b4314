#include "host/resources/scene_object_factory.h"

#include "engine/assets/asset_system.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/instantiate.h"
#include "script/binding.h"

namespace host {

VANTROK_REGISTER_TYPE(DontDestoryObject) {}

engine::GameObject* SceneObjectFactory::create(const std::string& filePath) {
    engine::Object* asset = engine::Resources::Load(filePath);
    auto* original = engine::Cast<engine::GameObject>(asset);
    // Only a template copies into a scene object; a copy of any other asset would be no scene
    // object, so none is made.
    return original != nullptr ? engine::Instantiate(*original) : nullptr;
}

void DontDestoryObject::Awake() {
    if (engine::Engine* engine = engine::Engine::Current()) {
        engine->Scenes().DontDestroyOnLoad(gameObject());
    }
}

void BindSceneObjectFactory(script::Bindings& bindings) {
    bindings.StaticClass("Cstolua.SceneObjectFactory")
        .StaticMethod("create",
                      [](std::string filePath) { return SceneObjectFactory::create(filePath); },
                      {"filePath"});
}

} // namespace host
