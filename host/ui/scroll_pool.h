#pragma once
// Recycling scroll lists: a list of any length inside a scroll view with only as many card
// objects as fit in the viewport plus a row. The script gives the item count and a fill
// callback; the list sizes the content for every item, shows, names and places a card for each
// visible item and calls the script for every card that takes on an item index (1-based).
//
// Layouts: ScrollPoolVertical (one column), ScrollPoolHorizontal (one row) and ScrollPoolGrid
// (rows filled left to right, or columns top to bottom, by startAxis). Set-up waits for the end
// of the frame the list is enabled in, so that the viewport and the template are laid out, then
// measures the template and fills. Idle cards wait in a first-in first-out pool, hidden by their
// canvas group (opacity 0, no hit-testing) and named "objCached"; scrolling moves cards from the
// edge that left the view to the edge that entered it, one release, one initialisation and one
// callback per item crossed, and never creates, destroys or re-parents a card.
//
// Choices of ours:
// - A grid narrower (or lower) than one card plus padding holds one card per line.
// - InitPool without a fill callback is refused (a script error from scripts).
// - InitPool called from inside a fill or scroll callback takes effect once that fill or scroll
//   step is over, so the list is never refilled halfway through a pass.
// - A fill that runs without new data (a set-up after ReloadConfig) first hides the cards that
//   are not in its view, so no more than a pool's worth ever shows.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"

namespace host {

struct Padding {
    int32_t left = 0;
    int32_t right = 0;
    int32_t top = 0;
    int32_t bottom = 0;
    bool operator==(const Padding&) const = default;
};

// The grid's fill direction. Any other value makes the grid's layout do nothing.
enum class Axis { Horizontal = 1, Vertical = 2 };

class ScrollPool : public engine::Behaviour {
    VANTROK_OBJECT(ScrollPool, engine::Behaviour)

    using FillCallback = std::function<void(int, engine::GameObject*)>;
    using FinishCallback = std::function<void()>;

    engine::Ref<engine::GameObject> scrollRect;
    engine::Ref<engine::GameObject> scrollList;
    engine::Ref<engine::GameObject> cardTemplate;
    bool keepTemplate = true;
    Padding padding;
    float locationOffset = 0;
    glm::vec2 cardSize{0, 0};

    void OnInitFinish(FinishCallback callback) { m_userInitFinishCb = std::move(callback); }
    // Throws std::invalid_argument without a fill callback, changing nothing.
    void InitPool(int objNum, FillCallback initFunc, int targetIndex = 0);
    void ReloadConfig();
    void ReInit();
    void SetListAtIndex(int index);
    std::vector<int> GetCurView() const;
    void SetPadding(int left, int right, int top, int bottom) {
        padding = {left, right, top, bottom};
    }

    virtual void SetListPivot() {}
    virtual glm::vec2 GetTargetPos(int /*index*/) { return {0, 0}; }
    virtual void InitListSize(int /*num*/) {}
    virtual int GetStartIndex() { return 1; }
    virtual void InitCardPosAndName(int /*index*/, engine::GameObject& /*card*/) {}
    virtual int GetMaxPoolSize() { return 1; }

    // The run-time state, for tests and benches.
    int curStartIndex() const { return m_curStartIndex; }
    int dataNum() const { return m_dataNum; }
    int poolSize() const { return m_poolSize; }
    bool readyBase() const { return m_readyBase; }
    bool readyStart() const { return m_readyStart; }
    bool readyData() const { return m_readyData; }
    // Idle cards, the longest idle first.
    std::vector<engine::CanvasGroup*> PooledCards() const;
    // The card showing an item, null when none does.
    engine::CanvasGroup* CardAt(int index) const;
    // Every showing card by item index, in ascending order.
    std::vector<std::pair<int, engine::CanvasGroup*>> ShowingCards() const;
    // Clones made of the template so far.
    int cardsCreated() const { return m_cardsCreated; }

    void OnEnable() override;
    void OnDestroy() override;

protected:
    ScrollPool() = default;

    engine::RectTransform* ViewRect() const;
    engine::RectTransform* ContentRect() const;
    // The start index rule: from GetStartIndex, held back so the last pool ends at the last item.
    int TargetStart();
    // Names a card the layout places ("obj[a]" or "obj[a][b]").
    void NameShown(engine::GameObject& card, int a, std::optional<int> b = std::nullopt);
    // The content's anchored position, (0, 0) without content.
    glm::vec2 ContentPosition() const;

private:
    struct Slot {
        int index = 0; // 0: empty
        engine::Ref<engine::CanvasGroup> card;
    };

