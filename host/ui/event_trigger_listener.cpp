/*
 * Forwards the UI's notifications to lists of callbacks that scripts fill by name. Registration
 * runs from an Add function through init, which finds or adds the listener, to a lookup that turns
 * the name into a pointer to one of its lists. Delivery runs the other way: the UI calls an On
 * handler, which passes its own list to Notify. The names are split over three lookups because the
 * lists take three types of data.
 */
#include "host/ui/event_trigger_listener.h"

#include <utility>

#include "engine/core/game_object.h"

namespace host {

VANTROK_REGISTER_TYPE(EventTriggerListener) {}

EventTriggerListener* EventTriggerListener::init(engine::GameObject* go) {
    if (go == nullptr) {
        return nullptr;
    }
    // Reusing the listener already there keeps the callbacks of one object together; a second
    // component would split them and each would receive the notifications.
    if (auto* listener = go->GetComponent<EventTriggerListener>()) {
        return listener;
    }
    return go->AddComponent<EventTriggerListener>();
}

// The names each registration member accepts, in the fields' declared order; compared exactly.
EventTriggerListener::PointerEventDelegate*
EventTriggerListener::PointerField(std::string_view eventName) {
    // The table is rebuilt on each call because it points at this instance's own lists, so it
    // cannot be static. The pointer returned is valid only as long as the listener lives.
    const std::pair<std::string_view, PointerEventDelegate*> fields[] = {
        {"onPointerEnter", &onPointerEnter},
        {"onPointerExit", &onPointerExit},
        {"onPointerDown", &onPointerDown},
        {"onPointerUp", &onPointerUp},
        {"onPointerClick", &onPointerClick},
        {"onInitializePotentialDrag", &onInitializePotentialDrag},
        {"onBeginDrag", &onBeginDrag},
        {"onDrag", &onDrag},
        {"onEndDrag", &onEndDrag},
        {"onDrop", &onDrop},
        {"onScroll", &onScroll},
    };
    for (const auto& [name, field] : fields) {
        if (name == eventName) {
            return field;
        }
    }
    return nullptr;
}

EventTriggerListener::BaseEventDelegate*
EventTriggerListener::BaseField(std::string_view eventName) {
    // Submit and cancel belong here with the selection names, as they carry plain EventData. A
    // pointer name such as "onDrag" is not found here and gives nullptr.
    const std::pair<std::string_view, BaseEventDelegate*> fields[] = {
        {"onUpdateSelected", &onUpdateSelected},
        {"onSelect", &onSelect},
        {"onDeselect", &onDeselect},
        {"onSubmit", &onSubmit},
        {"onCancel", &onCancel},
    };
    for (const auto& [name, field] : fields) {
        if (name == eventName) {
            return field;
        }
    }
    return nullptr;
}

EventTriggerListener::AxisEventDelegate*
EventTriggerListener::AxisField(std::string_view eventName) {
    // Movement is the one notification that carries MoveEventData, so a comparison takes the place
    // of a table.
    return eventName == "onMove" ? &onMove : nullptr;
}

void EventTriggerListener::AddListener(engine::GameObject* go, std::string_view eventName,
                                       const PointerEventDelegate::Callback& callback) {
    // The listener is created before the name is checked, so an unknown name still leaves a
    // listener on the object, with nothing added to its lists.
    if (EventTriggerListener* listener = init(go)) {
        if (PointerEventDelegate* field = listener->PointerField(eventName)) {
            field->Add(callback);
        }
    }
}

void EventTriggerListener::AddBaseListener(engine::GameObject* go, std::string_view eventName,
                                           const BaseEventDelegate::Callback& callback) {
    if (EventTriggerListener* listener = init(go)) {
        if (BaseEventDelegate* field = listener->BaseField(eventName)) {
            field->Add(callback);
        }
    }
}

void EventTriggerListener::AddAxisListener(engine::GameObject* go, std::string_view eventName,
                                           const AxisEventDelegate::Callback& callback) {
    if (EventTriggerListener* listener = init(go)) {
        if (AxisEventDelegate* field = listener->AxisField(eventName)) {
            field->Add(callback);
        }
    }
}

// The UI's data lives only for the delivery, so callbacks get a copy they may keep.
template <class Data, class List>
void EventTriggerListener::Notify(const List& list, const Data& eventData) {
    // Leaving early spares the copy for notifications nobody listens to, which matters for
    // frequent ones such as drag and scroll.
    if (list.Empty()) {
        return;
    }
    // Data is deduced from the handler's parameter, so the copy has the type that the list's
    // callbacks take. One copy is made for each delivery, and writing to it does not change the
    // UI's own data.
    list.Invoke(gameObject(), std::make_shared<Data>(eventData));
}

void EventTriggerListener::OnPointerEnter(engine::PointerEventData& d) {
    Notify(onPointerEnter, d);
}
void EventTriggerListener::OnPointerExit(engine::PointerEventData& d) {
    Notify(onPointerExit, d);
}
void EventTriggerListener::OnPointerDown(engine::PointerEventData& d) {
    Notify(onPointerDown, d);
}
void EventTriggerListener::OnPointerUp(engine::PointerEventData& d) {
    Notify(onPointerUp, d);
}
void EventTriggerListener::OnPointerClick(engine::PointerEventData& d) {
    Notify(onPointerClick, d);
}
void EventTriggerListener::OnInitializePotentialDrag(engine::PointerEventData& d) {
    Notify(onInitializePotentialDrag, d);
}
void EventTriggerListener::OnBeginDrag(engine::PointerEventData& d) {
    Notify(onBeginDrag, d);
}
void EventTriggerListener::OnDrag(engine::PointerEventData& d) {
    Notify(onDrag, d);
}
void EventTriggerListener::OnEndDrag(engine::PointerEventData& d) {
    Notify(onEndDrag, d);
}
void EventTriggerListener::OnDrop(engine::PointerEventData& d) {
    Notify(onDrop, d);
}
void EventTriggerListener::OnScroll(engine::PointerEventData& d) {
    Notify(onScroll, d);
}
// From here on the handlers carry EventData, except OnMove; a new handler must pair its data type
// with a list of the same type, or Invoke will not compile.
void EventTriggerListener::OnUpdateSelected(engine::EventData& d) {
    Notify(onUpdateSelected, d);
}
void EventTriggerListener::OnSelect(engine::EventData& d) {
    Notify(onSelect, d);
}
void EventTriggerListener::OnDeselect(engine::EventData& d) {
    Notify(onDeselect, d);
}
void EventTriggerListener::OnMove(engine::MoveEventData& d) {
    Notify(onMove, d);
}
void EventTriggerListener::OnSubmit(engine::EventData& d) {
    Notify(onSubmit, d);
}
void EventTriggerListener::OnCancel(engine::EventData& d) {
    Notify(onCancel, d);
}

} // namespace host
