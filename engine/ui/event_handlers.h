#pragma once
// The handler interfaces a component implements to receive UI events, and the callback lists
// that widgets raise (a button's click, a slider's value).

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "engine/ui/event_data.h"

namespace engine {

class Component;

#define VANTROK_UI_HANDLER(Interface, Method, Data)                                                \
    class Interface {                                                                              \
    public:                                                                                        \
        virtual ~Interface() = default;                                                            \
        virtual void Method(Data& eventData) = 0;                                                  \
    };

VANTROK_UI_HANDLER(IPointerEnterHandler, OnPointerEnter, PointerEventData)
VANTROK_UI_HANDLER(IPointerExitHandler, OnPointerExit, PointerEventData)
VANTROK_UI_HANDLER(IPointerDownHandler, OnPointerDown, PointerEventData)
VANTROK_UI_HANDLER(IPointerUpHandler, OnPointerUp, PointerEventData)
VANTROK_UI_HANDLER(IPointerClickHandler, OnPointerClick, PointerEventData)
VANTROK_UI_HANDLER(IInitializePotentialDragHandler, OnInitializePotentialDrag, PointerEventData)
VANTROK_UI_HANDLER(IBeginDragHandler, OnBeginDrag, PointerEventData)
VANTROK_UI_HANDLER(IDragHandler, OnDrag, PointerEventData)
VANTROK_UI_HANDLER(IEndDragHandler, OnEndDrag, PointerEventData)
VANTROK_UI_HANDLER(IDropHandler, OnDrop, PointerEventData)
VANTROK_UI_HANDLER(IScrollHandler, OnScroll, PointerEventData)
VANTROK_UI_HANDLER(IUpdateSelectedHandler, OnUpdateSelected, EventData)
VANTROK_UI_HANDLER(ISelectHandler, OnSelect, EventData)
VANTROK_UI_HANDLER(IDeselectHandler, OnDeselect, EventData)
VANTROK_UI_HANDLER(IMoveHandler, OnMove, MoveEventData)
VANTROK_UI_HANDLER(ISubmitHandler, OnSubmit, EventData)
VANTROK_UI_HANDLER(ICancelHandler, OnCancel, EventData)

#undef VANTROK_UI_HANDLER

// Whether the component handles the event; with data, also delivers it.
bool DispatchUiEvent(Component* component, UiEvent event, EventData* data);

// A list of callbacks, called in the order added. Removal is by the id AddListener returned,
// or by the key given with the callback (the script layer keys callbacks by their script
// function). Adding or removing from inside a callback is safe; the change applies next time.
template <typename... Args>
class CallbackList {
public:
    using Callback = std::function<void(Args...)>;

    uint64_t AddListener(Callback callback, const void* key = nullptr) {
        uint64_t id = ++m_nextId;
        m_entries.push_back({id, key, std::move(callback)});
        return id;
    }
    // Removes one entry with this id.
    void RemoveListener(uint64_t id) {
        std::erase_if(m_entries, [&](const Entry& e) { return e.id == id; });
    }
    // Removes the last-added entry with this key.
    void RemoveListenerByKey(const void* key) {
        for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
            if (it->key == key) {
                m_entries.erase(std::next(it).base());
                return;
            }
        }
    }
    void RemoveAllListeners() { m_entries.clear(); }
    size_t ListenerCount() const { return m_entries.size(); }
    void Invoke(Args... args) const {
        std::vector<Entry> entries = m_entries;
        for (const Entry& e : entries)
            e.callback(args...);
    }

private:
    struct Entry {
        uint64_t id;
        const void* key;
        Callback callback;
    };
    std::vector<Entry> m_entries;
    uint64_t m_nextId = 0;
};

} // namespace engine
