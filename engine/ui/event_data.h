#pragma once
// What the UI's event delivery hands to handlers: the kinds of notification and their data.
// Targets are named by object id (0 is none), so that this layer works on any object model; the
// UI components map ids to their scene objects.

#include <cstdint>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace engine {

using EventTargetId = uint64_t;

enum class UiEvent {
    PointerEnter,
    PointerExit,
    PointerDown,
    PointerUp,
    PointerClick,
    InitializePotentialDrag,
    BeginDrag,
    Drag,
    EndDrag,
    Drop,
    Scroll,
    UpdateSelected,
    Select,
    Deselect,
    Move,
    Submit,
    Cancel,
};
constexpr int kUiEventCount = int(UiEvent::Cancel) + 1;

// The handler name of an event: "OnPointerClick" and so on.
std::string_view HandlerName(UiEvent event);

// The topmost UI element under a screen point, and how it was found.
struct UiHit {
    EventTargetId target = 0;
    EventTargetId camera = 0; // the canvas's event camera; 0 for a screen-space overlay canvas
    glm::vec2 screenPosition{0, 0};
    glm::vec3 worldPosition{0, 0, 0};
    float distance = 0;    // from the camera; 0 on overlay canvases
    bool overlay = true;   // drawn over everything else, after every camera
    float cameraDepth = 0; // cameras that draw later (deeper) come first
    int sortingLayer = 0;  // the sorting layer's place in the layer order
    int sortingOrder = 0;  // within the layer
    int depth = 0;         // drawing order within the canvas: later is on top
    bool IsValid() const { return target != 0; }
};

// True when a is drawn over b, so a hit on a is found before one on b.
bool RaycastComesFirst(const UiHit& a, const UiHit& b);

struct EventData {
    bool used = false;
    EventTargetId selectedObject = 0;
    virtual ~EventData() = default;
};

enum class PointerButton { Left = 0, Right = 1, Middle = 2 };

struct PointerEventData : EventData {
    int pointerId = 0; // the finger id; -1 for the mouse
    glm::vec2 position{0, 0};
    glm::vec2 delta{0, 0};
    glm::vec2 pressPosition{0, 0};
    glm::vec2 scrollDelta{0, 0};
    PointerButton button = PointerButton::Left;
    int clickCount = 0;
    float clickTime = -1000; // seconds of unscaled time
    bool eligibleForClick = false;
    bool dragging = false;
    bool useDragThreshold = true;

    EventTargetId pointerEnter = 0;    // the object the pointer is over
    EventTargetId pointerPress = 0;    // the handler that took the press
    EventTargetId rawPointerPress = 0; // the object hit by the press
    EventTargetId lastPress = 0;
    EventTargetId pointerDrag = 0; // the handler that takes the drag
    std::vector<EventTargetId> hovered;
    UiHit pointerCurrentRaycast;
    UiHit pointerPressRaycast;

    // The camera of the press (0 on overlay canvases), and of the current hit.
    EventTargetId pressEventCamera() const { return pointerPressRaycast.camera; }
    EventTargetId enterEventCamera() const { return pointerCurrentRaycast.camera; }
    bool IsPointerMoving() const { return delta.x != 0 || delta.y != 0; }
};

enum class MoveDirection { Left, Up, Right, Down, None };

struct MoveEventData : EventData {
    glm::vec2 moveVector{0, 0};
    MoveDirection moveDir = MoveDirection::None;
};

} // namespace engine
