#pragma once
// The UI of one engine: input, the event delivery, the raycast through the canvases and their
// drawing. Installed on an engine, it runs in two frame phases: Input (sources, then touches,
// then events) and Draw (the canvases into the picture, then the window when there is one).
//
// Drawing order: overlay canvases over camera canvases; camera canvases by camera depth; then
// sorting layer, sorting order and the order in the hierarchy (children over parents, later
// siblings over earlier ones). The raycast takes the topmost raycast target under the point
// whose canvas groups let raycasts through and whose masks do not clip the point.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine.h"
#include "engine/input/input.h"
#include "engine/input/scripted_input.h"
#include "engine/input/sdl_input.h"
#include "engine/render/render_target.h"
#include "engine/render/text_layout.h"
#include "engine/render/window.h"
#include "engine/status.h"
#include "engine/ui/pointer_events.h"

namespace engine {

class Camera;
class Canvas;
class GameObject;
class Graphic;

// Registers the UI's component types with the type registry (done by UiSystem too).
void RegisterUiTypes();

struct UiSystemDef {
    bool headless = true;
    std::string windowTitle = "Vantrok";
    // The window shows the screen at this scale (a phone screen is larger than most desktops).
    float windowScale = 0.5f;
    // Headless runs draw only when something reads the picture (a screenshot); without a
    // window and without this, the Draw phase does nothing.
    bool drawHeadless = true;
};

class UiSystem : public EventTargets {
public:
    explicit UiSystem(Engine& engine, UiSystemDef def = {});
    ~UiSystem() override;
    UiSystem(const UiSystem&) = delete;
    UiSystem& operator=(const UiSystem&) = delete;

    // The UI system made last and still alive; nullptr when none.
    static UiSystem* Current();

    Input& input() { return m_input; }
    ScriptedInput& scriptedInput() { return m_scripted; }
    PointerEventProcessor& events() { return m_events; }
    RenderTarget& target() { return *m_target; }
    Window* window() { return m_window.get(); }
    // Why the window did not open, when it did not.
    const std::string& windowError() const { return m_windowError; }

    // The two frame phases; the engine calls them, tests may too.
    void ProcessInput();
    void DrawFrame();
    // The last drawn picture as a PNG.
    Status SaveScreenshot(const std::string& path) const;

    // Every raycast target under the point, topmost first.
    std::vector<UiHit> RaycastAll(glm::vec2 screenPoint);
    bool IsPointerOverGameObject(int pointerId = -1) const {
        return m_events.IsPointerOverGameObject(pointerId);
    }
    // The screen point at the centre of an object named "Scene/Path/To/Object" or
    // "Path/To/Object"; nullopt when it does not exist or is inactive.
    std::optional<glm::vec2> ScreenPointOf(std::string_view path) const;

    static GameObject* ObjectOf(EventTargetId id);
    static Camera* CameraOf(EventTargetId id);

    // EventTargets over the scene objects.
    UiHit Raycast(glm::vec2 screenPoint) override;
    EventTargetId Parent(EventTargetId target) override;
    bool Handles(EventTargetId target, UiEvent event) override;
    void Send(EventTargetId target, UiEvent event, EventData& data) override;

private:
    struct Item {
        Ref<Graphic> graphic;
        Camera* camera;
        UiHit key; // sorting fields filled; target is the object
        float alpha;
        bool blocksRaycasts;
        std::optional<Rect> clip;
        float distance = 0; // of the root canvas from its camera, for sorting with the world
    };
    std::vector<Item> Collect();
    void DrawCamera(Camera& camera, bool first, const std::vector<const Item*>& ui);
    void DrawItem(const Item& item);
    void Walk(GameObject* object, const Canvas* root, const Canvas* sorting, Camera* camera,
              float alpha, bool blocks, std::optional<Rect> clip, std::vector<Item>& items);

    Engine& m_engine;
    UiSystem* m_previous = nullptr;
    Input m_input;
    ScriptedInput m_scripted;
    SdlInputSource m_sdl;
    PointerEventProcessor m_events;
    std::unique_ptr<RenderTarget> m_target;
    TextRenderer m_text;
    std::unique_ptr<Window> m_window;
    std::string m_windowError;
    Engine::SystemId m_inputSystem = 0;
    Engine::SystemId m_drawSystem = 0;
    int m_depth = 0;
    bool m_draw = true;
    // While events are delivered, every pointer's raycast reads the UI as the frame began.
    std::optional<std::vector<Item>> m_frameItems;
};

} // namespace engine
