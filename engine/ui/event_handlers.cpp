/*
 * Routes a UI event to a component through the handler interface that matches it. The switch picks
 * the interface, the data type and the method for the event; the template then finds out at run
 * time whether the component implements that interface and, given data, makes the call. The same
 * path therefore serves both to ask whether a component handles an event and to deliver it.
 */
#include "engine/ui/event_handlers.h"

#include "engine/core/component.h"

namespace engine {

namespace {
// The cast goes sideways, from Component to an interface unrelated to it, so it needs dynamic_cast
// and succeeds only if the object's class derives from both. A null component casts to null and
// counts as not handling the event.
template <typename Interface, typename Data, typename Method>
bool Deliver(Component* component, EventData* data, Method method) {
    auto* handler = dynamic_cast<Interface*>(component);
    if (handler == nullptr)
        return false;
    // Null data makes this a pure query. Data of another type than the handler takes is not
    // delivered, yet the result is still true, because it reports the interface and not the call.
    if (data != nullptr)
        if (auto* typed = dynamic_cast<Data*>(data))
            (handler->*method)(*typed);
    return true;
}
} // namespace

// A new event needs its case here as well as its interface, its enumerator and its name.
bool DispatchUiEvent(Component* component, UiEvent event, EventData* data) {
    switch (event) {
    case UiEvent::PointerEnter:
        return Deliver<IPointerEnterHandler, PointerEventData>(
            component, data, &IPointerEnterHandler::OnPointerEnter);
    case UiEvent::PointerExit:
        return Deliver<IPointerExitHandler, PointerEventData>(component, data,
                                                              &IPointerExitHandler::OnPointerExit);
    case UiEvent::PointerDown:
        return Deliver<IPointerDownHandler, PointerEventData>(component, data,
                                                              &IPointerDownHandler::OnPointerDown);
    case UiEvent::PointerUp:
        return Deliver<IPointerUpHandler, PointerEventData>(component, data,
                                                            &IPointerUpHandler::OnPointerUp);
    case UiEvent::PointerClick:
        return Deliver<IPointerClickHandler, PointerEventData>(
            component, data, &IPointerClickHandler::OnPointerClick);
    case UiEvent::InitializePotentialDrag:
        return Deliver<IInitializePotentialDragHandler, PointerEventData>(
            component, data, &IInitializePotentialDragHandler::OnInitializePotentialDrag);
    case UiEvent::BeginDrag:
        return Deliver<IBeginDragHandler, PointerEventData>(component, data,
                                                            &IBeginDragHandler::OnBeginDrag);
    case UiEvent::Drag:
        return Deliver<IDragHandler, PointerEventData>(component, data, &IDragHandler::OnDrag);
    case UiEvent::EndDrag:
        return Deliver<IEndDragHandler, PointerEventData>(component, data,
                                                          &IEndDragHandler::OnEndDrag);
    case UiEvent::Drop:
        return Deliver<IDropHandler, PointerEventData>(component, data, &IDropHandler::OnDrop);
    case UiEvent::Scroll:
        return Deliver<IScrollHandler, PointerEventData>(component, data,
                                                         &IScrollHandler::OnScroll);
    // Events from here on take plain EventData, except Move, whose handler needs the direction in
    // MoveEventData.
    case UiEvent::UpdateSelected:
        return Deliver<IUpdateSelectedHandler, EventData>(
            component, data, &IUpdateSelectedHandler::OnUpdateSelected);
    case UiEvent::Select:
        return Deliver<ISelectHandler, EventData>(component, data, &ISelectHandler::OnSelect);
    case UiEvent::Deselect:
        return Deliver<IDeselectHandler, EventData>(component, data, &IDeselectHandler::OnDeselect);
    case UiEvent::Move:
        return Deliver<IMoveHandler, MoveEventData>(component, data, &IMoveHandler::OnMove);
    case UiEvent::Submit:
        return Deliver<ISubmitHandler, EventData>(component, data, &ISubmitHandler::OnSubmit);
    case UiEvent::Cancel:
        return Deliver<ICancelHandler, EventData>(component, data, &ICancelHandler::OnCancel);
    }
    // Reached only by a value that is none of the enumerators.
    return false;
}

} // namespace engine