    engine::Routine InitBase();
    void MeasureTemplate();
    void DoInit();
    void InitCard(int index);
    // `nameDue`: set when the card came from a release whose "objCached" name is still due.
    engine::CanvasGroup* GetCard(bool* nameDue = nullptr);
    // `nameLater`: a scroll step leaves the "objCached" name for NamePooled, so a card that the
    // same step takes back at once is renamed only once.
    void ReleaseCard(int index, bool nameLater = false);
    // Gives the due "objCached" name to every idle card still waiting for it.
    void NamePooled();
    void ReleaseAll();
    void OnScrollHandler();
    void AttachScrollHandler();
    void DetachScrollHandler();
    // Runs an InitPool that a callback asked for once the pass in progress is over.
    void RunDeferred();

    Slot* FindSlot(int index);
    const Slot* FindSlot(int index) const;
    // Resizes the table of showing cards, keeping them; entries that would collide are released.
    void ResizeSlots(size_t capacity);

    // First-in first-out ring of idle cards; grows only when full.
    struct Pooled {
        engine::Ref<engine::CanvasGroup> card;
        bool nameDue = false; // released by a scroll step that has not named it yet
    };
    std::vector<Pooled> m_pool;
    size_t m_poolHead = 0;
    size_t m_poolCount = 0;
    size_t m_namesDue = 0;
    void PushPool(engine::CanvasGroup* card, bool nameDue = false);
    void ReservePool(size_t capacity);
    engine::CanvasGroup* PopPool(bool* nameDue = nullptr);
    size_t RingAt(size_t offset) const {
        const size_t at = m_poolHead + offset;
        return at < m_pool.size() ? at : at - m_pool.size();
    }

    // Showing cards by item index modulo the table's size: the shown indices are always a run
    // no longer than the table, so no two share a slot.
    std::vector<Slot> m_slots;
    size_t m_showing = 0;

    int m_curStartIndex = 1;
    int m_userTargetIndex = 0;
    int m_dataNum = 0;
    int m_poolSize = 0;
    bool m_readyBase = false;
    bool m_readyStart = false;
    bool m_readyData = false;
    bool m_inPass = false; // a fill or scroll step is calling the scripts
    FillCallback m_userInitFunc;
    FinishCallback m_userInitFinishCb;
    struct PendingInit {
        int objNum;
        FillCallback initFunc;
        int targetIndex;
    };
    std::optional<PendingInit> m_pending;
    engine::ObjectHandle m_handlerOn; // the scroll view the handler is attached to
    int m_cardsCreated = 0;
    bool m_named = false; // the layout named the card being initialised
};

class ScrollPoolVertical : public ScrollPool {
    VANTROK_OBJECT(ScrollPoolVertical, ScrollPool)
    ScrollPoolVertical() = default;

    float spacing = 0;

    void SetListPivot() override;
    glm::vec2 GetTargetPos(int index) override;
    void InitListSize(int num) override;
    int GetStartIndex() override;
    void InitCardPosAndName(int index, engine::GameObject& card) override;
    int GetMaxPoolSize() override;
};

class ScrollPoolHorizontal : public ScrollPool {
    VANTROK_OBJECT(ScrollPoolHorizontal, ScrollPool)
    ScrollPoolHorizontal() = default;

    float spacing = 0;

    void SetListPivot() override;
    glm::vec2 GetTargetPos(int index) override;
    void InitListSize(int num) override;
    int GetStartIndex() override;
    void InitCardPosAndName(int index, engine::GameObject& card) override;
    int GetMaxPoolSize() override;
};

class ScrollPoolGrid : public ScrollPool {
    VANTROK_OBJECT(ScrollPoolGrid, ScrollPool)
    ScrollPoolGrid() = default;

    glm::vec2 spacing{0, 0};
    Axis startAxis = Axis::Horizontal;

    void SetListPivot() override;
    glm::vec2 GetTargetPos(int index) override;
    void InitListSize(int num) override;
    int GetStartIndex() override;
    void InitCardPosAndName(int index, engine::GameObject& card) override;
    int GetMaxPoolSize() override;

    int column() const { return m_column; }
    int row() const { return m_row; }

private:
    int m_column = 0;
    int m_row = 0;
};

// The card count along a scroll axis: trunc(view / (spacing + card)) + 1, plus one more when
// the remainder exceeds the spacing.
int CardsAlong(float view, float spacing, float card);
// A card name of the lists: "obj[a]" or, with b, "obj[a][b]"; no heap allocation for the
// names of lists up to a billion items.
void NameCard(engine::GameObject& card, int a, std::optional<int> b = std::nullopt);

} // namespace host
