/*
 * Shows a long list in a scroll view with only as many cards as the view needs, recycling those
 * that scroll out. InitPool stores the item count and the fill callback; DoInit then measures the
 * view, sizes the content, finds the first item to show and binds a card to each item in view.
 * Later scroll events move that window one item at a time. Shown cards sit in a table addressed by
 * item index modulo its size, idle ones in a ring buffer. The vertical, horizontal and grid
 * classes supply the arithmetic between scroll position, item index and card position. Item
 * indices start at 1, and 0 marks an empty slot.
 */
#include "host/ui/scroll_pool.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "engine/core/instantiate.h"
#include "engine/log.h"
#include "engine/ui/scroll_rect.h"

namespace host {

namespace {

// Padding as one vector (left, right, top, bottom) in scene files.
glm::vec4 PaddingVector(const ScrollPool& pool) {
    const Padding& p = pool.padding;
    return {float(p.left), float(p.right), float(p.top), float(p.bottom)};
}

void SetPaddingVector(ScrollPool& pool, glm::vec4 value) {
    // The conversion to int drops fractions, so 3.9 becomes 3.
    pool.SetPadding(int(value.x), int(value.y), int(value.z), int(value.w));
}

// Clears the pass flag however the scripts' callback leaves.
struct PassScope {
    // A plain bool rather than a count, so passes must not nest: the inner one would clear the
    // flag for the outer. InitPool defers its work and OnScrollHandler returns while the flag is
    // set.
    bool& flag;
    explicit PassScope(bool& f) : flag(f) { flag = true; }
    ~PassScope() { flag = false; }
};

// The card stays active; it just becomes transparent and lets pointer hits through. InitCard
// reverses both settings once the card is filled.
void Hide(engine::CanvasGroup& card) {
    card.alpha = 0;
    card.blocksRaycasts = false;
}

int FloorToInt(double v) {
    // A bare cast would round toward zero. The grid relies on the difference: -0.4 must give -1,
    // not 0, when a view is narrower than one card.
    return static_cast<int>(std::floor(v));
}

// Counts the lines needed for num items, a partly filled line included: 7 items at 3 a line give
// 3. The divisor must not be 0, so callers raise it to at least 1.
int CeilDiv(int num, int by) {
    return static_cast<int>(std::ceil(double(num) / double(by)));
}

double Clamp(double v, double hi) {
    // The upper bound is raised to 0 first because std::clamp requires that the low bound does not
    // exceed the high one.
    return std::clamp(v, 0.0, std::max(0.0, hi));
}

} // namespace

VANTROK_REGISTER_TYPE(ScrollPool) {
    type.Field("scrollRect", &ScrollPool::scrollRect)
        .Field("scrollList", &ScrollPool::scrollList)
        .Field("cardTemplate", &ScrollPool::cardTemplate)
        .Field("keepTemplate", &ScrollPool::keepTemplate)
        .Property("padding", &PaddingVector, &SetPaddingVector)
        .Field("locationOffset", &ScrollPool::locationOffset)
        .Field("cardSize", &ScrollPool::cardSize);
}

VANTROK_REGISTER_TYPE(ScrollPoolVertical) {
    type.Field("spacing", &ScrollPoolVertical::spacing);
}

VANTROK_REGISTER_TYPE(ScrollPoolHorizontal) {
    type.Field("spacing", &ScrollPoolHorizontal::spacing);
}

VANTROK_REGISTER_TYPE(ScrollPoolGrid) {
    type.Field("spacing", &ScrollPoolGrid::spacing).Field("startAxis", &ScrollPoolGrid::startAxis);
}

// The most cards that can be at least partly visible at any scroll offset. With cards of 90 and
// spacing 10 the step is 100: a view of 500 gives 5 + 1 = 6, since a card may be cut at both ends.
// A view of 550 leaves a rest of 50, more than the spacing, so a seventh can show.
int CardsAlong(float view, float spacing, float card) {
    const double step = double(spacing) + double(card);
    if (step <= 0) {
        return 1;
    }
    const double count = std::trunc(double(view) / step);
    const double rest = std::fmod(double(view), step);
    return static_cast<int>(count) + 1 + (rest > double(spacing) ? 1 : 0);
}

// Names a card "obj[a]", or "obj[a][b]" when a second number is given, and leaves the object alone
// if it already has that name.
void NameCard(engine::GameObject& card, int a, std::optional<int> b) {
    // A scroll step names a card for every item it crosses: written by hand, not formatted.
    // Room for "obj[" and two ints of 11 characters at most with their brackets.
    char buffer[32] = {'o', 'b', 'j', '['};
    char* at = std::to_chars(buffer + 4, buffer + 15, a).ptr;
    *at++ = ']';
    if (b) {
        *at++ = '[';
        at = std::to_chars(at, at + 11, *b).ptr;
        *at++ = ']';
    }
    const std::string_view name(buffer, static_cast<size_t>(at - buffer));
    // Compared in line: a library call costs more than these few characters.
    const std::string& now = card.GetName();
    bool same = now.size() == name.size();
    for (size_t i = 0; same && i < name.size(); ++i) {
        same = now[i] == name[i];
    }
    if (!same) {
        card.SetName(std::string(name));
    }
}

// ----- state ---------------------------------------------------------------------------------

engine::RectTransform* ScrollPool::ViewRect() const {
    engine::GameObject* go = scrollRect.Get();
    return go != nullptr ? engine::Cast<engine::RectTransform>(go->transform()) : nullptr;
}

engine::RectTransform* ScrollPool::ContentRect() const {
    engine::GameObject* go = scrollList.Get();
    return go != nullptr ? engine::Cast<engine::RectTransform>(go->transform()) : nullptr;
}

// Lists the idle cards from the front of the ring, the next to be reused first. An entry is null
// if its card has been destroyed meanwhile.
std::vector<engine::CanvasGroup*> ScrollPool::PooledCards() const {
    std::vector<engine::CanvasGroup*> out;
    for (size_t i = 0; i < m_poolCount; ++i) {
        out.push_back(m_pool[RingAt(i)].card.Get());
    }
    return out;
}

engine::CanvasGroup* ScrollPool::CardAt(int index) const {
    const Slot* slot = FindSlot(index);
    return slot != nullptr ? slot->card.Get() : nullptr;
}

std::vector<std::pair<int, engine::CanvasGroup*>> ScrollPool::ShowingCards() const {
    std::vector<std::pair<int, engine::CanvasGroup*>> out;
    for (const Slot& slot : m_slots) {
        if (slot.index != 0) {
            out.emplace_back(slot.index, slot.card.Get());
        }
    }
    // Table order follows the remainder of the index, not the index itself, so the result has to
    // be sorted.
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.first < b.first; });
    return out;
}

