/*
 * Brings up the main scene, both at the first start and when the game is restarted. Each of the
 * two components waits in Update for one second of frame time, counted by DueOnce, and then starts
 * its loading coroutine once. LoadAsyncScene loads the main scene and then drops the start scene.
 * ReloadGame first destroys the old game's objects and resets its network, facade and tween state,
 * then replaces the main scene and drops the reload scene.
 */
#include "host/launch/scene_loaders.h"

#include <array>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "host/core/facade.h"
#include "host/launch/develop_mode_controller.h"
#include "host/launch/launch_scenes.h"
#include "host/net/network_manager.h"
#include "host/net/socket_client.h"
#include "host/services/application_focus_notify.h"
#include "tween/tween_manager.h"
#include "tween/tween_root.h"

namespace host {

namespace {

// Objects with these names stay through a restart. The names are compared exactly, so renaming
// such an object in a scene means changing it here too.
constexpr std::array<std::string_view, 8> kSurvivors = {
    "reload",
    "Reporter",
    "FireBaseController",
    "Firebase Services",
    "BuglyController",
    "DevelopModeController",
    "IAPUtil",
    tween::TweenRoot::kObjectName,
};

// One second of frame time after creation, once: true on the frame it fires.
bool DueOnce(float& timeCount) {
    // A negative count marks that it has fired, which makes the later frames do nothing. With
    // frames of 0.4 s the count goes 0.4, 0.8, 1.2 and fires on the third.
    if (timeCount < 0) {
        return false;
    }
    timeCount += static_cast<float>(engine::Time::deltaTime());
    if (timeCount < 1) {
        return false;
    }
    timeCount = -1;
    return true;
}

// Walks down from object and gathers what has to go. Inactive objects are passed over with
// everything below them. A surviving object protects only itself: its children are judged one by
// one.
void CollectDoomed(engine::GameObject& object, std::vector<engine::GameObject*>& doomed) {
    if (!object.activeInHierarchy()) {
        return;
    }
    if (!ReloadGame::Survives(object)) {
        // Its children go with it.
        doomed.push_back(&object);
        return;
    }
    for (const auto& child : object.children()) {
        CollectDoomed(*child, doomed);
    }
}

} // namespace

VANTROK_REGISTER_TYPE(LoadAsyncScene) {
    type.Field("timeCount", &LoadAsyncScene::timeCount);
}

VANTROK_REGISTER_TYPE(ReloadGame) {
    type.Field("timeCount", &ReloadGame::timeCount);
}

void LoadAsyncScene::Update() {
    if (DueOnce(timeCount)) {
        StartCoroutine(LoadMain());
    }
}

engine::Routine LoadAsyncScene::LoadMain() {
    engine::SceneSystem& scenes = engine::Engine::Current()->Scenes();
    async = scenes.LoadSceneAsync(std::string(launch_scenes::kMainScene),
                                  engine::LoadSceneMode::Additive);
    // The start scene is unloaded only after this wait, so there is a loaded scene throughout.
    while (!async->IsDone()) {
        co_await engine::NextFrame{};
    }
    (void)scenes.UnloadSceneAsync(std::string(launch_scenes::kStartScene));
}

// Survival goes by name, or by identity for the develop-mode controller's test agent. While there
// is no agent its pointer is null and matches no object.
bool ReloadGame::Survives(const engine::GameObject& object) {
    for (std::string_view name : kSurvivors) {
        if (object.GetName() == name) {
            return true;
        }
    }
    return &object == DevelopModeController::TestAgent();
}

void ReloadGame::Update() {
    if (!DueOnce(timeCount)) {
        return;
    }
    // The old game is taken down before LoadMainAgain starts, so the new main scene does not meet
    // the earlier facade or network state.
    DestroyGame();
    ApplicationFocusNotify::setInited(false);
    SocketClient::SetRestart(true);
    NetworkManager::Clear();
    AppFacade::Release();
    // The runtime closes with the GameManager at the end of this frame; the tweens, and the
    // script functions they hold, go first.
    tween::TweenManager::Default().KillAll();
    StartCoroutine(LoadMainAgain());
}

void ReloadGame::DestroyGame() {
    // Objects are collected first and destroyed afterwards, so the scene lists and child lists are
    // not changed while they are being walked.
    std::vector<engine::GameObject*> doomed;
    for (engine::Scene* scene : engine::Engine::Current()->Scenes().LoadedScenes()) {
        for (engine::GameObject* root : scene->GetRootGameObjects()) {
            CollectDoomed(*root, doomed);
        }
    }
    for (engine::GameObject* object : doomed) {
        engine::Object::Destroy(object);
    }
}

engine::Routine ReloadGame::LoadMainAgain() {
    engine::SceneSystem& scenes = engine::Engine::Current()->Scenes();
    // The unload is awaited because the same scene is loaded next; otherwise two copies could
    // exist side by side.
    co_await scenes.UnloadSceneAsync(std::string(launch_scenes::kMainScene));
    async = scenes.LoadSceneAsync(std::string(launch_scenes::kMainScene),
                                  engine::LoadSceneMode::Additive);
    while (!async->IsDone()) {
        co_await engine::NextFrame{};
    }
    // The restart flag, set in Update, stays up until the main scene is loaded again.
    SocketClient::SetRestart(false);
    (void)scenes.UnloadSceneAsync(std::string(launch_scenes::kReloadScene));
}

} // namespace host
