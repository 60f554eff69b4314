// Recycling scroll lists driven by scripts, real frames and scroll events: the layout formulas
// (pool sizes, start indices, target offsets, names and positions), the recycling of cards, the
// set-up's frame end and the forms the lists take at their edges. Every fill and every scrolled
// frame is followed by the same invariant check of the cards.

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/core/instantiate.h"
#include "engine/ui/scroll_rect.h"
#include "host/ui/scroll_pool.h"
#include "tests/host/script_scene_fixture.h"

namespace {

using engine::GameObject;
using engine::RectTransform;
using host::ScrollPool;

// A list in a 1080x1920 canvas: a viewport "Canvas/View" of the given size with a scroll view, a
// content "List" anchored along the viewport's top (vertical lists and row-filled grids) or its
// left (horizontal lists and column-filled grids) and a card template "Card" inside it.
struct ListScene {
    std::string type = "ScrollPoolVertical";
    float viewWidth = 500, viewHeight = 500;
    float cardWidth = 400, cardHeight = 100;
    std::string fields;          // more fields of the list, JSON members
    bool horizontal = false;     // scrolls horizontally
    bool scrollComponent = true; // the viewport has its scroll view
    bool templateGroup = true;   // the template has its canvas group

    std::string Json() const {
        const char* content =
            horizontal
                ? R"("anchorMin": [0, 0], "anchorMax": [0, 1], "pivot": [0, 0.5], "sizeDelta": [0, 0])"
                : R"("anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0.5, 1], "sizeDelta": [0, 0])";
        std::string scroll =
            scrollComponent
                ? fmt::format(R"({{"type": "ScrollRect", "fields": {{"content": {{"ref": 3}},
                      "horizontal": {}, "vertical": {}, "movementType": 2}}}},)",
                              horizontal, !horizontal)
                : "";
        return fmt::format(R"({{"objects": [
            {{"name": "Canvas", "components": [{{"type": "RectTransform"}}, {{"type": "Canvas"}}],
             "children": [
                {{"name": "View", "id": 1, "components": [
                    {{"type": "RectTransform", "fields": {{"sizeDelta": [{}, {}]}}}},
                    {} {{"type": "RectMask2D"}}, {{"type": "Image"}},
                    {{"type": "{}", "fields": {{"scrollRect": {{"ref": 1}},
                        "scrollList": {{"ref": 2}}, "cardTemplate": {{"ref": 4}} {}}}}}],
                 "children": [
                    {{"name": "List", "id": 2, "components": [
                        {{"type": "RectTransform", "id": 3, "fields": {{{}}}}}],
                     "children": [
                        {{"name": "Card", "id": 4, "components": [
                            {{"type": "RectTransform", "fields": {{"sizeDelta": [{}, {}]}}}},
                            {{"type": "Image"}} {}]}}]}}]}}]}}]}})",
                           viewWidth, viewHeight, scroll, type, fields.empty() ? "" : ", " + fields,
                           content, cardWidth, cardHeight,
                           templateGroup ? R"(, {"type": "CanvasGroup"})" : "");
    }
};

// What the formulas say a card of an item is called and where it sits.
struct CardSpot {
    std::string name;
    glm::vec2 position;
};
using Formula = std::function<CardSpot(int index)>;

Formula VerticalFormula(float ch, float s, host::Padding p = {}) {
    return [=](int i) {
        return CardSpot{fmt::format("obj[{}]", i),
                        {float(p.left), -((ch + s) * float(i - 1) + float(p.top))}};
    };
}

Formula HorizontalFormula(float cw, float s, host::Padding p = {}) {
    return [=](int i) {
        return CardSpot{fmt::format("obj[{}]", i),
                        {(cw + s) * float(i - 1) + float(p.left), -float(p.top)}};
    };
}

// Rows filled left to right with `column` cards a row; columns filled top to bottom with `row`.
Formula GridFormula(bool rows, int perLine, glm::vec2 card, glm::vec2 s, host::Padding p = {}) {
    return [=](int i) {
        int a = (i + perLine - 1) / perLine, b = i - perLine * (a - 1);
        int r = rows ? a : b, c = rows ? b : a;
        return CardSpot{fmt::format("obj[{}][{}]", a, b),
                        {(s.x + card.x) * float(c - 1) + float(p.left),
                         -((s.y + card.y) * float(r - 1) + float(p.top))}};
    };
}