ScrollPool::Slot* ScrollPool::FindSlot(int index) {
    return const_cast<Slot*>(std::as_const(*this).FindSlot(index));
}

const ScrollPool::Slot* ScrollPool::FindSlot(int index) const {
    if (m_slots.empty() || index < 1) {
        return nullptr;
    }
    // Consecutive indices, no more of them than there are slots, never share a remainder, so the
    // window of shown items fits without collisions. The stored index must still be compared: with
    // 7 slots, items 4 and 11 both map to slot 4.
    const Slot& slot = m_slots[static_cast<size_t>(index) % m_slots.size()];
    return slot.index == index ? &slot : nullptr;
}

// Rehashes the shown cards, since a new capacity changes every remainder. When two cards want the
// same slot the first one met keeps it: going from 6 slots to 4, items 1 and 5 both map to slot 1.
// DoInit releases the cards outside the new view beforehand, so those it keeps do not collide.
void ScrollPool::ResizeSlots(size_t capacity) {
    if (capacity == m_slots.size()) {
        return;
    }
    std::vector<Slot> old = std::move(m_slots);
    m_slots.assign(capacity, Slot{});
    // Counted afresh below, as only cards that find a slot in the new table still count as shown.
    m_showing = 0;
    for (Slot& slot : old) {
        if (slot.index == 0) {
            continue;
        }
        if (capacity != 0) {
            Slot& target = m_slots[static_cast<size_t>(slot.index) % capacity];
            if (target.index == 0) {
                target = slot;
                ++m_showing;
                continue;
            }
        }
        // No room in the new table: the card goes idle as a release would leave it.
        if (engine::CanvasGroup* card = slot.card.Get()) {
            Hide(*card);
            card->gameObject()->SetName("objCached");
            PushPool(card);
        }
    }
}

// Only ever grows the ring. The entries are copied in queue order to the start of the new buffer,
// so the head goes back to 0.
void ScrollPool::ReservePool(size_t capacity) {
    if (capacity <= m_pool.size()) {
        return;
    }
    // Unrolls the ring into a larger one.
    std::vector<Pooled> larger(capacity);
    for (size_t i = 0; i < m_poolCount; ++i) {
        larger[i] = m_pool[RingAt(i)];
    }
    m_pool = std::move(larger);
    m_poolHead = 0;
}

