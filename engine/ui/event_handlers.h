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
// view) copies nothing and allocates nothing. Main thread only, as the widgets that raise them:
// the sharing is counted without atomic operations, which a list raised for every item that a
// scroll list crosses would pay for on each raise.
template <typename... Args>
class CallbackList {
public:
    using Callback = std::function<void(Args...)>;

    CallbackList() = default;
    CallbackList(const CallbackList& other) : m_entries(other.m_entries), m_nextId(other.m_nextId) {
        Hold(m_entries);
    }
    CallbackList& operator=(const CallbackList& other) {
        if (this != &other) {
            Hold(other.m_entries);
            Drop(m_entries);
            m_entries = other.m_entries;
            m_nextId = other.m_nextId;
        }
        return *this;
    }
    ~CallbackList() { Drop(m_entries); }

    uint64_t AddListener(Callback callback, const void* key = nullptr) {
        uint64_t id = ++m_nextId;
        std::unique_ptr<Shared> next = Copy();
        next->entries.push_back({id, key, std::move(callback)});
        Replace(next.release());
        return id;
    }
    // Removes one entry with this id.
    void RemoveListener(uint64_t id) {
        if (m_entries == nullptr) {
            return;
        }
        std::unique_ptr<Shared> next = Copy();
        std::erase_if(next->entries, [&](const Entry& e) { return e.id == id; });
        Replace(next.release());
    }
    // Removes the last-added entry with this key.
    void RemoveListenerByKey(const void* key) {
        if (m_entries == nullptr) {
            return;
        }
        const std::vector<Entry>& now = m_entries->entries;
        for (auto it = now.rbegin(); it != now.rend(); ++it) {
            if (it->key == key) {
                const auto at = std::distance(it, now.rend()) - 1;
                std::unique_ptr<Shared> next = Copy();
                next->entries.erase(next->entries.begin() + at);
                Replace(next.release());
                return;
            }
        }
    }
    void RemoveAllListeners() { Replace(nullptr); }
    size_t ListenerCount() const { return m_entries != nullptr ? m_entries->entries.size() : 0; }
    void Invoke(Args... args) const {
        // The entries of this moment: changes made by the callbacks replace m_entries.
        Shared* entries = m_entries;
        if (entries == nullptr) {
            return;
        }
        Hold(entries);
        struct Release {
            Shared* entries;
            ~Release() { Drop(entries); }
        } release{entries};
        for (const Entry& e : entries->entries)
            e.callback(args...);
    }

private:
    struct Entry {
        uint64_t id;
        const void* key;
        Callback callback;
    };
    struct Shared {
        size_t holders = 1;
        std::vector<Entry> entries;
    };
    static void Hold(Shared* shared) {
        if (shared != nullptr) {
            ++shared->holders;
        }
    }
    // Out of line: inlined into a raise of a copy, GCC cannot see that the count stays above
    // zero and warns of a use after free.
    [[gnu::noinline]] static void Drop(Shared* shared) {
        if (shared != nullptr && --shared->holders == 0) {
            delete shared;
        }
    }
    std::unique_ptr<Shared> Copy() const {
        auto next = std::make_unique<Shared>();
        if (m_entries != nullptr) {
            next->entries = m_entries->entries;
        }
        return next;
    }
    void Replace(Shared* next) {
        Drop(m_entries);
        m_entries = next;
    }
    Shared* m_entries = nullptr;
    uint64_t m_nextId = 0;
};

} // namespace engine