// Every fill callback lands in `calls` as its index; `cardOf[i]` is the card's name then.
constexpr const char* kFill = R"(
    calls = {}
    finished = 0
    function fill(i, card)
        calls[#calls + 1] = i
        names = names or {}
        names[i] = card.name
    end
    function finish() finished = finished + 1 end
    function take()
        local out = {}
        for k, v in ipairs(calls) do out[k] = tostring(v) end
        calls = {}
        return table.concat(out, " ")
    end
)";

class ScrollLists : public vantrok::test::ScriptScene {
protected:
    ScrollLists() { Lua(kFill); }

    void Load(const ListScene& scene, Formula formula) {
        sceneName = fmt::format("Lists{}", ++loads); // each load a scene file of its own
        LoadSceneFile(sceneName, scene.Json());
        view = Find("Canvas/View");
        content = static_cast<RectTransform*>(Find("Canvas/View/List")->transform());
        pool = view->GetComponent<ScrollPool>();
        ASSERT_NE(pool, nullptr);
        expected = std::move(formula);
        Lua(fmt::format("pool = GameObject.Find('Canvas/View'):GetComponent('{}')", scene.type));
    }

    // A fill from the scripts, then the frame that lays out and measures; checked after it.
    void Fill(int count, int target = 0, int frames = 1) {
        Lua(fmt::format("pool:InitPool({}, fill, {})", count, target));
        Step(frames);
        Check();
    }

    // Frames, each followed by the invariant check.
    void Step(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            engine.Step();
            Check();
        }
    }

    // Moves the content as a script or a drag would; the scroll view reports it in the frame.
    void ScrollTo(glm::vec2 position) {
        content->SetAnchoredPosition(position);
        Step();
    }

    std::string Take() { return Lua("return take()").at(0).AsString(); }

    // At most a pool's worth of cards showing, one card per visible index, no card both pooled
    // and showing, each showing card named and placed by the formulas; idle cards hidden.
    void Check() {
        if (pool == nullptr || !pool->readyStart() || !pool->readyData()) {
            return;
        }
        SCOPED_TRACE(fmt::format("start {} pool {} items {}", pool->curStartIndex(),
                                 pool->poolSize(), pool->dataNum()));
        auto showing = pool->ShowingCards();
        std::vector<int> indices;
        std::set<engine::CanvasGroup*> cards;
        for (auto& [index, card] : showing) {
            indices.push_back(index);
            ASSERT_NE(card, nullptr) << index;
            EXPECT_TRUE(cards.insert(card).second) << "one card on two items: " << index;
            EXPECT_EQ(card->alpha, 1) << index;
            EXPECT_TRUE(card->blocksRaycasts) << index;
            if (expected) {
                CardSpot spot = expected(index);
                EXPECT_EQ(card->gameObject()->GetName(), spot.name);
                auto* rect = static_cast<RectTransform*>(card->transform());
                EXPECT_EQ(rect->anchoredPosition(), spot.position) << spot.name;
                EXPECT_EQ(rect->anchorMin(), glm::vec2(0, 1));
                EXPECT_EQ(rect->sizeDelta(), pool->cardSize);
            }
        }
        EXPECT_LE(int(showing.size()), pool->poolSize());
        EXPECT_EQ(indices, pool->GetCurView());
        for (engine::CanvasGroup* idle : pool->PooledCards()) {
            EXPECT_EQ(cards.count(idle), 0u) << "pooled and showing";
            if (idle != nullptr) {
                EXPECT_EQ(idle->alpha, 0);
                EXPECT_FALSE(idle->blocksRaycasts);
                if (idle->gameObject() != pool->cardTemplate.Get()) {
                    EXPECT_EQ(idle->gameObject()->GetName(), "objCached");
                }
            }
        }
        // Whatever the scripts can see under the content: only the showing cards are visible.
        int visible = 0;
        for (const auto& child : pool->scrollList->children()) {
            auto* group = child->GetComponent<engine::CanvasGroup>();
            visible += group != nullptr && group->alpha > 0 ? 1 : 0;
        }
        EXPECT_EQ(visible, int(showing.size()));
    }

    void Unload() {
        EXPECT_TRUE(engine.Scenes().UnloadScene(sceneName));
        pool = nullptr;
        Step();
    }

    int Cards() const { return int(pool->scrollList->children().size()); }

    std::string sceneName;
    int loads = 0;
    GameObject* view = nullptr;
    RectTransform* content = nullptr;
    ScrollPool* pool = nullptr;
    Formula expected;
};