// Appends at the back of the ring, doubling a full one from a minimum of 8. With nameDue the card
// keeps its old name for now, and m_namesDue counts such entries so that NamePooled can stop
// early.
void ScrollPool::PushPool(engine::CanvasGroup* card, bool nameDue) {
    if (m_poolCount == m_pool.size()) {
        ReservePool(std::max<size_t>(8, m_pool.size() * 2));
    }
    m_pool[RingAt(m_poolCount)] = Pooled{card, nameDue};
    ++m_poolCount;
    m_namesDue += nameDue ? 1 : 0;
}

// Takes the card that has been idle longest. The caller learns through nameDue whether the card
// still carries the name of its last item; the pointer may be null if that does not matter.
engine::CanvasGroup* ScrollPool::PopPool(bool* nameDue) {
    while (m_poolCount > 0) {
        Pooled& front = m_pool[m_poolHead];
        engine::CanvasGroup* card = front.card.Get();
        const bool due = front.nameDue;
        // The entry is emptied and the counters are adjusted before the null check, so a destroyed
        // card leaves the ring as well.
        front = Pooled{};
        m_poolHead = RingAt(1);
        --m_poolCount;
        m_namesDue -= due ? 1 : 0;
        if (card != nullptr) {
            if (nameDue != nullptr) {
                *nameDue = due;
            }
            return card; // a card destroyed by the scripts is skipped
        }
    }
    return nullptr;
}

// Gives the idle name to the cards whose release put it off. It costs nothing when none is due,
// which lets InitCard call it for each card.
void ScrollPool::NamePooled() {
    for (size_t i = 0; m_namesDue > 0 && i < m_poolCount; ++i) {
        Pooled& entry = m_pool[RingAt(i)];
        if (entry.nameDue) {
            entry.nameDue = false;
            --m_namesDue;
            if (engine::CanvasGroup* card = entry.card.Get()) {
                card->gameObject()->SetName("objCached");
            }
        }
    }
}

// ----- set-up --------------------------------------------------------------------------------

void ScrollPool::OnEnable() {
    // The flag is still false if an earlier attempt found a reference missing, or after
    // ReloadConfig, so enabling the object again retries the set-up.
    if (!m_readyBase) {
        StartCoroutine(InitBase());
    }
}

void ScrollPool::OnDestroy() {
    DetachScrollHandler();
}

engine::Routine ScrollPool::InitBase() {
    if (!scrollRect || !scrollList || !cardTemplate) {
        co_return;
    }
    // Raised before the wait, so that an OnEnable or InitPool during it starts no second routine.
    // DoInit called in that time returns because m_readyStart is not yet set; the call at the end
    // of this routine then does the fill.
    m_readyBase = true;
    SetListPivot();
    SetListAtIndex(1);
    // The template is measured only at the end of the frame.
    co_await engine::EndOfFrame{};
    MeasureTemplate();
    m_readyStart = true;
    DoInit();
}

// Takes the card size from the template's current rect, so it overwrites a cardSize set before.
// The pivot goes to the top left corner, which the card positions of the layouts assume.
void ScrollPool::MeasureTemplate() {
    engine::GameObject* templ = cardTemplate.Get();
    if (templ == nullptr) {
        return;
    }
    templ->SetActive(true);
    auto* group = templ->GetComponent<engine::CanvasGroup>();
    if (group == nullptr) {
        group = templ->AddComponent<engine::CanvasGroup>();
    }
    Hide(*group);
    if (auto* rect = engine::Cast<engine::RectTransform>(templ->transform())) {
        cardSize = {rect->rect().width, rect->rect().height};
        rect->SetPivot({0, 1});
    }
    // Without keepTemplate the template itself becomes the first idle card. m_readyStart is still
    // false only on the first run, so callers must set it after this call; otherwise the template
    // would never be pooled, and without the test a later run would pool it twice.
    if (!keepTemplate && !m_readyStart) {
        PushPool(group);
        templ->SetParent(scrollList.Get(), false);
    }
}

// Measures again at once, without waiting for the end of the frame. It does not fill: the cards
// keep their places until the next InitPool.
void ScrollPool::ReInit() {
    m_readyBase = true;
    SetListPivot();
    SetListAtIndex(1);
    MeasureTemplate();
    m_readyStart = true;
}

// Leaves m_readyStart and the shown cards as they are. The next OnEnable or InitPool runs InitBase
// again, whose DoInit attaches the handler anew.
void ScrollPool::ReloadConfig() {
    m_readyBase = false;
    DetachScrollHandler();
}

// ----- filling -------------------------------------------------------------------------------

