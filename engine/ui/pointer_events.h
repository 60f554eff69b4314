#pragma once
// Pointer event delivery: each frame, turns the touches (and the mouse, when no finger is down)
// into enter, exit, down, up, click, drag and scroll notifications for the objects under them,
// the way UI systems on phones do:
//
// - A press goes to the first object, from the one hit up through its parents, that handles
//   pointer down (or, failing that, click). Release sends up to that object, and click when the
//   object handling click under the release is the same and no drag took the press over.
// - The first object up the parents that handles drag gets initialize-potential-drag on the
//   press and begin-drag once the pointer has moved drag-threshold pixels; from then on the drag
//   owns the pointer: the press handler gets up and loses its click.
// - Enter and exit follow the pointer across the hierarchy: leaving an object for its child
//   sends nothing to the parent; a finger lifted sends exit to everything it was over.
// - Moving the press to an object that is not the selected one deselects it.

#include <functional>
#include <map>
#include <optional>

#include "engine/ui/event_data.h"

namespace engine {

class Input;

// The object model the events are delivered in. The UI implements it over scene objects.
class EventTargets {
public:
    virtual ~EventTargets() = default;
    // The topmost raycast target under a screen point (target 0 when none).
    virtual UiHit Raycast(glm::vec2 screenPosition) = 0;
    virtual EventTargetId Parent(EventTargetId target) = 0;
    // Whether an active, enabled component of the object handles the event.
    virtual bool Handles(EventTargetId target, UiEvent event) = 0;
    // Calls the handlers of the object's components for the event.
    virtual void Send(EventTargetId target, UiEvent event, EventData& data) = 0;
};

class PointerEventProcessor {
public:
    // Processes this frame's touches and mouse. time is the unscaled time in seconds.
    void Process(const Input& input, EventTargets& targets, float time);

    // Whether the pointer (a finger id, or -1 for the mouse) is over a UI element.
    bool IsPointerOverGameObject(int pointerId = -1) const;
    const PointerEventData* PointerData(int pointerId) const;

    EventTargetId CurrentSelected() const { return m_selected; }
    // Sends deselect to the old and select to the new selection.
    void SetSelected(EventTargets& targets, EventTargetId target);
    // Navigation from outside (keys, pads): sent to the selected object's handlers.
    void SendMove(EventTargets& targets, glm::vec2 move);
    void SendSubmit(EventTargets& targets);
    void SendCancel(EventTargets& targets);
    // Forgets every pointer: exits are sent, drags end.
    void Reset(EventTargets& targets);

    float dragThreshold = 10; // pixels
    float multiClickSeconds = 0.3f;

private:
    void ProcessPress(EventTargets& t, PointerEventData& data, bool pressed, bool released,
                      float time);
    void ProcessDrag(EventTargets& t, PointerEventData& data);
    void HandleEnterExit(EventTargets& t, PointerEventData& data, EventTargetId newEnter);
    void Release(EventTargets& t, PointerEventData& data);

    std::map<int, PointerEventData> m_pointers;
    // The last press of any pointer, so that a finger's quick second tap counts two clicks
    // although each touch has its own pointer.
    EventTargetId m_lastPress = 0;
    float m_lastClickTime = -1000;
    int m_lastClickCount = 0;
    EventTargetId m_selected = 0;
};

// The first object, from target up through its parents, that handles the event; 0 when none.
EventTargetId FindEventHandler(EventTargets& targets, EventTargetId target, UiEvent event);
// Sends the event to that handler; returns it.
EventTargetId SendUpHierarchy(EventTargets& targets, EventTargetId target, UiEvent event,
                              EventData& data);

} // namespace engine