TEST(ScrollPoolFormulas, CardsAlongTheScrollAxis) {
    const struct {
        float view, spacing, card;
        int cards;
    } cases[] = {
        {500, 10, 100, 6}, // trunc(500/110) = 4, remainder 60 > 10: 4 + 1 + 1
        {500, 0, 100, 6},  // 5, remainder 0 is not above 0: 5 + 1
        {550, 10, 100, 6}, // 5, remainder 0
        {560, 10, 100, 6}, // remainder 10 is not above the spacing
        {561, 10, 100, 7}, // remainder 11 is
        {50, 10, 100, 2},  // smaller than a card: the one showing and one more
        {500, 10, 0, 51},  // 50 steps of 10, remainder 0
        {500, 0, 0, 1},    // nothing to step by: one card
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host::CardsAlong(c.view, c.spacing, c.card), c.cards)
            << c.view << " " << c.spacing << " " << c.card;
    }
}

TEST_F(ScrollLists, PoolSizeFollowsViewportCardAndSpacing) {
    const struct {
        const char* type;
        bool horizontal;
        float spacing;
        int pool;
    } cases[] = {
        {"ScrollPoolVertical", false, 10, 6},
        {"ScrollPoolVertical", false, 0, 6},
        {"ScrollPoolHorizontal", true, 10, 6},
        {"ScrollPoolHorizontal", true, 0, 6},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} spacing {}", c.type, c.spacing));
        ListScene scene;
        scene.type = c.type;
        scene.horizontal = c.horizontal;
        scene.cardWidth = 100;
        scene.fields = fmt::format(R"("spacing": {})", c.spacing);
        Load(scene,
             c.horizontal ? HorizontalFormula(100, c.spacing) : VerticalFormula(100, c.spacing));
        Fill(50);
        EXPECT_EQ(pool->poolSize(), c.pool);
        EXPECT_EQ(pool->cardSize, glm::vec2(100, 100));
        EXPECT_EQ(Take(), "1 2 3 4 5 6");
        EXPECT_EQ(Cards(), 1 + c.pool); // the template stays beside the clones
        Unload();
        ++n;
    }
    EXPECT_EQ(n, 4);
}

TEST_F(ScrollLists, SetUpWaitsForTheEndOfTheFrameThenFills) {
    ListScene scene;
    scene.fields = R"("spacing": 10)";
    Load(scene, VerticalFormula(100, 10));
    EXPECT_TRUE(pool->readyBase()); // enabled with the scene: the set-up has begun
    EXPECT_FALSE(pool->readyStart());
    Lua("pool:OnInitFinish(finish) pool:InitPool(20, fill)");
    EXPECT_EQ(Take(), ""); // waits for the measurement
    EXPECT_FALSE(pool->readyStart());
    Step();
    EXPECT_TRUE(pool->readyStart());
    EXPECT_EQ(Take(), "1 2 3 4 5 6");
    EXPECT_EQ(Lua("return finished").at(0).AsNumber(), 1);
    // The template: hidden, measured, pivot on its top-left, left where it was.
    auto* templ = Find("Canvas/View/List/Card");
    EXPECT_EQ(templ->GetComponent<engine::CanvasGroup>()->alpha, 0);
    EXPECT_EQ(static_cast<RectTransform*>(templ->transform())->pivot(), glm::vec2(0, 1));
    EXPECT_EQ(content->pivot().y, 1);
    EXPECT_EQ(content->sizeDelta().y, 100 + 110 * 19);

    // Later fills run at once, and each calls the finish callback once.
    Lua("pool:InitPool(3, fill)");
    Check();
    EXPECT_EQ(Take(), "1 2 3");
    EXPECT_EQ(Lua("return finished").at(0).AsNumber(), 2);
    EXPECT_EQ(pool->PooledCards().size(), 3u);
    EXPECT_EQ(pool->cardsCreated(), 6);
}

TEST_F(ScrollLists, FewerItemsThanCardsShowEveryItemAndNeverScroll) {
    ListScene scene;
    scene.fields = R"("spacing": 10)";
    Load(scene, VerticalFormula(100, 10));
    Fill(3);
    EXPECT_EQ(Take(), "1 2 3");
    EXPECT_EQ(pool->curStartIndex(), 3 - 6 + 1);
    EXPECT_EQ(pool->GetCurView(), (std::vector<int>{1, 2, 3}));
    // The sibling indices are shifted by the negative start.
    EXPECT_EQ(Find("Canvas/View/List/obj[1]")->SiblingIndex(), 1);
    ScrollTo({0, 250});
    ScrollTo({0, 0});
    EXPECT_EQ(Take(), "");
    EXPECT_EQ(pool->curStartIndex(), -2);
}

