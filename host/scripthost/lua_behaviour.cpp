#include "host/scripthost/lua_behaviour.h"

#include <utility>

#include <fmt/format.h>

#include "engine/core/engine.h"
#include "engine/ui/selectable.h"
#include "host/scripthost/util.h"
#include "script/lua_api.h"

namespace host {

namespace {

int64_t g_cleanUpsRun = 0;

void RunMemoryCleanUp() {
    ++g_cleanUpsRun;
    Util::ClearMemory();
}

// The one clean-up pass of an engine: a PostFrame system that lives as long as the engine.
struct CleanUpPass {
    engine::Engine* engine = nullptr;
    bool pending = false;
};
std::weak_ptr<CleanUpPass> g_pass;

} // namespace

void RequestMemoryCleanUp() {
    engine::Engine* engine = engine::Engine::Current();
    if (engine == nullptr) {
        RunMemoryCleanUp();
        return;
    }
    std::shared_ptr<CleanUpPass> pass = g_pass.lock();
    if (pass == nullptr || pass->engine != engine) {
        pass = std::make_shared<CleanUpPass>();
        pass->engine = engine;
        g_pass = pass;
        // The system holds the pass; when the engine goes, so does the pass.
        engine->AddSystem(engine::FramePhase::PostFrame, [pass] {
            if (pass->pending) {
                pass->pending = false;
                RunMemoryCleanUp();
            }
        });
    }
    pass->pending = true;
}

int64_t MemoryCleanUpsRun() {
    return g_cleanUpsRun;
}

VANTROK_REGISTER_TYPE(LuaBehaviour) {}

LuaBehaviour::~LuaBehaviour() {
    // Destroyed without its OnDestroy (it never woke): no listener may outlive the registry.
    for (auto& [name, click] : buttons) {
        Release(*click);
    }
}

void LuaBehaviour::AddClick(engine::GameObject* go, script::LuaFunction func) {
    if (go == nullptr || !func) {
        return;
    }
    const std::string& name = go->GetName();
    if (buttons.count(name) != 0) {
        throw script::ScriptError(fmt::format(
            "Failed to add a click for '{}': a click is already registered under that name.",
            name));
    }
    auto* button = go->GetComponent<engine::Button>();
    if (button == nullptr) {
        throw script::ScriptError(
            fmt::format("Failed to add a click for '{}': the object has no Button.", name));
    }
    auto click = std::make_shared<Click>();
    click->func = std::move(func);
    click->button = engine::Ref<engine::Button>(button);
    engine::Ref<engine::GameObject> sender(go);
    // A click already under way when the function is released finds it invalid and calls nothing.
    click->listener = button->onClick.AddListener([weak = std::weak_ptr<Click>(click), sender] {
        if (std::shared_ptr<Click> alive = weak.lock()) {
            alive->func.Call(sender.Get());
        }
    });
    buttons.emplace(name, std::move(click));
}

void LuaBehaviour::RemoveClick(engine::GameObject* go) {
    if (go == nullptr) {
        return;
    }
    auto it = buttons.find(go->GetName());
    if (it == buttons.end()) {
        return;
    }
    std::shared_ptr<Click> click = std::move(it->second);
    buttons.erase(it);
    Release(*click);
}

void LuaBehaviour::ClearClick() {
    auto registered = std::exchange(buttons, {});
    for (auto& [name, click] : registered) {
        Release(*click);
    }
}

void LuaBehaviour::Release(Click& click) {
    click.func.Dispose();
    if (engine::Button* button = click.button.Get()) {
        button->onClick.RemoveListener(click.listener);
    }
}

void LuaBehaviour::OnDestroy() {
    ClearClick();
    RequestMemoryCleanUp();
}

} // namespace host
