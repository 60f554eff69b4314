#pragma once
// The two components that move the game between its scenes.
//
// LoadAsyncScene (start scene): one second of frame time after it is created, loads "main"
// additively and, once that is done, unloads "launch".
//
// ReloadGame (reload scene): one second after it is created, tears the running game down and
// loads "main" again, so that start-up and the whole launch run once more in this process:
// every active scene object whose name is not in the survival list is destroyed (the
// "GameManager" object with the named managers among them), the focus notices wait for the
// scripts again, socket events stop being queued and the queue is emptied, the facade is
// released, every tween is killed (the tweening library's root object survives); then "main" is
// unloaded and loaded again, the socket's restart flag cleared and "reload" unloaded.

#include <memory>
#include <string_view>

#include "engine/core/component.h"
#include "engine/core/routine.h"
#include "engine/core/scene.h"

namespace engine {
class GameObject;
}

namespace host {

class LoadAsyncScene : public engine::Behaviour {
    VANTROK_OBJECT(LoadAsyncScene, engine::Behaviour)
    std::shared_ptr<engine::SceneLoadOperation> async;
    // Seconds since creation; -1 once fired.
    float timeCount = 0;

    void Update() override;

private:
    engine::Routine LoadMain();
};

class ReloadGame : public engine::Behaviour {
    VANTROK_OBJECT(ReloadGame, engine::Behaviour)
    std::shared_ptr<engine::SceneLoadOperation> async;
    float timeCount = 0;

    void Update() override;

    // Objects that keep running across a reload, by name.
    static bool Survives(const engine::GameObject& object);

private:
    void DestroyGame();
    engine::Routine LoadMainAgain();
};

} // namespace host