TEST_F(ScrollLists, ScrolledToTheEndAndFlungBack) {
    ListScene scene;
    scene.fields = R"("spacing": 10)";
    Load(scene, VerticalFormula(100, 10));
    Fill(100);
    EXPECT_EQ(Take(), "1 2 3 4 5 6");
    const float end = 100 + 110 * 99 - 500; // content height minus viewport height

    // One item at a time: each step releases the top card and fills the next one at the bottom.
    ScrollTo({0, 110});
    EXPECT_EQ(Take(), "7");
    EXPECT_EQ(pool->curStartIndex(), 2);
    ScrollTo({0, 330});
    EXPECT_EQ(Take(), "8 9");

    // Start-index table: offsets around the first card's bottom edge.
    const struct {
        float offset;
        int start;
    } starts[] = {{0, 1}, {99.5f, 1}, {100, 2}, {209, 2}, {210, 3}, {end, 96}};
    for (const auto& s : starts) {
        content->SetAnchoredPosition({0, s.offset});
        EXPECT_EQ(pool->GetStartIndex(), s.start) << s.offset;
    }
    ScrollTo({0, end});
    EXPECT_EQ(pool->curStartIndex(), 95);
    EXPECT_EQ(pool->GetCurView(), (std::vector<int>{95, 96, 97, 98, 99, 100}));
    Take();
    EXPECT_EQ(pool->cardsCreated(), 6);

    // A fling back to the top: a fast drag down, then the glide; one callback per item crossed.
    auto* scroll = view->GetComponent<engine::ScrollRect>();
    scroll->velocity = {0, -60000};
    scroll->decelerationRate = 0.5f;
    for (int i = 0; i < 200 && content->anchoredPosition().y > 0; ++i) {
        Step();
    }
    EXPECT_NEAR(content->anchoredPosition().y, 0, 0.01);
    EXPECT_EQ(pool->curStartIndex(), 1);
    std::string crossed;
    for (int i = 94; i >= 1; --i) {
        crossed += (crossed.empty() ? "" : " ") + std::to_string(i);
    }
    EXPECT_EQ(Take(), crossed);
    EXPECT_EQ(pool->cardsCreated(), 6);
}

TEST_F(ScrollLists, DraggedByThePointer) {
    ListScene scene;
    scene.fields = R"("spacing": 10)";
    Load(scene, VerticalFormula(100, 10));
    Fill(40);
    Take();
    view->GetComponent<engine::ScrollRect>()->inertia = false;
    // Content follows the pointer upwards: the list scrolls towards its end.
    ui.scriptedInput().Drag(sceneName + "/Canvas/View", {0, 450},
                            engine::InputTime::Frame(engine.clock().frameCount + 1), 10);
    for (int i = 0; i < 20 && !ui.scriptedInput().Finished(); ++i) {
        Step();
    }
    Step();
    const float moved = content->anchoredPosition().y;
    EXPECT_GT(moved, 300);
    EXPECT_EQ(pool->curStartIndex(), int(std::floor((moved - 100) / 110)) + 2);
    EXPECT_FALSE(Take().empty());
}

TEST_F(ScrollLists, JumpsAndTargetOffsets) {
    ListScene scene;
    scene.fields = R"("spacing": 10, "locationOffset": -20)";
    Load(scene, VerticalFormula(100, 10));
    Fill(100, 10);
    // locationOffset + (ch + s)(index - 1) + pt
    EXPECT_EQ(content->anchoredPosition().y, -20 + 110 * 9);
    EXPECT_EQ(pool->curStartIndex(), 9);
    EXPECT_EQ(Take(), "9 10 11 12 13 14");

    const float hc = 100 + 110 * 99, hv = 500;
    const struct {
        int index;
        float y;
    } targets[] = {{0, 0},        {1, 0},         {2, 90},        {50, -20 + 110 * 49},
                   {99, hc - hv}, {100, hc - hv}, {5000, hc - hv}};
    for (const auto& t : targets) {
        EXPECT_EQ(pool->GetTargetPos(t.index), glm::vec2(0, t.y)) << t.index;
    }

    // Target 0 keeps the offset; target 1 goes back to the start.
    ScrollTo({0, 2000});
    Take();
    Fill(100, 0);
    EXPECT_EQ(content->anchoredPosition().y, 2000);
    EXPECT_EQ(Take(), "19 20 21 22 23 24"); // Floor((2000 - 100) / 110) + 2
    Fill(100, 1);
    EXPECT_EQ(content->anchoredPosition().y, 0);
    EXPECT_EQ(Take(), "1 2 3 4 5 6");

    // A list shorter than its viewport has no offset for any index.
    Fill(4);
    for (int index : {0, 1, 2, 3, 4, 100}) {
        EXPECT_EQ(pool->GetTargetPos(index), glm::vec2(0, 0)) << index;
    }
}