void ScrollPool::InitPool(int objNum, FillCallback initFunc, int targetIndex) {
    if (!initFunc) {
        throw std::invalid_argument(fmt::format(
            "ScrollPool.InitPool on '{}' needs a fill callback.", gameObject()->Path()));
    }
    // A fill callback may ask for a new fill. Doing it now would release cards and replace the
    // callback while the pass is using them, so the request waits for RunDeferred. A later request
    // replaces an earlier one.
    if (m_inPass) {
        m_pending = PendingInit{objNum, std::move(initFunc), targetIndex};
        return;
    }
    ReleaseAll();
    m_userTargetIndex = targetIndex;
    m_dataNum = objNum;
    m_userInitFunc = std::move(initFunc);
    m_readyData = true;
    if (m_readyBase) {
        DoInit();
    } else if (gameObject()->activeInHierarchy()) {
        // On an inactive object only the data is stored; OnEnable then starts the set-up, and its
        // DoInit uses that data.
        StartCoroutine(InitBase());
    }
}

void ScrollPool::SetListAtIndex(int index) {
    // Index 0 means "stay where you are": a refill with target 0 keeps the current scroll
    // position.
    if (index == 0) {
        return;
    }
    if (engine::RectTransform* content = ContentRect()) {
        content->SetAnchoredPosition(GetTargetPos(index));
    }
}

// Layouts name cards through this function so that InitCard can tell, by m_named, whether a name
// was given.
void ScrollPool::NameShown(engine::GameObject& card, int a, std::optional<int> b) {
    NameCard(card, a, b);
    m_named = true;
}

glm::vec2 ScrollPool::ContentPosition() const {
    engine::RectTransform* content = ContentRect();
    return content != nullptr ? content->anchoredPosition() : glm::vec2(0, 0);
}

// Limits the layout's start index so that the window ends at the last item. With 100 items and 7
// cards the last start is 94, so a start of 97 becomes 94. With fewer items than cards the result
// drops below 1, and GetCurView lists the items from 1 instead.
int ScrollPool::TargetStart() {
    const int s = GetStartIndex();
    const int m = m_dataNum - m_poolSize + 1;
    if (m < s) {
        return m;
    }
    return s < 2 ? 1 : s;
}

// The items to show, in ascending order, which the binary search in DoInit depends on.
std::vector<int> ScrollPool::GetCurView() const {
    std::vector<int> view;
    if (m_poolSize < m_dataNum) {
        for (int i = 0; i < m_poolSize; ++i) {
            view.push_back(m_curStartIndex + i);
        }
    } else {
        for (int i = 1; i <= m_dataNum; ++i) {
            view.push_back(i);
        }
    }
    return view;
}

// Runs once the base, the template size and the data are all ready, whichever comes last; earlier
// calls do nothing.
void ScrollPool::DoInit() {
    if (!m_readyBase || !m_readyStart || !m_readyData) {
        return;
    }
    // The order matters. GetMaxPoolSize also sets the grid's cards per line, which InitListSize
    // uses; the target position is clamped to the content size set there; and TargetStart reads
    // the position that results.
    m_poolSize = std::max(0, GetMaxPoolSize());
    InitListSize(m_dataNum);
    SetListAtIndex(m_userTargetIndex);
    m_curStartIndex = TargetStart();

    const std::vector<int> view = GetCurView();
    // Cards left from an earlier fill that this view does not show go idle first.
    std::vector<int> stale;
    // InitPool has released everything already, but a fill that comes through InitBase after
    // ReloadConfig still finds the old cards. The indices are collected first because ReleaseCard
    // changes the slots.
    for (const Slot& slot : m_slots) {
        if (slot.index != 0 && !std::binary_search(view.begin(), view.end(), slot.index)) {
            stale.push_back(slot.index);
        }
    }
    std::sort(stale.begin(), stale.end());
    for (int index : stale) {
        ReleaseCard(index);
    }
    ResizeSlots(static_cast<size_t>(m_poolSize));
    ReservePool(static_cast<size_t>(m_poolSize) + 1); // scrolling then never grows the ring

    {
        PassScope pass(m_inPass);
        for (int index : view) {
            InitCard(index);
        }
    }
    AttachScrollHandler();
    // The pass is over here, so an InitPool from the finish callback runs directly. One asked for
    // during the pass follows in RunDeferred.
    if (m_userInitFinishCb) {
        FinishCallback finish = m_userInitFinishCb; // it may replace itself
        finish();
    }
    RunDeferred();
}

void ScrollPool::RunDeferred() {
    if (m_pending && !m_inPass) {
        PendingInit next = std::move(*m_pending);
        // Cleared before the call, because the fill it starts may leave a new request in
        // m_pending.
        m_pending.reset();
        InitPool(next.objNum, std::move(next.initFunc), next.targetIndex);
    }
}

