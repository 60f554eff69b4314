#pragma once
// Cstolua.EventTriggerListener: every UI notification of its object (pointer, drag, selection,
// navigation) calls the callbacks of that notification's list, in the order added, with the
// object and a copy of the notification's data. Scripts get the listener with init(go), add
// callbacks by notification name with AddListener / AddBaseListener / AddAxisListener, and add
// or remove them with the event syntax on the seventeen fields. A script error in a callback
// propagates to whoever delivered the notification.

#include <memory>
#include <string_view>

#include "engine/core/component.h"
#include "engine/ui/event_handlers.h"
#include "script/delegate.h"

namespace host {

class EventTriggerListener : public engine::Behaviour,
                             public engine::IPointerEnterHandler,
                             public engine::IPointerExitHandler,
                             public engine::IPointerDownHandler,
                             public engine::IPointerUpHandler,
                             public engine::IPointerClickHandler,
                             public engine::IInitializePotentialDragHandler,
                             public engine::IBeginDragHandler,
                             public engine::IDragHandler,
                             public engine::IEndDragHandler,
                             public engine::IDropHandler,
                             public engine::IScrollHandler,
                             public engine::IUpdateSelectedHandler,
                             public engine::ISelectHandler,
                             public engine::IDeselectHandler,
                             public engine::IMoveHandler,
                             public engine::ISubmitHandler,
                             public engine::ICancelHandler {
    VANTROK_OBJECT(EventTriggerListener, engine::Behaviour)
    EventTriggerListener() = default;

    using PointerEventDelegate =
        script::Delegate<engine::GameObject*, std::shared_ptr<engine::PointerEventData>>;
    using BaseEventDelegate =
        script::Delegate<engine::GameObject*, std::shared_ptr<engine::EventData>>;
    using AxisEventDelegate =
        script::Delegate<engine::GameObject*, std::shared_ptr<engine::MoveEventData>>;

    PointerEventDelegate onPointerEnter, onPointerExit, onPointerDown, onPointerUp, onPointerClick,
        onInitializePotentialDrag, onBeginDrag, onDrag, onEndDrag, onDrop, onScroll;
    BaseEventDelegate onUpdateSelected, onSelect, onDeselect;
    AxisEventDelegate onMove;
    BaseEventDelegate onSubmit, onCancel;

    // The listener of go, added when it has none; nullptr for no object.
    static EventTriggerListener* init(engine::GameObject* go);
    // init(go), then the field of that name among the ones each member accepts; any other name
    // does nothing more.
    static void AddListener(engine::GameObject* go, std::string_view eventName,
                            const PointerEventDelegate::Callback& callback);
    static void AddBaseListener(engine::GameObject* go, std::string_view eventName,
                                const BaseEventDelegate::Callback& callback);
    static void AddAxisListener(engine::GameObject* go, std::string_view eventName,
                                const AxisEventDelegate::Callback& callback);
    // The list a member adds eventName to; nullptr for a name it does not accept.
    PointerEventDelegate* PointerField(std::string_view eventName);
    BaseEventDelegate* BaseField(std::string_view eventName);
    AxisEventDelegate* AxisField(std::string_view eventName);

    void OnPointerEnter(engine::PointerEventData& eventData) override;
    void OnPointerExit(engine::PointerEventData& eventData) override;
    void OnPointerDown(engine::PointerEventData& eventData) override;
    void OnPointerUp(engine::PointerEventData& eventData) override;
    void OnPointerClick(engine::PointerEventData& eventData) override;
    void OnInitializePotentialDrag(engine::PointerEventData& eventData) override;
    void OnBeginDrag(engine::PointerEventData& eventData) override;
    void OnDrag(engine::PointerEventData& eventData) override;
    void OnEndDrag(engine::PointerEventData& eventData) override;
    void OnDrop(engine::PointerEventData& eventData) override;
    void OnScroll(engine::PointerEventData& eventData) override;
    void OnUpdateSelected(engine::EventData& eventData) override;
    void OnSelect(engine::EventData& eventData) override;
    void OnDeselect(engine::EventData& eventData) override;
    void OnMove(engine::MoveEventData& eventData) override;
    void OnSubmit(engine::EventData& eventData) override;
    void OnCancel(engine::EventData& eventData) override;

private:
    template <class Data, class List>
    void Notify(const List& list, const Data& eventData);
};

} // namespace host
