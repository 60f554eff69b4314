/*
 * Drives the pointer event processor with scripted touches and hand-made events and checks which
 * handlers are called, on which objects and in what order. Input advances one frame at a time:
 * events are put in, the frame is begun, and the processor then asks a fake object tree for hits,
 * parents and handled events and sends its own events back to it. The tree logs what it is sent,
 * and the tests compare that log with the expected sequence. The ranking of overlapping hits is
 * checked on its own, without a processor.
 */
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "engine/input/input.h"
#include "engine/input/scripted_input.h"
#include "engine/render/geometry.h"
#include "engine/ui/pointer_events.h"

namespace {

using engine::EventTargetId;
using engine::InputTime;
using engine::UiEvent;
using engine::UiHit;

// A small object tree with screen rectangles; the last added of two overlapping objects is on
// top. Every delivered event is written to the log as "<handler> <name>".
class Tree : public engine::EventTargets {
public:
    EventTargetId Add(std::string name, EventTargetId parent, engine::Rect rect,
                      std::set<UiEvent> handles) {
        // Ids start at 1, which leaves 0 to mean no parent. The depth grows with each object added
        // and nothing is removed, so a child added after its parent lies above it.
        EventTargetId id = m_nodes.size() + 1;
        m_nodes[id] = {std::move(name), parent, rect, std::move(handles), int(m_nodes.size())};
        return id;
    }
    // Tests every rectangle, including those of objects that handle nothing, and keeps the hit
    // that ranks first; of the ranking fields only the depth is set here. Where no rectangle
    // contains the point, the default hit is returned, which is not valid.
    UiHit Raycast(glm::vec2 p) override {
        UiHit best;
        for (auto& [id, node] : m_nodes) {
            if (!node.rect.Contains(p))
                continue;
            UiHit hit;
            hit.target = id;
            hit.screenPosition = p;
            hit.depth = node.depth;
            if (!best.IsValid() || engine::RaycastComesFirst(hit, best))
                best = hit;
        }
        return best;
    }
    EventTargetId Parent(EventTargetId id) override { return m_nodes.at(id).parent; }
    // at() throws for an id that was never added, 0 among them, so a walk up the parents has to
    // stop at 0 before asking here.
    bool Handles(EventTargetId id, UiEvent e) override {
        return m_nodes.at(id).handles.contains(e);
    }
    void Send(EventTargetId id, UiEvent e, engine::EventData& data) override {
        log.push_back(std::string(engine::HandlerName(e)) + " " + m_nodes.at(id).name);
        if (auto* p = dynamic_cast<engine::PointerEventData*>(&data);
            p && e == UiEvent::PointerClick)
            lastClickCount = p->clickCount;
    }
    std::vector<std::string> log;
    int lastClickCount = 0;

private:
    struct Node {
        std::string name;
        EventTargetId parent;
        engine::Rect rect;
        std::set<UiEvent> handles;
        int depth;
    };
    std::map<EventTargetId, Node> m_nodes;
};

const std::set<UiEvent> kButton{UiEvent::PointerEnter, UiEvent::PointerExit, UiEvent::PointerDown,
                                UiEvent::PointerUp, UiEvent::PointerClick};
// kButton has no drag handlers and this set has no press or click handlers, so with a button
// inside a scroll view the two kinds of event go to different objects.
const std::set<UiEvent> kScroll{UiEvent::InitializePotentialDrag, UiEvent::BeginDrag, UiEvent::Drag,
                                UiEvent::EndDrag, UiEvent::Scroll};

void Frames(engine::ScriptedInput& script, engine::Input& input,
            engine::PointerEventProcessor& events, Tree& tree, int frames, float dt = 0.1f) {
    // The frame number and the time start from 0 on each call, whatever ran before. The order in
    // the loop matters: the script is fed into the input before the frame begins, and the
    // processor reads the input after that.
    for (int f = 0; f < frames; ++f) {
        script.Feed(input, f, f * dt);
        input.BeginFrame(dt);
        events.Process(input, tree, float(f) * dt);
    }
}

using Log = std::vector<std::string>;

TEST(PointerEvents, TapClicksTheButton) {
    Tree tree;
    auto panel = tree.Add("Panel", 0, {0, 0, 400, 400}, {});
    tree.Add("Button", panel, {100, 100, 100, 50}, kButton);
    engine::Input input;
    engine::ScriptedInput script;
    engine::PointerEventProcessor events;
    script.Tap(glm::vec2(150, 120), InputTime::Frame(0));
    Frames(script, input, events, tree, 3);
    EXPECT_EQ(tree.log, (Log{"OnPointerEnter Button", "OnPointerDown Button", "OnPointerUp Button",
                             "OnPointerClick Button", "OnPointerExit Button"}));
    EXPECT_EQ(tree.lastClickCount, 1);
}

TEST(PointerEvents, DragTakesThePressFromTheButtonInsideAScrollView) {
    Tree tree;
    auto scroll = tree.Add("Scroll", 0, {0, 0, 400, 400}, kScroll);
    tree.Add("Button", scroll, {100, 100, 100, 50}, kButton);
    engine::Input input;
    engine::ScriptedInput script;
    engine::PointerEventProcessor events;
    script.Drag(glm::vec2(150, 120), glm::vec2(150, 180), InputTime::Frame(0), 3);
    Frames(script, input, events, tree, 6);
    // Once the drag begins the button gets its OnPointerUp without a click. The drag covers 60
    // units in three moves, one OnDrag each; the button ends at y = 150, so OnPointerExit comes
    // before the second OnDrag, when the pointer has passed that edge.
    EXPECT_EQ(tree.log, (Log{"OnPointerEnter Button", "OnPointerDown Button",
                             "OnInitializePotentialDrag Scroll", "OnBeginDrag Scroll",
                             "OnPointerUp Button", "OnDrag Scroll", "OnPointerExit Button",
                             "OnDrag Scroll", "OnDrag Scroll", "OnEndDrag Scroll"}));
}

TEST(PointerEvents, MoveBelowTheDragThresholdStillClicks) {
    Tree tree;
    auto scroll = tree.Add("Scroll", 0, {0, 0, 400, 400}, kScroll);
    tree.Add("Button", scroll, {100, 100, 100, 50}, kButton);
    engine::Input input;
    engine::ScriptedInput script;
    engine::PointerEventProcessor events;
    script.Drag(glm::vec2(150, 120), glm::vec2(155, 120), InputTime::Frame(0), 2);
    Frames(script, input, events, tree, 5);
    // OnInitializePotentialDrag comes with the press, before it is known whether a drag follows; 5
    // units of movement bring no OnBeginDrag, so the click survives.
    EXPECT_EQ(tree.log, (Log{"OnPointerEnter Button", "OnPointerDown Button",
                             "OnInitializePotentialDrag Scroll", "OnPointerUp Button",
                             "OnPointerClick Button", "OnPointerExit Button"}));
}

TEST(PointerEvents, PressReleasedOverAnotherObjectDoesNotClick) {
    Tree tree;
    tree.Add("A", 0, {0, 0, 100, 100}, kButton);
    tree.Add("B", 0, {200, 0, 100, 100}, kButton);
    engine::Input input;
    engine::ScriptedInput script;
    engine::PointerEventProcessor events;
    script.Drag(glm::vec2(50, 50), glm::vec2(250, 50), InputTime::Frame(0), 1);
    Frames(script, input, events, tree, 4);
    // OnPointerUp goes to the pressed object A although the pointer is over B by then, and B sees
    // only the enter and exit.
    EXPECT_EQ(tree.log, (Log{"OnPointerEnter A", "OnPointerDown A", "OnPointerExit A",
                             "OnPointerEnter B", "OnPointerUp A", "OnPointerExit B"}));
}

TEST(PointerEvents, EnterAndExitFollowTheHierarchy) {
    Tree tree;
    auto panel = tree.Add("Panel", 0, {0, 0, 400, 400}, kButton);
    tree.Add("Child", panel, {200, 200, 100, 100}, kButton);
    engine::Input input;
    engine::ScriptedInput script;
    engine::PointerEventProcessor events;
    script.Drag(glm::vec2(50, 50), glm::vec2(250, 250), InputTime::Frame(0), 1);
    // Stepped by hand so that the checks below run while the touch is still over the tree; after
    // its release the same query gives false.
    for (int f = 0; f < 2; ++f) {
        script.Feed(input, f, 0);
        input.BeginFrame(0.1f);
        events.Process(input, tree, 0);
    }
    EXPECT_TRUE(events.IsPointerOverGameObject(0));
    EXPECT_FALSE(events.IsPointerOverGameObject(3));
    Frames(script, input, events, tree, 1);
    // Moving onto Child does not exit Panel, because Panel is its ancestor and still counts as
    // entered. The exits come once the touch ends.
    EXPECT_EQ(tree.log, (Log{"OnPointerEnter Panel", "OnPointerDown Panel", "OnPointerEnter Child",
                             "OnPointerUp Panel", "OnPointerExit Panel", "OnPointerExit Child"}));
    EXPECT_FALSE(events.IsPointerOverGameObject(0));
}

TEST(PointerEvents, QuickSecondTapCountsTwoClicksAndCancelledTouchesNeverClick) {
    Tree tree;
    tree.Add("Button", 0, {0, 0, 100, 100}, {UiEvent::PointerDown, UiEvent::PointerClick});
    engine::Input input;
    engine::ScriptedInput script;
    engine::PointerEventProcessor events;
    script.Tap(glm::vec2(50, 50), InputTime::Frame(0));
    script.Tap(glm::vec2(50, 50), InputTime::Frame(2));
    // At 0.05 s a frame the second tap starts 0.1 s after the first, close enough to raise the
    // click count to 2.
    Frames(script, input, events, tree, 4, 0.05f);
    EXPECT_EQ(tree.log.back(), "OnPointerClick Button");
    EXPECT_EQ(tree.lastClickCount, 2);

    tree.log.clear();
    input.Push({engine::PointerEvent::Kind::Down, 9, {50, 50}});
    input.BeginFrame(0.1f);
    events.Process(input, tree, 10);
    input.Push({engine::PointerEvent::Kind::Cancel, 9, {50, 50}});
    input.BeginFrame(0.1f);
    events.Process(input, tree, 10.1f);
    EXPECT_EQ(tree.log, (Log{"OnPointerDown Button"}));
}

TEST(PointerEvents, WheelScrollsWhatTheMouseIsOverAndSelectionMoves) {
    Tree tree;
    auto scroll = tree.Add("Scroll", 0, {0, 0, 400, 400}, kScroll);
    auto field = tree.Add("Field", scroll, {0, 0, 50, 50},
                          {UiEvent::Select, UiEvent::Deselect, UiEvent::UpdateSelected,
                           UiEvent::Submit, UiEvent::PointerDown});
    engine::Input input;
    engine::PointerEventProcessor events;
    engine::PointerEvent hover{engine::PointerEvent::Kind::Move, 0, {300, 300}, true};
    input.Push(hover);
    engine::PointerEvent wheel{engine::PointerEvent::Kind::Scroll, 0, {}, true};
    wheel.scroll = {0, -1};
    input.Push(wheel);
    input.BeginFrame(0.1f);
    events.Process(input, tree, 0);
    EXPECT_EQ(tree.log, (Log{"OnScroll Scroll"}));

    tree.log.clear();
    events.SetSelected(tree, field);
    input.BeginFrame(0.1f);
    events.Process(input, tree, 0.1f);
    events.SendSubmit(tree);
    // A press on something that does not select drops the selection.
    input.Push({engine::PointerEvent::Kind::Down, 1, {300, 300}});
    input.BeginFrame(0.1f);
    events.Process(input, tree, 0.2f);
    // OnUpdateSelected appears once although two frames are processed after the selection: in the
    // second, the press clears the selection before the selected object would get its update.
    EXPECT_EQ(tree.log, (Log{"OnSelect Field", "OnUpdateSelected Field", "OnSubmit Field",
                             "OnDeselect Field", "OnInitializePotentialDrag Scroll"}));
    EXPECT_EQ(events.CurrentSelected(), 0u);
}

TEST(PointerEvents, RaycastOrderPutsOverlayThenLayerThenOrderThenDepthFirst) {
    auto hit = [](bool overlay, float cameraDepth, int layer, int order, int depth) {
        UiHit r;
        r.target = 1;
        r.camera = overlay ? 0 : EventTargetId(10 + int(cameraDepth));
        r.overlay = overlay;
        r.cameraDepth = cameraDepth;
        r.sortingLayer = layer;
        r.sortingOrder = order;
        r.depth = depth;
        return r;
    };
    struct Case {
        const char* name;
        UiHit top, below;
    };
    // In each of the first four cases the lower hit has the larger values in the fields that rank
    // below the one named, so only the named rule can decide. For the sorting layer, 1 with order
    // 0 and depth 0 beats 0 with 9 and 9.
    const Case cases[] = {
        {"overlay over camera canvas", hit(true, 0, 0, 0, 0), hit(false, 5, 9, 9, 9)},
        {"deeper camera first", hit(false, 2, 0, 0, 0), hit(false, 1, 5, 5, 5)},
        {"higher sorting layer", hit(true, 0, 1, 0, 0), hit(true, 0, 0, 9, 9)},
        {"higher sorting order", hit(true, 0, 0, 3, 0), hit(true, 0, 0, 2, 9)},
        {"drawn later in the canvas", hit(true, 0, 0, 0, 7), hit(true, 0, 0, 0, 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(engine::RaycastComesFirst(c.top, c.below));
        EXPECT_FALSE(engine::RaycastComesFirst(c.below, c.top));
    }
}

} // namespace