// Binds a card to the item, places and names it, lets the scripts fill it and only then makes it
// visible. A card already showing the item is kept and filled again. If no card can be had, the
// item stays without one.
void ScrollPool::InitCard(int index) {
    if (m_slots.empty()) {
        return;
    }
    Slot& slot = m_slots[static_cast<size_t>(index) % m_slots.size()];
    engine::CanvasGroup* card = slot.index == index ? slot.card.Get() : nullptr;
    bool nameDue = false;
    if (card == nullptr) {
        if (slot.index != 0 && slot.index != index) {
            ReleaseCard(slot.index);
        }
        card = GetCard(&nameDue);
        if (card == nullptr) {
            return;
        }
        // If the slot already held this index, its card was destroyed by the scripts and the slot
        // is still counted in m_showing, so it must not be counted twice.
        if (slot.index == 0) {
            ++m_showing;
        }
        slot.index = index;
        slot.card = card;
        // A recycled card mostly has these already; each set lays the card out again.
        if (auto* rect = engine::Cast<engine::RectTransform>(card->transform())) {
            if (rect->anchorMin() != glm::vec2(0, 1)) {
                rect->SetAnchorMin({0, 1});
            }
            if (rect->anchorMax() != glm::vec2(0, 1)) {
                rect->SetAnchorMax({0, 1});
            }
            if (rect->sizeDelta() != cardSize) {
                rect->SetSizeDelta(cardSize);
            }
        }
    }
    engine::GameObject* go = card->gameObject();
    m_named = false;
    InitCardPosAndName(index, *go);
    if (nameDue && !m_named) {
        go->SetName("objCached"); // a layout that gives no name leaves the release's
    }
    // Keeps the sibling order equal to the item order, counted from the first shown item.
    go->SetSiblingIndex(index - m_curStartIndex);
    NamePooled(); // the scripts see every idle card named
    m_userInitFunc(index, go);
    // Read again from the slot, as the callback may have destroyed the card. The slot itself is
    // still valid, since an InitPool during the pass is put off and the table is not resized.
    if (engine::CanvasGroup* alive = slot.card.Get()) {
        alive->alpha = 1;
        alive->blocksRaycasts = true;
    }
}

// Prefers an idle card and clones the template only when the ring has none. Returns null if the
// template or the list object is gone.
engine::CanvasGroup* ScrollPool::GetCard(bool* nameDue) {
    if (engine::CanvasGroup* pooled = PopPool(nameDue)) {
        return pooled;
    }
    engine::GameObject* templ = cardTemplate.Get();
    engine::GameObject* content = scrollList.Get();
    if (templ == nullptr || content == nullptr) {
        return nullptr;
    }
    engine::GameObject* clone = engine::Instantiate(*templ, content, false);
    ++m_cardsCreated;
    if (!clone->activeSelf()) {
        clone->SetActive(true);
    }
    auto* group = clone->GetComponent<engine::CanvasGroup>();
    if (group == nullptr) {
        group = clone->AddComponent<engine::CanvasGroup>();
        // Only a group added here needs hiding; one that came with the clone has the template's
        // settings, which MeasureTemplate hid.
        Hide(*group);
    }
    return group;
}

// Does nothing for an item that is not shown. With nameLater the rename is left to NamePooled,
// which saves a name change when the card is reused at once, as in a scroll step.
void ScrollPool::ReleaseCard(int index, bool nameLater) {
    Slot* slot = FindSlot(index);
    if (slot == nullptr) {
        return;
    }
    engine::CanvasGroup* card = slot->card.Get();
    // The slot is freed before the null check, so an item whose card was destroyed gives up its
    // slot too.
    slot->index = 0;
    slot->card.Reset();
    --m_showing;
    if (card == nullptr) {
        return;
    }
    Hide(*card);
    if (!nameLater) {
        card->gameObject()->SetName("objCached");
    }
    PushPool(card, nameLater);
}

void ScrollPool::ReleaseAll() {
    std::vector<int> indices;
    for (const Slot& slot : m_slots) {
        if (slot.index != 0) {
            indices.push_back(slot.index);
        }
    }
    // The ring hands cards out in the order they came in, so sorting lets the next fill reuse them
    // in item order. With 7 slots showing items 5 to 11, table order would be 7, 8, 9, 10, 11, 5,
    // 6.
    std::sort(indices.begin(), indices.end());
    for (int index : indices) {
        ReleaseCard(index);
    }
}

// ----- scrolling -----------------------------------------------------------------------------

