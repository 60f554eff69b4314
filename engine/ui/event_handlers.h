#pragma once
// The handler interfaces a component implements to receive UI events, and the callback lists
// that widgets raise (a button's click, a slider's value).

#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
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
// The entries are shared and replaced on change, so raising the list (every frame for a scroll
// view) copies nothing and allocates nothing.
template <typename... Args>
class CallbackList {
public:
    using Callback = std::function<void(Args...)>;

    uint64_t AddListener(Callback callback, const void* key = nullptr) {
        uint64_t id = ++m_nextId;
        auto next = Copy();
        next->push_back({id, key, std::move(callback)});
        m_entries = std::move(next);
        return id;
    }
    // Removes one entry with this id.
    void RemoveListener(uint64_t id) {
        if (!m_entries) {
            return;
        }
        auto next = Copy();
        std::erase_if(*next, [&](const Entry& e) { return e.id == id; });
        m_entries = std::move(next);
    }
    // Removes the last-added entry with this key.
    void RemoveListenerByKey(const void* key) {
        if (!m_entries) {
            return;
        }
        for (auto it = m_entries->rbegin(); it != m_entries->rend(); ++it) {
            if (it->key == key) {
                auto next = Copy();
                next->erase(next->begin() + (std::distance(it, m_entries->rend()) - 1));
                m_entries = std::move(next);
                return;
            }
        }
    }
    void RemoveAllListeners() { m_entries.reset(); }
    size_t ListenerCount() const { return m_entries ? m_entries->size() : 0; }
    void Invoke(Args... args) const {
        // The entries of this moment: changes made by the callbacks replace m_entries.
        std::shared_ptr<const std::vector<Entry>> entries = m_entries;
        if (!entries) {
            return;
        }
        for (const Entry& e : *entries)
            e.callback(args...);
    }

private:
    struct Entry {
        uint64_t id;
        const void* key;
        Callback callback;
    };
    std::shared_ptr<std::vector<Entry>> Copy() const {
        return m_entries ? std::make_shared<std::vector<Entry>>(*m_entries)
                         : std::make_shared<std::vector<Entry>>();
    }
    std::shared_ptr<const std::vector<Entry>> m_entries;
    uint64_t m_nextId = 0;
};

} // namespace engine
