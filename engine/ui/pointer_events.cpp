/*
 * Keeps one record per finger, plus one under id -1 for the mouse, and takes each through a
 * raycast, then press or release, then enter and exit, then drag. These steps leave their results
 * in the record for later steps and frames, so their order in Process matters. Events reach an
 * object either by a walk up the parents to the first handler or directly, when its id was
 * recorded earlier. The selection and the last press are shared by all pointers and outlive them.
 */
#include "engine/ui/pointer_events.h"

#include <algorithm>

#include "engine/input/input.h"

namespace engine {

EventTargetId FindEventHandler(EventTargets& targets, EventTargetId target, UiEvent event) {
    // Bounded by the hierarchy's depth; the cap guards against a broken parent chain.
    for (int guard = 0; target != 0 && guard < 10000; ++guard) {
        if (targets.Handles(target, event))
            return target;
        target = targets.Parent(target);
    }
    // Also reached when the cap stops a looping chain, so callers see a broken hierarchy as one
    // without a handler.
    return 0;
}

EventTargetId SendUpHierarchy(EventTargets& targets, EventTargetId target, UiEvent event,
                              EventData& data) {
    EventTargetId handler = FindEventHandler(targets, target, event);
    if (handler != 0)
        targets.Send(handler, event, data);
    return handler;
}

namespace {
void SendTo(EventTargets& targets, EventTargetId target, UiEvent event, EventData& data) {
    if (target != 0 && targets.Handles(target, event))
        targets.Send(target, event, data);
}

bool IsAncestorOrSelf(EventTargets& targets, EventTargetId ancestor, EventTargetId target) {
    for (int guard = 0; target != 0 && guard < 10000; ++guard) {
        if (target == ancestor)
            return true;
        target = targets.Parent(target);
    }
    return false;
}

// Climbs from a to the first object that is b or an ancestor of b. Siblings A and B under P give
// P; a child and its parent give the parent. If either id is 0 the result is 0, and callers then
// walk all the way up.
EventTargetId CommonRoot(EventTargets& targets, EventTargetId a, EventTargetId b) {
    for (int guard = 0; a != 0 && guard < 10000; ++guard) {
        if (IsAncestorOrSelf(targets, a, b))
            return a;
        a = targets.Parent(a);
    }
    return 0;
}
} // namespace

// Both walks stop short of the common root, so objects that stay under the pointer hear nothing.
// Going from child C to its parent P the root is P: C gets exit and P gets no second enter. Exits
// go out before enters.
void PointerEventProcessor::HandleEnterExit(EventTargets& t, PointerEventData& data,
                                            EventTargetId newEnter) {
    if (newEnter == 0 || data.pointerEnter == 0) {
        std::vector<EventTargetId> hovered = std::move(data.hovered);
        data.hovered.clear();
        for (EventTargetId h : hovered)
            SendTo(t, h, UiEvent::PointerExit, data);
        if (newEnter == 0) {
            data.pointerEnter = 0;
            return;
        }
    }
    if (data.pointerEnter == newEnter && !data.hovered.empty())
        return;
    EventTargetId root = CommonRoot(t, data.pointerEnter, newEnter);
    if (data.pointerEnter != 0) {
        for (EventTargetId e = data.pointerEnter; e != 0 && e != root; e = t.Parent(e)) {
            SendTo(t, e, UiEvent::PointerExit, data);
            std::erase(data.hovered, e);
        }
    }
    data.pointerEnter = newEnter;
    for (EventTargetId e = newEnter; e != 0 && e != root; e = t.Parent(e)) {
        SendTo(t, e, UiEvent::PointerEnter, data);
        data.hovered.push_back(e);
    }
}

// A mouse can go down and up within one frame, with both flags set. The press part then runs first
// and leaves pointerPress for Release to use.
void PointerEventProcessor::ProcessPress(EventTargets& t, PointerEventData& data, bool pressed,
                                         bool released, float time) {
    const EventTargetId over = data.pointerCurrentRaycast.target;
    if (pressed) {
        data.eligibleForClick = true;
        data.delta = {0, 0};
        data.dragging = false;
        data.useDragThreshold = true;
        data.pressPosition = data.position;
        data.pointerPressRaycast = data.pointerCurrentRaycast;
        // A press outside the selection clears it, but selects nothing itself. With nothing
        // selected and no Select handler here, both sides are 0 and nothing is sent.
        if (FindEventHandler(t, over, UiEvent::Select) != m_selected)
            SetSelected(t, 0);
        if (data.pointerEnter != over) {
            HandleEnterExit(t, data, over);
            data.pointerEnter = over;
        }
        EventTargetId press = SendUpHierarchy(t, over, UiEvent::PointerDown, data);
        // An object that handles click but not pointer down must still become the press target, or
        // Release could not match it with its click handler.
        if (press == 0)
            press = FindEventHandler(t, over, UiEvent::PointerClick);
        // The gap runs from the previous press, so a row of taps keeps counting: with 0.3 seconds
        // allowed, presses on one object at 0, 0.2 and 0.4 seconds count 1, 2 and 3. A press
        // without a handler counts 1.
        if (press != 0 && press == m_lastPress && time - m_lastClickTime < multiClickSeconds)
            data.clickCount = m_lastClickCount + 1;
        else
            data.clickCount = 1;
        data.clickTime = time;
        m_lastPress = press;
        m_lastClickTime = time;
        m_lastClickCount = data.clickCount;
        data.pointerPress = press;
        data.rawPointerPress = over;
        data.pointerDrag = FindEventHandler(t, over, UiEvent::Drag);
        // Sent before any movement, so the drag target can still adjust the event data, such as
        // clearing useDragThreshold to let the drag begin on the first movement.
        if (data.pointerDrag != 0)
            SendTo(t, data.pointerDrag, UiEvent::InitializePotentialDrag, data);
    }
    if (released)
        Release(t, data);
}

// Sends up, then click or drop, then end-drag. The drag fields are cleared after the drop, so its
// handler can still see what is dragged. An object that is both press and drag target keeps its
// press during the drag; released over it, it gets a click if it handles one, and no drop is sent.
void PointerEventProcessor::Release(EventTargets& t, PointerEventData& data) {
    const EventTargetId over = data.pointerCurrentRaycast.target;
    SendTo(t, data.pointerPress, UiEvent::PointerUp, data);
    EventTargetId upHandler = FindEventHandler(t, over, UiEvent::PointerClick);
    if (data.pointerPress != 0 && data.pointerPress == upHandler && data.eligibleForClick)
        SendTo(t, data.pointerPress, UiEvent::PointerClick, data);
    else if (data.pointerDrag != 0 && data.dragging)
        SendUpHierarchy(t, over, UiEvent::Drop, data);
    data.eligibleForClick = false;
    if (data.pointerPress != 0)
        data.lastPress = data.pointerPress;
    data.pointerPress = 0;
    data.rawPointerPress = 0;
    if (data.pointerDrag != 0 && data.dragging)
        SendTo(t, data.pointerDrag, UiEvent::EndDrag, data);
    data.dragging = false;
    data.pointerDrag = 0;
}

void PointerEventProcessor::ProcessDrag(EventTargets& t, PointerEventData& data) {
    if (!data.IsPointerMoving() || data.pointerDrag == 0)
        return;
    if (!data.dragging) {
        // Measured from where the press began, so slow movement adds up over frames. With a
        // threshold of 10, a move of (6, 8) gives 100 >= 100 and starts the drag.
        glm::vec2 d = data.pressPosition - data.position;
        if (!data.useDragThreshold || d.x * d.x + d.y * d.y >= dragThreshold * dragThreshold) {
            SendTo(t, data.pointerDrag, UiEvent::BeginDrag, data);
            data.dragging = true;
        }
    }
    if (!data.dragging)
        return;
    // The drag takes the pointer over: the press ends without a click.
    if (data.pointerPress != data.pointerDrag) {
        SendTo(t, data.pointerPress, UiEvent::PointerUp, data);
        data.eligibleForClick = false;
        data.pointerPress = 0;
        data.rawPointerPress = 0;
    }
    SendTo(t, data.pointerDrag, UiEvent::Drag, data);
}

void PointerEventProcessor::Process(const Input& input, EventTargets& targets, float time) {
    const std::vector<Touch> touches = input.Touches();
    for (const Touch& touch : touches) {
        auto [it, created] = m_pointers.try_emplace(touch.fingerId);
        PointerEventData& data = it->second;
        data.pointerId = touch.fingerId;
        // Must be taken before position is overwritten. A new touch has no earlier position to
        // compare with, so it starts at zero.
        data.delta = created || touch.phase == TouchPhase::Began ? glm::vec2(0)
                                                                 : touch.position - data.position;
        data.position = touch.position;
        data.button = PointerButton::Left;
        data.scrollDelta = {0, 0};
        data.pointerCurrentRaycast = targets.Raycast(data.position);
        const bool pressed = touch.phase == TouchPhase::Began;
        const bool released =
            touch.phase == TouchPhase::Ended || touch.phase == TouchPhase::Canceled;
        if (touch.phase == TouchPhase::Canceled)
            data.eligibleForClick = false; // a cancelled touch never clicks
        if (released && pressed) {
            ProcessPress(targets, data, true, false, time);
            ProcessPress(targets, data, false, true, time);
        } else {
            ProcessPress(targets, data, pressed && !released, released, time);
        }
        if (!released) {
            HandleEnterExit(targets, data, data.pointerCurrentRaycast.target);
            ProcessDrag(targets, data);
        } else {
            HandleEnterExit(targets, data, 0);
            m_pointers.erase(it);
        }
    }

    // The mouse, for hovering and the wheel, and for presses when it does not act as a finger.
    if (!input.MousePresent())
        return;
    auto [it, created] = m_pointers.try_emplace(-1);
    PointerEventData& mouse = it->second;
    mouse.pointerId = -1;
    mouse.delta = created ? glm::vec2(0) : input.MousePosition() - mouse.position;
    mouse.position = input.MousePosition();
    mouse.scrollDelta = input.MouseScrollDelta();
    mouse.button = PointerButton::Left;
    // With touches present the mouse loses its hover and sends no press. Its position was still
    // updated above, so its delta does not jump afterwards.
    if (!touches.empty()) {
        HandleEnterExit(targets, mouse, 0);
        return;
    }
    mouse.pointerCurrentRaycast = targets.Raycast(mouse.position);
    ProcessPress(targets, mouse, input.GetMouseButtonDown(0), input.GetMouseButtonUp(0), time);
    HandleEnterExit(targets, mouse, mouse.pointerCurrentRaycast.target);
    ProcessDrag(targets, mouse);
    if (mouse.scrollDelta != glm::vec2(0))
        SendUpHierarchy(targets, mouse.pointerCurrentRaycast.target, UiEvent::Scroll, mouse);

    if (m_selected != 0) {
        EventData data;
        data.selectedObject = m_selected;
        SendTo(targets, m_selected, UiEvent::UpdateSelected, data);
    }
}

bool PointerEventProcessor::IsPointerOverGameObject(int pointerId) const {
    const PointerEventData* data = PointerData(pointerId);
    return data && data->pointerEnter != 0;
}

// std::map keeps entries in place as others come and go, so the pointer stays valid until its own
// finger lifts or Reset clears the map.
const PointerEventData* PointerEventProcessor::PointerData(int pointerId) const {
    auto it = m_pointers.find(pointerId);
    return it == m_pointers.end() ? nullptr : &it->second;
}

// Deselect goes out while m_selected still names the old object, select once it names the new one.
// Target 0 just clears the selection.
void PointerEventProcessor::SetSelected(EventTargets& targets, EventTargetId target) {
    if (target == m_selected)
        return;
    EventData data;
    data.selectedObject = m_selected;
    SendTo(targets, m_selected, UiEvent::Deselect, data);
    m_selected = target;
    data.selectedObject = target;
    SendTo(targets, m_selected, UiEvent::Select, data);
}

// The longer axis picks the direction and a tie goes to the vertical one: (0.5, 0.5) is Up.
void PointerEventProcessor::SendMove(EventTargets& targets, glm::vec2 move) {
    MoveEventData data;
    data.selectedObject = m_selected;
    data.moveVector = move;
    if (move == glm::vec2(0))
        data.moveDir = MoveDirection::None;
    else if (std::abs(move.x) > std::abs(move.y))
        data.moveDir = move.x > 0 ? MoveDirection::Right : MoveDirection::Left;
    else
        data.moveDir = move.y > 0 ? MoveDirection::Up : MoveDirection::Down;
    SendUpHierarchy(targets, m_selected, UiEvent::Move, data);
}

void PointerEventProcessor::SendSubmit(EventTargets& targets) {
    EventData data;
    data.selectedObject = m_selected;
    SendUpHierarchy(targets, m_selected, UiEvent::Submit, data);
}

void PointerEventProcessor::SendCancel(EventTargets& targets) {
    EventData data;
    data.selectedObject = m_selected;
    SendUpHierarchy(targets, m_selected, UiEvent::Cancel, data);
}

// Click eligibility is dropped first, so Release sends up and end-drag without a click. The
// selection and the click count stay as they are.
void PointerEventProcessor::Reset(EventTargets& targets) {
    for (auto& [id, data] : m_pointers) {
        data.eligibleForClick = false;
        if (data.pointerPress != 0 || data.pointerDrag != 0)
            Release(targets, data);
        HandleEnterExit(targets, data, 0);
    }
    m_pointers.clear();
}

} // namespace engine