void ScrollPool::AttachScrollHandler() {
    engine::GameObject* view = scrollRect.Get();
    auto* scroll = view != nullptr ? view->GetComponent<engine::ScrollRect>() : nullptr;
    if (scroll == nullptr) {
        engine::Log::Error("ScrollPool: the ScrollRect component cannot be found on '{}'.",
                           view != nullptr ? view->Path() : std::string("(none)"));
        return;
    }
    // Each fill comes through here, so the previous listener is removed first; otherwise one
    // scroll event would run the handler several times.
    DetachScrollHandler();
    scroll->onValueChanged.AddListener(
        [self = engine::Ref<ScrollPool>(this)](glm::vec2) {
            if (ScrollPool* pool = self.Get()) {
                pool->OnScrollHandler();
            }
        },
        this);
    // Remembers the component actually listened to, so that detaching still finds it if scrollRect
    // has been set to another object since.
    m_handlerOn = scroll->Handle();
}

void ScrollPool::DetachScrollHandler() {
    if (auto* scroll = engine::Ref<engine::ScrollRect>::FromHandle(m_handlerOn).Get()) {
        scroll->onValueChanged.RemoveListenerByKey(this);
    }
    m_handlerOn = {};
}

void ScrollPool::OnScrollHandler() {
    // When there is a card for every item, scrolling changes nothing.
    if (m_poolSize >= m_dataNum || m_inPass) {
        return;
    }
    const int target = TargetStart();
    if (target == m_curStartIndex) {
        return;
    }
    {
        PassScope pass(m_inPass);
        // However the scripts leave, no idle card stays without its name.
        struct NameAtEnd {
            ScrollPool& pool;
            ~NameAtEnd() { pool.NamePooled(); }
        } nameAtEnd{*this};
        // Moves the window one item at a time, so the callback runs for every item crossed, even
        // on a jump. With 7 cards, going from start 4 to 6 releases 4 and shows 11, then releases
        // 5 and shows 12. The released and the new index differ by the pool size, so the new card
        // takes the slot just freed.
        while (target < m_curStartIndex) {
            ReleaseCard(m_curStartIndex + m_poolSize - 1, true);
            --m_curStartIndex;
            InitCard(m_curStartIndex);
        }
        while (target > m_curStartIndex) {
            ReleaseCard(m_curStartIndex, true);
            ++m_curStartIndex;
            InitCard(m_curStartIndex + m_poolSize - 1);
        }
    }
    RunDeferred();
}

// ----- layouts -------------------------------------------------------------------------------

namespace {

// Size of the view (wv, hv) and of the content (wc, hc), and the content's anchored position (px,
// py). A missing rect leaves its values at 0.
struct Dims {
    double wv = 0, hv = 0, wc = 0, hc = 0, px = 0, py = 0;
};

Dims Measure(engine::RectTransform* view, engine::RectTransform* content) {
    Dims d;
    if (view != nullptr) {
        d.wv = view->rect().width;
        d.hv = view->rect().height;
    }
    if (content != nullptr) {
        d.wc = content->rect().width;
        d.hc = content->rect().height;
        d.px = content->anchoredPosition().x;
        d.py = content->anchoredPosition().y;
    }
    return d;
}

// The start index along a scroll axis: 1 until the first card has left the view, then the
// cards that left (in whole steps) plus the first.
int StartAlong(double offset, double lead, double card, double step, int perLine) {
    const double d = offset > 0 ? offset : 0;
    if (d < card + lead || step <= 0) {
        return 1;
    }
    // With cards of 90, step 100 and lead 20 the first card has left at 110, giving start 2. At
    // 250, floor(140 / 100) + 1 = 2 lines have left, so the start is 3, or 7 with three cards a
    // line.
    return perLine * (FloorToInt((d - lead - card) / step) + 1) + 1;
}

} // namespace

void ScrollPoolVertical::SetListPivot() {
    if (engine::RectTransform* content = ContentRect()) {
        // With the pivot on the top edge the content grows downward, and GetStartIndex can read a
        // positive y as the distance scrolled.
        content->SetPivot({content->pivot().x, 1});
    }
}

int ScrollPoolVertical::GetMaxPoolSize() {
    engine::RectTransform* view = ViewRect();
    return CardsAlong(view != nullptr ? view->rect().height : 0, spacing, cardSize.y);
}

