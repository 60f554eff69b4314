#include "host/launch/launch_scenes.h"

#include "engine/core/engine.h"
#include "engine/log.h"

namespace host::launch_scenes {

std::string SceneName(std::string_view path) {
    size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::shared_ptr<engine::SceneLoadOperation> LoadAdditive(std::string_view path) {
    engine::Engine* engine = engine::Engine::Current();
    if (engine == nullptr) {
        engine::Log::Error("Failed to load scene '{}': no engine is running.", path);
        return nullptr;
    }
    return engine->Scenes().LoadSceneAsync(SceneName(path), engine::LoadSceneMode::Additive);
}

void StartReload() {
    (void)LoadAdditive(kReloadScenePath);
}

} // namespace host::launch_scenes
