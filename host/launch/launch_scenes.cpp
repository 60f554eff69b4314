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
    // The dialogs that start a reload stay up while it runs; a second tap would start a second
    // teardown in the middle of the first (two at once left no game at all).
    if (engine::Engine* engine = engine::Engine::Current()) {
        engine::SceneSystem& scenes = engine->Scenes();
        if (scenes.GetSceneByName(kReloadScene) != nullptr || scenes.IsLoading(kReloadScene)) {
            return;
        }
    }
    (void)LoadAdditive(kReloadScenePath);
}

} // namespace host::launch_scenes