void ScrollPoolVertical::InitListSize(int num) {
    engine::RectTransform* content = ContentRect();
    if (content == nullptr) {
        return;
    }
    const double ch = cardSize.y, s = spacing;
    // Five cards of 90 with spacing 10 and padding 20 at both ends give 90 + 20 + 400 + 20 = 530.
    // An empty list gets height 0, without padding.
    const double y = num <= 0 ? 0 : ch + padding.top + (ch + s) * (num - 1) + padding.bottom;
    content->SetSizeDelta({content->sizeDelta().x, float(y)});
}

int ScrollPoolVertical::GetStartIndex() {
    const double ch = cardSize.y, s = spacing;
    // Floor(...) + 2 is the per-line form with one card a line.
    return StartAlong(ContentPosition().y, padding.top, ch, ch + s, 1);
}

void ScrollPoolVertical::InitCardPosAndName(int index, engine::GameObject& card) {
    NameShown(card, index);
    if (auto* rect = engine::Cast<engine::RectTransform>(card.transform())) {
        const double y = (double(cardSize.y) + spacing) * (index - 1) + padding.top;
        // Cards are anchored to the top left of the content, so y runs negative going down: item
        // 3, with cards of 90, spacing 10 and top padding 20, sits at -220.
        rect->SetAnchoredPosition({float(padding.left), float(-y)});
    }
}

// Item 1 goes to 0, so the top padding shows too. Other items are limited to the end of the
// content: if it is 2030 high and the view 500, a wanted 1920 becomes 1530. Content that fits in
// the view stays at 0, and x is kept.
glm::vec2 ScrollPoolVertical::GetTargetPos(int index) {
    const Dims d = Measure(ViewRect(), ContentRect());
    double y = 0;
    if (index >= 2 && d.hc > d.hv) {
        y = Clamp(locationOffset + (double(cardSize.y) + spacing) * (index - 1) + padding.top,
                  d.hc - d.hv);
    }
    return {float(d.px), float(y)};
}

void ScrollPoolHorizontal::SetListPivot() {
    if (engine::RectTransform* content = ContentRect()) {
        content->SetPivot({0, content->pivot().y});
    }
}

int ScrollPoolHorizontal::GetMaxPoolSize() {
    engine::RectTransform* view = ViewRect();
    return CardsAlong(view != nullptr ? view->rect().width : 0, spacing, cardSize.x);
}

void ScrollPoolHorizontal::InitListSize(int num) {
    engine::RectTransform* content = ContentRect();
    if (content == nullptr) {
        return;
    }
    const double cw = cardSize.x, s = spacing;
    const double x = num <= 0 ? 0 : cw + padding.left + (cw + s) * (num - 1) + padding.right;
    content->SetSizeDelta({float(x), content->sizeDelta().y});
}

int ScrollPoolHorizontal::GetStartIndex() {
    const double cw = cardSize.x, s = spacing;
    const double px = ContentPosition().x;
    // Scrolling to the right moves the content to negative x, so the sign is turned to get a
    // distance.
    return StartAlong(px < 0 ? -px : 0, padding.left, cw, cw + s, 1);
}

void ScrollPoolHorizontal::InitCardPosAndName(int index, engine::GameObject& card) {
    NameShown(card, index);
    if (auto* rect = engine::Cast<engine::RectTransform>(card.transform())) {
        const double x = (double(cardSize.x) + spacing) * (index - 1) + padding.left;
        rect->SetAnchoredPosition({float(x), float(-padding.top)});
    }
}

glm::vec2 ScrollPoolHorizontal::GetTargetPos(int index) {
    const Dims d = Measure(ViewRect(), ContentRect());
    double x = 0;
    if (index >= 2 && d.wc > d.wv) {
        x = Clamp(locationOffset + (double(cardSize.x) + spacing) * (index - 1) + padding.left,
                  d.wc - d.wv);
    }
    // The distance is computed as a positive number and negated here, the reverse of
    // GetStartIndex.
    return {float(-x), float(d.py)};
}

// Fixes the edge from which lines are added: the top when lines are rows (Horizontal), the left
// when they are columns (Vertical).
void ScrollPoolGrid::SetListPivot() {
    engine::RectTransform* content = ContentRect();
    if (content == nullptr) {
        return;
    }
    if (startAxis == Axis::Horizontal) {
        content->SetPivot({content->pivot().x, 1});
    } else if (startAxis == Axis::Vertical) {
        content->SetPivot({0, content->pivot().y});
    }
}