TEST_F(ScrollLists, HorizontalListWithPadding) {
    ListScene scene;
    scene.type = "ScrollPoolHorizontal";
    scene.horizontal = true;
    scene.cardWidth = 100;
    scene.fields = R"("spacing": 10, "padding": [20, 30, 5, 0])";
    Load(scene, HorizontalFormula(100, 10, {20, 30, 5, 0}));
    Fill(30);
    EXPECT_EQ(pool->padding, (host::Padding{20, 30, 5, 0}));
    EXPECT_EQ(content->sizeDelta().x, 100 + 20 + 110 * 29 + 30);
    EXPECT_EQ(content->pivot().x, 0);
    Take();
    // -px is the offset; the first card leaves once it passes cw + pl.
    ScrollTo({-119, 0});
    EXPECT_EQ(Take(), "");
    ScrollTo({-120, 0});
    EXPECT_EQ(Take(), "7");
    Fill(30, 30);
    EXPECT_EQ(content->anchoredPosition().x, -(100 + 20 + 110 * 29 + 30 - 500));
    EXPECT_EQ(pool->curStartIndex(), 25);
}

TEST_F(ScrollLists, GridFillsRowsOrColumns) {
    const struct {
        const char* name;
        int axis;
        float viewWidth, viewHeight;
        bool horizontal;
        int perLine, pool;
        const char* item6;
        glm::vec2 position6;
        const char* nextLine;
    } cases[] = {
        // 4 columns of 100 + 10 in 450 (padding 0): rows of 4, 6 rows of 110 in 500 plus 1 + 1.
        {"rows", 1, 450, 500, false, 4, 4 * 6, "obj[2][2]", {110, -110}, "25 26 27 28"},
        // 3 rows in 330: columns of 3, 5 columns (5 * 110 = 550 in 500, remainder 60).
        {"columns", 2, 500, 330, true, 3, 3 * 6, "obj[2][3]", {110, -220}, "19 20 21"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListScene scene;
        scene.type = "ScrollPoolGrid";
        scene.horizontal = c.horizontal;
        scene.viewWidth = c.viewWidth;
        scene.viewHeight = c.viewHeight;
        scene.cardWidth = 100;
        scene.fields = fmt::format(R"("spacing": [10, 10], "startAxis": {})", c.axis);
        Load(scene, GridFormula(c.axis == 1, c.perLine, {100, 100}, {10, 10}));
        Fill(100);
        auto* grid = static_cast<host::ScrollPoolGrid*>(pool);
        EXPECT_EQ(c.axis == 1 ? grid->column() : grid->row(), c.perLine);
        EXPECT_EQ(pool->poolSize(), c.pool);
        auto* card6 = pool->CardAt(6);
        ASSERT_NE(card6, nullptr);
        EXPECT_EQ(card6->gameObject()->GetName(), c.item6);
        EXPECT_EQ(static_cast<RectTransform*>(card6->transform())->anchoredPosition(), c.position6);
        Take();
        // One line scrolled: a line's worth of cards recycled.
        ScrollTo(c.axis == 1 ? glm::vec2(0, 110) : glm::vec2(-110, 0));
        EXPECT_EQ(pool->curStartIndex(), c.perLine + 1);
        EXPECT_EQ(Take(), c.nextLine);
        Unload();
    }
}

TEST_F(ScrollLists, GridLineCountsAndEdgeForms) {
    const struct {
        const char* name;
        int axis;
        float viewWidth;
        int items, pool;
        std::string calls;
    } cases[] = {
        // Narrower than one card plus padding: one card a line.
        {"narrow", 1, 90, 10, 6, "1 2 3 4 5 6"},
        // startAxis 0: no cards, nothing shown.
        {"no axis", 0, 450, 10, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListScene scene;
        scene.type = "ScrollPoolGrid";
        scene.viewWidth = c.viewWidth;
        scene.cardWidth = 100;
        scene.fields = fmt::format(R"("spacing": [10, 10], "startAxis": {})", c.axis);
        Load(scene, c.axis == 1 ? GridFormula(true, 1, {100, 100}, {10, 10}) : Formula{});
        Fill(c.items);
        EXPECT_EQ(pool->poolSize(), c.pool);
        EXPECT_EQ(Take(), c.calls);
        if (c.axis == 0) {
            EXPECT_EQ(pool->GetTargetPos(5), glm::vec2(0, 0));
            EXPECT_EQ(pool->GetStartIndex(), 1);
            EXPECT_EQ(Cards(), 1);
        }
        Unload();
    }
}

TEST_F(ScrollLists, KeepTemplateFalseTakesTheTemplateFirst) {
    ListScene scene;
    scene.fields = R"("spacing": 10, "keepTemplate": false)";
    Load(scene, VerticalFormula(100, 10));
    Fill(20);
    EXPECT_EQ(pool->cardsCreated(), 5);
    EXPECT_EQ(Cards(), 6);
    EXPECT_EQ(Find("Canvas/View/List/obj[1]"), pool->CardAt(1)->gameObject());
    // A second set-up does not take the template again.
    Lua("pool:ReloadConfig()");
    view->SetActive(false);
    view->SetActive(true);
    Step();
    EXPECT_EQ(Cards(), 6);
    EXPECT_EQ(pool->cardsCreated(), 5);
}

TEST_F(ScrollLists, ScrollHandlerIsAttachedOnceAndReloadDetachesIt) {
    ListScene scene;
    scene.fields = R"("spacing": 10)";
    Load(scene, VerticalFormula(100, 10));
    auto* scroll = view->GetComponent<engine::ScrollRect>();
    for (int i = 0; i < 4; ++i) {
        Fill(50);
    }
    EXPECT_EQ(scroll->onValueChanged.ListenerCount(), 1u);
    Lua("pool:ReloadConfig()");
    EXPECT_EQ(scroll->onValueChanged.ListenerCount(), 0u);
    EXPECT_FALSE(pool->readyBase());
    Take();
    ScrollTo({0, 550}); // nothing listens: no recycling
    EXPECT_EQ(Take(), "");
    // The next fill measures again at the frame's end and attaches the handler again; the
    // cards that the earlier view showed go idle first.
    Fill(50, 20);
    EXPECT_EQ(scroll->onValueChanged.ListenerCount(), 1u);
    EXPECT_EQ(pool->curStartIndex(), 20);
}

TEST_F(ScrollLists, SetUpAfterReloadHidesCardsOutsideItsView) {
    ListScene scene;
    scene.fields = R"("spacing": 10)";
    Load(scene, VerticalFormula(100, 10));
    Fill(50);
    ScrollTo({0, 110 * 30});
    Take();
    Lua("pool:ReloadConfig()");
    view->SetActive(false);
    view->SetActive(true); // set-up again: scrolls to the start, fills at the frame's end
    Step();
    EXPECT_EQ(pool->curStartIndex(), 1);
    EXPECT_EQ(Take(), "1 2 3 4 5 6");
    EXPECT_EQ(pool->cardsCreated(), 6);
}

TEST_F(ScrollLists, ScriptsSeeEveryIdleCardNamedWhileAStepRecycles) {
    ListScene scene;
    scene.fields = R"("spacing": 10)";
    Load(scene, VerticalFormula(100, 10));
    Fill(50);
    // A lower viewport holds 4 cards: the set-up leaves 2 idle, so a step takes an older idle
    // card while the one it just released waits in the pool.
    static_cast<RectTransform*>(view->transform())->SetSizeDelta({500, 250});
    Lua("pool:ReloadConfig()");
    view->SetActive(false);
    view->SetActive(true);
    Step();
    ASSERT_EQ(pool->poolSize(), 4);
    ASSERT_EQ(pool->PooledCards().size(), 2u);
    Take();
    Lua(R"(
        shownIdle = {}
        function watch(i, card)
            local list = card.transform.parent
            for k = 0, list.childCount - 1 do
                local other = list:GetChild(k).gameObject
                local group = other:GetComponent("CanvasGroup")
                if other ~= card and group.alpha == 0 and other.name:sub(1, 4) == "obj[" then
                    shownIdle[#shownIdle + 1] = i .. ":" .. other.name
                end
            end
            fill(i, card)
        end
        pool:InitPool(50, watch)
    )");
    Take();
    ScrollTo({0, 330}); // three items in one step
    EXPECT_EQ(Take(), "5 6 7");
    EXPECT_EQ(Lua("return table.concat(shownIdle, ' ')").at(0).AsString(), "");
    EXPECT_EQ(pool->cardsCreated(), 6);
}

TEST_F(ScrollLists, InitPoolInsideTheFillTakesEffectAfterIt) {
    ListScene scene;
    scene.fields = R"("spacing": 10)";
    Load(scene, VerticalFormula(100, 10));
    Fill(20);
    Take();
    Lua(R"(
        function refill(i, card)
            calls[#calls + 1] = "r" .. i
            if i == 2 and not refilled then
                refilled = true
                pool:InitPool(4, fill)
            end
        end
        pool:InitPool(20, refill)
    )");
    Check();
    EXPECT_EQ(Take(), "r1 r2 r3 r4 r5 r6 1 2 3 4");
    EXPECT_EQ(pool->dataNum(), 4);

    // From a scroll step's callback too: the step ends, then the list refills.
    Lua(R"(
        function scrollRefill(i, card)
            calls[#calls + 1] = "s" .. i
            if i == 7 then pool:InitPool(30, fill, 1) end
        end
        pool:InitPool(20, scrollRefill)
    )");
    Take();
    ScrollTo({0, 220});
    EXPECT_EQ(Take(), "s7 s8 1 2 3 4 5 6");
    EXPECT_EQ(pool->dataNum(), 30);
}

TEST_F(ScrollLists, ScriptFacingErrorsAndFields) {
    ListScene scene;
    scene.fields = R"("spacing": 10)";
    Load(scene, VerticalFormula(100, 10));
    EXPECT_NE(ErrorOf("pool:InitPool(5)").find("the fill callback (argument 2) is missing"),
              std::string::npos);
    EXPECT_NE(ErrorOf("pool:InitPool(5, nil, 1)").find("fill callback"), std::string::npos);
    EXPECT_FALSE(pool->readyData());

    auto values = Lua(R"(
        pool.spacing = 20
        pool.locationOffset = 5
        pool.keepTemplate = false
        pool:SetPadding(1, 2, 3, 4)
        local p = pool.padding
        local before = p.left .. p.right .. p.top .. p.bottom
        p.left = 9                 -- a copy: the list keeps its own
        local kept = pool.padding.left
        pool.padding = Padding.New(7, 0, 0, 0)
        return before, kept, pool.padding.left, pool.spacing, pool.keepTemplate,
               pool.scrollList.name, pool.cardTemplate.name, pool.scrollRect.name
    )");
    ASSERT_EQ(values.size(), 8u);
    EXPECT_EQ(values[0].AsString(), "1234");
    EXPECT_EQ(values[1].AsNumber(), 1);
    EXPECT_EQ(values[2].AsNumber(), 7);
    EXPECT_EQ(values[3].AsNumber(), 20);
    EXPECT_FALSE(values[4].AsBoolean());
    EXPECT_EQ(values[5].AsString(), "List");
    EXPECT_EQ(values[6].AsString(), "Card");
    EXPECT_EQ(values[7].AsString(), "View");
    EXPECT_EQ(pool->locationOffset, 5);

    Lua("pool.spacing = 10 pool.padding = Padding.New() pool.keepTemplate = true");
    Fill(12);
    auto shown = Lua(R"(
        local v = pool:GetCurView()
        return #v, v[1], v[6], pool:GetMaxPoolSize(), pool:GetStartIndex(),
               pool:GetTargetPos(12).y, pool.cardSize.x
    )");
    EXPECT_EQ(shown[0].AsNumber(), 6);
    EXPECT_EQ(shown[1].AsNumber(), 1);
    EXPECT_EQ(shown[2].AsNumber(), 6);
    EXPECT_EQ(shown[3].AsNumber(), 6);
    EXPECT_EQ(shown[4].AsNumber(), 1);
    EXPECT_EQ(shown[5].AsNumber(), 100 + 110 * 11 - 500);
    EXPECT_EQ(shown[6].AsNumber(), 400);
    EXPECT_EQ(Lua("return Axis.Horizontal, Axis.Vertical")[1].AsNumber(), 2);
}

TEST_F(ScrollLists, ReInitSetsUpAtOnceAndScriptsCallTheLayout) {
    ListScene scene;
    scene.fields = R"("spacing": 10, "padding": [5, 0, 7, 3])";
    Load(scene, VerticalFormula(100, 10, {5, 0, 7, 3}));
    Lua("pool:ReInit()");
    EXPECT_TRUE(pool->readyStart()); // measured without waiting for the frame's end
    EXPECT_EQ(pool->cardSize, glm::vec2(400, 100));
    Lua("pool:InitPool(8, fill)");
    Check();
    EXPECT_EQ(Take(), "1 2 3 4 5 6");

    auto values = Lua(R"(
        pool:InitListSize(10)
        local size = pool.scrollList.transform.sizeDelta.y
        local spare = GameObject.New("Spare")
        spare:AddComponent("RectTransform")
        pool:InitCardPosAndName(3, spare)
        pool:SetListAtIndex(0)
        local kept = pool.scrollList.transform.anchoredPosition.y
        return size, spare.name, spare.transform.anchoredPosition.y, kept
    )");
    EXPECT_EQ(values[0].AsNumber(), 100 + 7 + 110 * 9 + 3);
    EXPECT_EQ(values[1].AsString(), "obj[3]");
    EXPECT_EQ(values[2].AsNumber(), -(110 * 2 + 7));
    EXPECT_EQ(values[3].AsNumber(), 0);
}

TEST_F(ScrollLists, MissingPartsAndInactiveLists) {
    // No scroll view on the viewport: the cards fill, an error names the object, nothing recycles.
    ListScene scene;
    scene.scrollComponent = false;
    scene.templateGroup = false; // one is added at set-up
    scene.fields = R"("spacing": 10)";
    Load(scene, VerticalFormula(100, 10));
    Fill(30);
    EXPECT_EQ(Logged("ScrollPool: the ScrollRect component cannot be found on 'Canvas/View'."), 1u);
    EXPECT_EQ(Take(), "1 2 3 4 5 6");
    EXPECT_NE(Find("Canvas/View/List/Card")->GetComponent<engine::CanvasGroup>(), nullptr);
    ScrollTo({0, 500});
    EXPECT_EQ(Take(), "");

    // Without its parts the set-up ends at once; the data waits for the next call. The list
    // under test becomes this one, on the same content.
    Lua("pool:InitPool(0, fill)");
    Lua(R"(
        bare = GameObject.New("Bare")
        bl = bare:AddComponent("ScrollPoolVertical")
        bl.spacing = 10
        bl:InitPool(10, fill)
    )");
    pool = Find("Bare")->GetComponent<ScrollPool>();
    Step();
    EXPECT_EQ(Take(), "");
    Lua(R"(
        bl.scrollRect = GameObject.Find("Canvas/View")
        bl.scrollList = GameObject.Find("Canvas/View/List")
        bl.cardTemplate = GameObject.Find("Canvas/View/List/Card")
    )");
    EXPECT_FALSE(Lua("return bl.enabled")[0].AsBoolean() == false);

    // Inactive: the set-up and the fill wait for the next enable.
    Lua("bare:SetActive(false) bl:InitPool(10, fill)");
    Step();
    EXPECT_EQ(Take(), "");
    Lua("bare:SetActive(true)");
    Step();
    EXPECT_EQ(Take(), "1 2 3 4 5 6");
}

TEST_F(ScrollLists, TemplatesCarryConfiguredLists) {
    ListScene scene;
    scene.type = "ScrollPoolGrid";
    scene.fields =
        R"("spacing": [12, 8], "startAxis": 2, "padding": [1, 2, 3, 4], "locationOffset": 7,
           "keepTemplate": false)";
    Load(scene, {});
    GameObject* copy = engine::Instantiate(*Find("Canvas/View"), Find("Canvas"), false);
    auto* grid = copy->GetComponent<host::ScrollPoolGrid>();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->spacing, glm::vec2(12, 8));
    EXPECT_EQ(grid->startAxis, host::Axis::Vertical);
    EXPECT_EQ(grid->padding, (host::Padding{1, 2, 3, 4}));
    EXPECT_EQ(grid->locationOffset, 7);
    EXPECT_FALSE(grid->keepTemplate);
    // The copy's references point into the copy.
    EXPECT_EQ(grid->scrollRect.Get(), copy);
    EXPECT_EQ(grid->scrollList.Get(), copy->transform()->Find("List")->gameObject());
    EXPECT_EQ(grid->cardTemplate.Get(), copy->transform()->Find("List/Card")->gameObject());
}

} // namespace