// Besides returning the card count it stores the cards per line, m_column or m_row, which the
// other layout methods read, so it must run before them. A view 320 wide with padding 10 on each
// side, cards of 90 and spacing 10 gives floor(210 / 100) + 1 = 3 columns.
int ScrollPoolGrid::GetMaxPoolSize() {
    const Dims d = Measure(ViewRect(), ContentRect());
    const double cw = cardSize.x, ch = cardSize.y, sx = spacing.x, sy = spacing.y;
    // A view narrower than one card plus padding still holds one card a line.
    if (startAxis == Axis::Horizontal) {
        const double step = cw + sx;
        m_column = step > 0 ? FloorToInt((d.wv - padding.left - padding.right - cw) / step) + 1 : 1;
        m_column = std::max(1, m_column);
        return m_column * CardsAlong(float(d.hv), spacing.y, cardSize.y);
    }
    if (startAxis == Axis::Vertical) {
        const double step = ch + sy;
        m_row = step > 0 ? FloorToInt((d.hv - padding.top - padding.bottom - ch) / step) + 1 : 1;
        m_row = std::max(1, m_row);
        return m_row * CardsAlong(float(d.wv), spacing.x, cardSize.x);
    }
    return 0;
}

void ScrollPoolGrid::InitListSize(int num) {
    engine::RectTransform* content = ContentRect();
    if (content == nullptr) {
        return;
    }
    const double cw = cardSize.x, ch = cardSize.y, sx = spacing.x, sy = spacing.y;
    if (startAxis == Axis::Horizontal) {
        // Here the other dimension follows from the item count: 10 items in 3 columns need 4 rows.
        m_row = CeilDiv(num, std::max(1, m_column));
        const double y =
            num <= 0 ? 0 : ch * m_row + padding.top + sy * (m_row - 1) + padding.bottom;
        content->SetSizeDelta({content->sizeDelta().x, float(y)});
    } else if (startAxis == Axis::Vertical) {
        m_column = CeilDiv(num, std::max(1, m_row));
        const double x =
            num <= 0 ? 0 : cw * m_column + padding.left + sx * (m_column - 1) + padding.right;
        content->SetSizeDelta({float(x), content->sizeDelta().y});
    }
}

int ScrollPoolGrid::GetStartIndex() {
    const double cw = cardSize.x, ch = cardSize.y, sx = spacing.x, sy = spacing.y;
    if (startAxis == Axis::Horizontal) {
        return StartAlong(ContentPosition().y, padding.top, ch, ch + sy, std::max(1, m_column));
    }
    if (startAxis == Axis::Vertical) {
        const double px = ContentPosition().x;
        return StartAlong(px < 0 ? -px : 0, padding.left, cw, cw + sx, std::max(1, m_row));
    }
    return 1;
}

void ScrollPoolGrid::InitCardPosAndName(int index, engine::GameObject& card) {
    auto* rect = engine::Cast<engine::RectTransform>(card.transform());
    const int column = std::max(1, m_column), row = std::max(1, m_row);
    int r = 0, c = 0;
    if (startAxis == Axis::Horizontal) {
        r = CeilDiv(index, column);
        c = index - column * (r - 1);
        NameShown(card, r, c);
    } else if (startAxis == Axis::Vertical) {
        c = CeilDiv(index, row);
        r = index - row * (c - 1);
        NameShown(card, c, r);
    } else {
        // No name is given here, which is the case InitCard covers by checking m_named.
        if (rect != nullptr) {
            rect->SetAnchoredPosition({float(padding.left), float(-padding.top)});
        }
        return;
    }
    if (rect != nullptr) {
        const double x = (double(spacing.x) + cardSize.x) * (c - 1) + padding.left;
        const double y = (double(spacing.y) + cardSize.y) * (r - 1) + padding.top;
        rect->SetAnchoredPosition({float(x), float(-y)});
    }
}

// Scrolls to the line that holds the item, so all items of a line share one target: with three
// columns, items 7 to 9 all lead to row 3.
glm::vec2 ScrollPoolGrid::GetTargetPos(int index) {
    const Dims d = Measure(ViewRect(), ContentRect());
    if (startAxis == Axis::Horizontal) {
        double y = 0;
        if (index >= 2 && d.hc > d.hv) {
            y = Clamp(locationOffset +
                          (double(spacing.y) + cardSize.y) *
                              (CeilDiv(index, std::max(1, m_column)) - 1) +
                          padding.top,
                      d.hc - d.hv);
        }
        return {float(d.px), float(y)};
    }
    if (startAxis == Axis::Vertical) {
        double x = 0;
        if (index >= 2 && d.wc > d.wv) {
            x = Clamp(locationOffset +
                          (double(spacing.x) + cardSize.x) *
                              (CeilDiv(index, std::max(1, m_row)) - 1) +
                          padding.left,
                      d.wc - d.wv);
        }
        return {float(-x), float(d.py)};
    }
    return {0, 0};
}

} // namespace host
