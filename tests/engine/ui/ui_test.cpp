/*
 * Tests the UI from layout and raycasts to widgets, drawing and scene files. A typical test builds
 * canvases and elements on a 400 x 300 screen, changes components or queues scripted touches,
 * steps the engine by frames of 0.1 s, and then reads positions, listener counts or pixels. Screen
 * coordinates start at the lower-left corner with y going up. Queued touches take effect only
 * while frames run, so each frame count has to cover the press, the moves and the release, whereas
 * layout and raycasts can be read at once.
 */
#include <cmath>
#include <cstring>
#include <limits>

#include <SDL.h>
#include <gtest/gtest.h>

#include "engine/assets/asset_types.h"
#include "engine/core/scene_file.h"
#include "engine/log.h"
#include "engine/render/camera.h"
#include "engine/render/sorting_layer.h"
#include "engine/render/texture.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"
#include "engine/ui/slider.h"
#include "tests/common/temp_dir.h"
#include "tests/engine/ui/ui_fixture.h"

namespace {

using engine::GameObject;
using engine::InputTime;
using engine::Rect;
using engine::RectLayout;
using engine::RectTransform;
using vantrok::test::UiFixture;

// "CamCanvas" drawn by camera at distance 10, with a 40 x 40 image "Centre" in its middle.
GameObject* CameraCanvas(UiFixture& f, engine::Camera* camera) {
    // The fixture first makes an ordinary screen canvas; the render mode, camera and distance then
    // turn it into one that lies in the camera's view.
    GameObject* canvasGo = f.Canvas("CamCanvas");
    auto* canvas = canvasGo->GetComponent<engine::Canvas>();
    canvas->renderMode = engine::RenderMode::ScreenSpaceCamera;
    canvas->worldCamera = camera;
    canvas->planeDistance = 10;
    GameObject* centre =
        f.Element(canvasGo, "Centre", {{.5f, .5f}, {.5f, .5f}, {0, 0}, {40, 40}, {.5f, .5f}});
    centre->AddComponent<engine::Image>();
    return canvasGo;
}

// A hit without an object gives an empty name, so a miss can be compared with "" like any other
// result.
std::string NameOf(const engine::UiHit& hit) {
    GameObject* go = engine::UiSystem::ObjectOf(hit.target);
    return go ? go->GetName() : "";
}

// Keeps the order of the hits, frontmost first, which is what the sorting tests compare.
std::vector<std::string> Names(const std::vector<engine::UiHit>& hits) {
    std::vector<std::string> names;
    for (const auto& hit : hits)
        names.push_back(NameOf(hit));
    return names;
}

using Names_ = std::vector<std::string>;

TEST(UiLayout, RectanglesFollowAnchorsAndTheirParentInTheSameFrame) {
    UiFixture f;
    GameObject* canvas = f.Canvas("Canvas");
    // The root canvas has its pivot in the middle, so its rectangle starts at minus half the
    // screen size.
    EXPECT_EQ(UiFixture::Rt(canvas)->rect(), (Rect{-200, -150, 400, 300}));
    GameObject* panel =
        f.Element(canvas, "Panel", {{0, 0}, {1, 1}, {0, 0}, {-40, -40}, {.5f, .5f}});

    struct Case {
        const char* name;
        RectLayout layout;
        glm::vec2 lowerLeft, upperRight; // world corners, worked out by hand
    };
    // The panel covers (20, 20) to (380, 280) on the screen. The fixed child has its pivot at the
    // panel's centre plus its offset, (200 + 10, 150 + 20), and reaches 50 and 25 to each side:
    // (160, 145) to (260, 195).
    const Case cases[] = {
        {"fixed centre",
         {{.5f, .5f}, {.5f, .5f}, {10, 20}, {100, 50}, {.5f, .5f}},
         {160, 145},
         {260, 195}},
        {"stretched", {{0, 0}, {1, 1}, {0, 0}, {-20, -20}, {.5f, .5f}}, {30, 30}, {370, 270}},
        {"upper-right corner",
         {{1, 1}, {1, 1}, {-5, -5}, {50, 40}, {1, 1}},
         {325, 235},
         {375, 275}},
        {"bottom bar", {{0, 0}, {1, 0}, {0, 10}, {0, 30}, {.5f, 0}}, {20, 30}, {380, 60}},
    };
    std::vector<GameObject*> children;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameObject* child = f.Element(panel, c.name, c.layout);
        children.push_back(child);
        auto corners = UiFixture::Rt(child)->GetWorldCorners();
        // Corner 0 is the lower-left one and corner 2 the upper-right one.
        EXPECT_EQ(glm::vec2(corners[0]), c.lowerLeft);
        EXPECT_EQ(glm::vec2(corners[2]), c.upperRight);
        EXPECT_EQ(UiFixture::Rt(child)->anchoredPosition(), c.layout.anchoredPosition);
    }

    // The panel loses 100 units of height: the corner child moves down with its top edge and the
    // stretched one shrinks, before any frame runs.
    UiFixture::Rt(panel)->SetSizeDelta({-40, -140});
    // The panel stays centred on y 150 with a height of 160, so it now spans 70 to 230. The corner
    // child's top is 230 - 5 = 225, the stretched child is 160 - 20 = 140 high, and the bottom bar
    // starts at 70 + 10 = 80.
    EXPECT_EQ(glm::vec2(UiFixture::Rt(children[2])->GetWorldCorners()[2]), glm::vec2(375, 225));
    EXPECT_EQ(UiFixture::Rt(children[1])->rect().size(), glm::vec2(340, 140));
    EXPECT_EQ(glm::vec2(UiFixture::Rt(children[3])->GetWorldCorners()[0]), glm::vec2(20, 80));

    // Moving the local position moves the anchored position with it.
    RectTransform* fixed = UiFixture::Rt(children[0]);
    fixed->SetLocalPosition(fixed->localPosition() + glm::vec3(5, -3, 0));
    // The anchors did not move, so the whole shift goes into the anchored position: (10, 20) + (5,
    // -3).
    EXPECT_EQ(fixed->anchoredPosition(), glm::vec2(15, 17));
    // Re-parenting without keeping the world position keeps the anchored layout.
    GameObject* other = f.Element(canvas, "Other", {{0, 0}, {0, 0}, {0, 0}, {100, 100}, {0, 0}});
    children[2]->SetParent(other, false);
    // The new parent covers (0, 0) to (100, 100), and the child keeps its offset of -5 from the
    // upper-right anchor.
    EXPECT_EQ(glm::vec2(UiFixture::Rt(children[2])->GetWorldCorners()[2]), glm::vec2(95, 95));
}

// Two overlapping canvases: Back fills the screen on order 0, and Front covers 100 to 200 both
// ways on order 5. Points outside Front therefore reach Back, which the tests use as the sign that
// nothing above was hit.
struct Scene2 : UiFixture {
    GameObject* back;
    GameObject* front;
    GameObject* canvasA;
    GameObject* canvasB;
    Scene2() {
        canvasA = Canvas("A", 0);
        back = At(canvasA, "Back", {0, 0, 400, 300});
        back->AddComponent<engine::Image>();
        canvasB = Canvas("B", 5);
        front = At(canvasB, "Front", {100, 100, 100, 100});
        front->AddComponent<engine::Image>();
    }
};

TEST(UiRaycast, FollowsCanvasSortingGroupsAndMasks) {
    Scene2 s;
    // Lies inside both Back and Front, so only the sorting decides which comes first.
    const glm::vec2 p(150, 150);
    EXPECT_EQ(Names(s.ui.RaycastAll(p)), (Names_{"Front", "Back"}));
    s.canvasA->GetComponent<engine::Canvas>()->sortingOrder = 10;
    EXPECT_EQ(Names(s.ui.RaycastAll(p)), (Names_{"Back", "Front"}));
    // A higher sorting layer wins over any order.
    int top = engine::SortingLayer::Add("UiTestTop");
    s.canvasB->GetComponent<engine::Canvas>()->sortingLayerID = top;
    EXPECT_EQ(Names(s.ui.RaycastAll(p)), (Names_{"Front", "Back"}));
    // Back to the default layer, so that canvas A with its order 10 is on top again for the checks
    // below.
    s.canvasB->GetComponent<engine::Canvas>()->sortingLayerID = 0;

    // Children over parents, later siblings over earlier ones.
    GameObject* child = s.At(s.back, "Child", {140, 140, 20, 20});
    child->AddComponent<engine::Image>();
    GameObject* sibling = s.At(s.back, "Sibling", {140, 140, 20, 20});
    sibling->AddComponent<engine::Image>();
    // Both children cover the same square, so the order comes from the hierarchy alone. The whole
    // of canvas A comes before Front, not just its topmost element.
    EXPECT_EQ(Names(s.ui.RaycastAll(p)), (Names_{"Sibling", "Child", "Back", "Front"}));

    // A canvas group that does not block raycasts lets them through its whole subtree.
    auto* group = s.back->AddComponent<engine::CanvasGroup>();
    group->blocksRaycasts = false;
    // Back carries the group itself and is let through together with Child and Sibling.
    EXPECT_EQ(Names(s.ui.RaycastAll(p)), (Names_{"Front"}));
    group->blocksRaycasts = true;
    // Not a raycast target: skipped.
    sibling->GetComponent<engine::Image>()->raycastTarget = false;
    // Child lies under Sibling in the same place and becomes the first hit.
    EXPECT_EQ(NameOf(s.ui.Raycast(p)), "Child");

    // A mask clips raycasts to its rectangle.
    GameObject* view = s.At(s.back, "View", {300, 0, 100, 100});
    view->AddComponent<engine::RectMask2D>();
    GameObject* wide = s.At(view, "Wide", {200, 0, 200, 100});
    wide->AddComponent<engine::Image>();
    // Wide spans x 200 to 400 but View only 300 to 400: at 350 the mask lets it be hit, at 250 it
    // is clipped and Back answers.
    EXPECT_EQ(NameOf(s.ui.Raycast({350, 50})), "Wide");
    EXPECT_EQ(NameOf(s.ui.Raycast({250, 50})), "Back");

    // Nested masks that do not overlap clip to nothing: no point, not even a shared corner.
    GameObject* inner = s.At(view, "Inner", {450, 0, 50, 100});
    // Inner starts at x 450, beyond View's right edge at 400, so the two masks have no common
    // area.
    inner->AddComponent<engine::RectMask2D>();
    GameObject* deep = s.At(inner, "Deep", {300, 0, 200, 100});
    deep->AddComponent<engine::Image>();
    // The points are a corner of each mask and the middle of Inner. Deep's own rectangle holds all
    // three, so only the clipping can keep it from being hit.
    for (glm::vec2 point : {glm::vec2(450, 0), glm::vec2(400, 0), glm::vec2(475, 50)}) {
        EXPECT_NE(NameOf(s.ui.Raycast(point)), "Deep") << point.x << ", " << point.y;
    }
}

// A rectangle of no area (an empty holder, a collapsed layout) or with NaN corners (a slider
// set to NaN moves its fill's anchors there) covers no point of the screen.
TEST(UiRaycast, RectanglesWithoutAreaAreNeverHit) {
    // The rectangles go on canvas B, which sorts over Back, and the probes avoid Front. A wrong
    // hit would therefore show up as the case's name in place of Back.
    Scene2 s;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        Rect rect;
        glm::vec2 probe;
    };
    // The probes are a far point, the point of the empty rectangle itself, and a point that lies
    // on the line's extension but not on the line. A NaN width makes comparisons with the right
    // edge false, so a test that looks for reasons to reject a point would accept it.
    const Case cases[] = {
        {"Point", {300, 50, 0, 0}, {20, 20}},
        {"PointItself", {300, 50, 0, 0}, {300, 50}},
        {"Line", {300, 50, 0, 40}, {300, 250}},
        {"NaN", {300, 50, nan, 40}, {20, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameObject* top = s.At(s.canvasB, c.name, c.rect);
        top->AddComponent<engine::Image>();
        EXPECT_EQ(NameOf(s.ui.Raycast(c.probe)), "Back");
        // Destroyed at once rather than at the end of a frame, since no frame runs between the
        // cases and the next raycast must not meet it.
        engine::Object::DestroyImmediate(top);
    }
    // Points on the border of a rectangle still hit it.
    EXPECT_EQ(NameOf(s.ui.Raycast({100, 150})), "Front");
    // The upper-right corner counts as inside on both axes.
    EXPECT_EQ(NameOf(s.ui.Raycast({200, 200})), "Front");
}

// A target for listeners stored by method name. It is registered as a type, so the scene file
// further down can create it by the name "Counter".
class Counter : public engine::Behaviour {
    VANTROK_OBJECT(Counter, engine::Behaviour)
    int bumps = 0;
    void Bump() { ++bumps; }
};
VANTROK_REGISTER_TYPE(Counter) {}

TEST(UiButton, ScriptedTapClicksWithCodeAndSceneFileListeners) {
    // The static makes the registration run once per process, even when the test is repeated.
    static bool registered = [] {
        // The callback receives a plain Object; the cast relies on the method being registered for
        // Counter's type.
        engine::RegisterUiMethod(Counter::StaticType(), "Bump",
                                 [](engine::Object& o) { static_cast<Counter&>(o).Bump(); });
        return true;
    }();
    (void)registered;
    UiFixture f;
    GameObject* canvas = f.Canvas("Canvas");
    GameObject* go = f.At(canvas, "Button", {50, 50, 100, 40});
    go->AddComponent<engine::Image>();
    auto* button = go->AddComponent<engine::Button>();
    int clicks = 0;
    // Captures a local by reference, so the button must not be clicked after the test's scope
    // ends.
    button->onClick.AddListener([&] { ++clicks; });
    auto* counter = GameObject::Create("Counter")->AddComponent<Counter>();
    // Targets and methods are parallel lists, paired by index. The target here is the game object,
    // and the call still reaches the Counter component on it.
    button->onClick.persistent.targets = {counter->gameObject()};
    button->onClick.persistent.methods = {"Bump"};

    // A tap can name its target by path, here starting with the scene's name, or give a screen
    // point as further below.
    f.ui.scriptedInput().Tap("Test/Canvas/Button", InputTime::Frame(1));
    f.Frames(4);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(counter->bumps, 1);

    // Not interactable (through a canvas group): no click.
    auto* group = canvas->AddComponent<engine::CanvasGroup>();
    // The group sits on the canvas, not on the button, so the button has to take account of its
    // ancestors.
    group->interactable = false;
    // (100, 70) is the middle of the button, which covers (50, 50) to (150, 90).
    f.ui.scriptedInput().Tap(glm::vec2(100, 70), InputTime::Frame(0));
    f.Frames(3);
    EXPECT_EQ(clicks, 1);
    group->interactable = true;

    // A listener naming a method nobody has is reported and the others still run.
    auto sink = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scoped(sink);
    button->onClick.persistent.methods = {"Missing"};
    f.ui.scriptedInput().Tap(glm::vec2(100, 70), InputTime::Frame(0));
    f.Frames(3);
    // The code listener ran despite the failed call: one click from the first tap and one from
    // this one.
    EXPECT_EQ(clicks, 2);
    EXPECT_TRUE(sink->Contains("Failed to call 'Missing' on 'Counter': no such method."));
}

// Listeners that destroy at once what the click is delivered through: the button itself (from
// a scene-file listener, before the code listeners run), or the camera that a second finger's
// raycast in the same frame goes through.
TEST(UiButton, ListenersMayDestroyTheButtonOrTheCameraAtOnce) {
    static bool registered = [] {
        // Registered for GameObject itself, so the call destroys the whole object and not one of
        // its components.
        engine::RegisterUiMethod(GameObject::StaticType(), "TestDestroyImmediately",
                                 [](engine::Object& o) { engine::Object::DestroyImmediate(&o); });
        return true;
    }();
    (void)registered;
    UiFixture f;
    GameObject* go = f.At(f.Canvas("Canvas"), "Button", {50, 50, 100, 40});
    go->AddComponent<engine::Image>();
    auto* button = go->AddComponent<engine::Button>();
    int clicks = 0;
    button->onClick.AddListener([&] { ++clicks; });
    // The object is listed twice on purpose: the first call destroys it, and the second must cope
    // with a target that is gone.
    button->onClick.persistent.targets = {go, go};
    button->onClick.persistent.methods = {"TestDestroyImmediately", "TestDestroyImmediately"};
    f.ui.scriptedInput().Tap(glm::vec2(100, 70), InputTime::Frame(0));
    f.Frames(3);
    EXPECT_EQ(GameObject::Find("Canvas/Button"), nullptr);
    EXPECT_EQ(clicks, 1); // listeners are those there when the click began

    GameObject* cameraGo = GameObject::Create("Camera");
    auto* camera = cameraGo->AddComponent<engine::Camera>();
    cameraGo->transform()->SetPosition({0, 0, -10});
    GameObject* canvasGo = f.Canvas("CamCanvas");
    auto* canvas = canvasGo->GetComponent<engine::Canvas>();
    canvas->renderMode = engine::RenderMode::ScreenSpaceCamera;
    canvas->worldCamera = camera;
    canvas->planeDistance = 10;
    // Left and Right split the camera canvas at the middle through their anchors alone, so (100,
    // 150) and (300, 150) fall on different buttons.
    GameObject* left = f.Element(canvasGo, "Left", {{0, 0}, {.5f, 1}, {0, 0}, {0, 0}, {.5f, .5f}});
    left->AddComponent<engine::Image>();
    // Holds the pointer by value and frees the camera in the middle of event delivery, while the
    // canvas still names it as its camera.
    left->AddComponent<engine::Button>()->onClick.AddListener(
        [cameraGo] { engine::Object::DestroyImmediate(cameraGo); });
    GameObject* right =
        f.Element(canvasGo, "Right", {{.5f, 0}, {1, 1}, {0, 0}, {0, 0}, {.5f, .5f}});
    right->AddComponent<engine::Image>();
    int rightClicks = 0;
    right->AddComponent<engine::Button>()->onClick.AddListener([&] { ++rightClicks; });
    f.Frames(1);
    // Proves that both buttons can be hit while the camera exists; otherwise the zero clicks at
    // the end would prove nothing.
    ASSERT_EQ(NameOf(f.ui.Raycast({100, 150})), "Left");
    ASSERT_EQ(NameOf(f.ui.Raycast({300, 150})), "Right");
    // Both taps start in the same frame and so are released in the same frame. The left one is
    // queued first, and its listener removes the camera before the right one is delivered.
    f.ui.scriptedInput().Tap(glm::vec2(100, 150), InputTime::Frame(0));
    f.ui.scriptedInput().Tap(glm::vec2(300, 150), InputTime::Frame(0));
    f.Frames(3);
    EXPECT_EQ(GameObject::Find("Camera"), nullptr);
    EXPECT_EQ(rightClicks, 0); // its camera went first
}

TEST(UiButton, SpriteSwapShowsTheDisabledSprite) {
    UiFixture f;
    uint32_t pixel = 0xff0000ff;
    engine::Texture2D texture(engine::Texture::FromPixels(1, 1, &pixel));
    engine::SpriteAsset disabled(&texture, engine::Sprite::FromTexture(texture.texture()));
    GameObject* go = f.At(f.Canvas("Canvas"), "Button", {0, 0, 10, 10});
    auto* image = go->AddComponent<engine::Image>();
    // No target graphic is set, yet the Image on the same object is the one that changes.
    auto* button = go->AddComponent<engine::Button>();
    button->transition = engine::Transition::SpriteSwap;
    button->spriteState.disabledSprite = &disabled;
    button->SetInteractable(false);
    // The sprite changes inside SetInteractable; no frame has to run.
    EXPECT_EQ(image->overrideSprite.Get(), &disabled);
    button->SetInteractable(true);
    // Being enabled again clears the override instead of putting another sprite there.
    EXPECT_EQ(image->overrideSprite.Get(), nullptr);

    // A disabled button whose look changes from tint to sprite swap and back: the old look comes
    // off and the state shows the new way at once.
    button->SetTransition(engine::Transition::ColorTint);
    button->SetInteractable(false);
    EXPECT_EQ(image->tint, button->colors.disabledColor);
    button->SetTransition(engine::Transition::SpriteSwap);
    // White is the neutral tint: the colour of the old transition must not stay mixed into the
    // swapped sprite.
    EXPECT_EQ(image->tint, glm::vec4(1));
    EXPECT_EQ(image->overrideSprite.Get(), &disabled);
    button->SetTransition(engine::Transition::ColorTint);
    // The same in the other direction: the override goes before the tint takes over.
    EXPECT_EQ(image->overrideSprite.Get(), nullptr);
    EXPECT_EQ(image->tint, button->colors.disabledColor);
}

TEST(UiEvents, PointerOverUiFollowsTheFinger) {
    UiFixture f;
    GameObject* go = f.At(f.Canvas("Canvas"), "Button", {0, 0, 100, 100});
    go->AddComponent<engine::Image>();
    go->AddComponent<engine::Button>();
    // Down at x 50 in the first frame, then 150 and 250.
    f.ui.scriptedInput().Drag(glm::vec2(50, 50), glm::vec2(250, 50), InputTime::Frame(0), 2);
    f.Frames(1);
    // An ASSERT, because GetTouch(0) below needs a touch to exist.
    ASSERT_EQ(f.ui.input().TouchCount(), 1);
    EXPECT_TRUE(f.ui.IsPointerOverGameObject(f.ui.input().GetTouch(0).fingerId));
    f.Frames(1);
    ASSERT_EQ(f.ui.input().TouchCount(), 1);
    // The finger is still down but has reached x 150, past the button's edge at 100. The answer
    // follows where the finger is, not where it was pressed.
    EXPECT_FALSE(f.ui.IsPointerOverGameObject(f.ui.input().GetTouch(0).fingerId));
}

// A 200 x 200 view over a list 1000 high, so the content can travel 800. Inertia is off to keep
// positions exact after a release. The listener captures this, so the scene must not be copied or
// moved.
struct ScrollScene : UiFixture {
    engine::ScrollRect* scroll;
    RectTransform* content;
    std::vector<glm::vec2> values;
    explicit ScrollScene(engine::ScrollRect::MovementType movement) {
        GameObject* canvas = Canvas("Canvas");
        GameObject* view = At(canvas, "View", {100, 50, 200, 200});
        view->AddComponent<engine::Image>();
        view->AddComponent<engine::RectMask2D>();
        // Anchored to the view's top edge with the pivot on its own top: an anchored y of 0 shows
        // the start of the list, and 800 shows its end.
        GameObject* list = Element(view, "Content", {{0, 1}, {1, 1}, {0, 0}, {0, 1000}, {.5f, 1}});
        content = Rt(list);
        scroll = view->AddComponent<engine::ScrollRect>();
        scroll->content = content;
        scroll->horizontal = false;
        scroll->movementType = movement;
        scroll->inertia = false;
        scroll->onValueChanged.AddListener([this](glm::vec2 v) { values.push_back(v); });
        // One frame passes before a test starts, so scripted input timed from frame 0 meets a
        // scene that has already run.
        Frames(1);
    }
};

TEST(UiScrollRect, DragMovesTheContentAndReportsEveryMove) {
    ScrollScene s(engine::ScrollRect::MovementType::Clamped);
    // 1 is the top of the list and 0 the bottom, the reverse of the anchored y.
    EXPECT_FLOAT_EQ(s.scroll->verticalNormalizedPosition(), 1);
    // Up by 100 in five steps of 20; the first step passes the drag threshold and starts it.
    s.ui.scriptedInput().Drag(glm::vec2(200, 100), glm::vec2(200, 200), InputTime::Frame(1), 5);
    // One frame of waiting, the press, five moves and the release make eight; the ninth is spare.
    s.Frames(9);
    // The step that starts the drag does not move the content, so four of the five steps count: 4
    // x 20.
    EXPECT_FLOAT_EQ(s.content->anchoredPosition().y, 80);
    ASSERT_EQ(s.values.size(), 4u);
    // 80 of the 800 units of travel: 1 - 80 / 800 = 0.9.
    EXPECT_NEAR(s.values.back().y, 0.9f, 1e-4);
    // Clamped: dragging down past the top does not move it above the start.
    s.values.clear();
    s.ui.scriptedInput().Drag(glm::vec2(200, 100), glm::vec2(200, 0), InputTime::Frame(0), 5);
    s.Frames(8);
    EXPECT_FLOAT_EQ(s.content->anchoredPosition().y, 0);
    EXPECT_NEAR(s.values.back().y, 1.0f, 1e-4);

    // Moves by code are reported at the end of the frame too.
    s.values.clear();
    s.scroll->SetVerticalNormalizedPosition(0);
    // The position changes inside the setter; only the report waits for the frame.
    EXPECT_FLOAT_EQ(s.content->anchoredPosition().y, 800);
    s.Frames(1);
    ASSERT_EQ(s.values.size(), 1u);
    EXPECT_NEAR(s.values[0].y, 0, 1e-4);
    // Moves the content itself, going around the ScrollRect, which still has to notice. 400 of 800
    // gives a position of 0.5.
    s.content->SetAnchoredPosition({0, 400});
    s.Frames(1);
    ASSERT_EQ(s.values.size(), 2u);
    EXPECT_NEAR(s.values[1].y, 0.5f, 1e-4);
    s.Frames(2); // no move, no report
    EXPECT_EQ(s.values.size(), 2u);
}

TEST(UiScrollRect, ElasticContentStretchesAndSpringsBack) {
    ScrollScene s(engine::ScrollRect::MovementType::Elastic);
    // The list is at its top, so pulling down by 100 takes the content outside its range from the
    // first move.
    s.ui.scriptedInput().Drag(glm::vec2(200, 200), glm::vec2(200, 100), InputTime::Frame(1), 5);
    // The finger is still down after these frames, so the spring has not started to pull the
    // content back.
    s.Frames(7); // down, five moves
    float pulled = s.content->anchoredPosition().y;
    EXPECT_LT(pulled, -10);
    EXPECT_GT(pulled, -80); // less than the finger's 80 past the threshold
    // Three seconds, enough to settle within half a unit; the spring only approaches the edge,
    // hence the tolerance.
    s.Frames(30);
    EXPECT_NEAR(s.content->anchoredPosition().y, 0, 0.5);
    EXPECT_NEAR(s.values.back().y, 1, 0.01);
    EXPECT_FLOAT_EQ(engine::ScrollRect::RubberDelta(0, 200), 0);
    // However far the pull goes, the stretch stays below the second argument, here the height of
    // the view.
    EXPECT_LT(std::abs(engine::ScrollRect::RubberDelta(-1000, 200)), 200);
}

TEST(UiSlider, ValueMovesTheFillAndTapsSetTheValue) {
    UiFixture f;
    GameObject* root = f.At(f.Canvas("Canvas"), "Slider", {100, 100, 200, 20});
    root->AddComponent<engine::Image>();
    // Fill Area spans the whole slider and Fill spans the area, so the fill's anchors map directly
    // to the slider's width.
    GameObject* area = f.Element(root, "Fill Area", {{0, 0}, {1, 1}, {0, 0}, {0, 0}, {.5f, .5f}});
    GameObject* fill = f.Element(area, "Fill", {{0, 0}, {1, 1}, {0, 0}, {0, 0}, {.5f, .5f}});
    auto* slider = root->AddComponent<engine::Slider>();
    slider->fillRect = UiFixture::Rt(fill);
    std::vector<float> changes;
    slider->onValueChanged.AddListener([&](float v) { changes.push_back(v); });
    // The first of the two changes counted below.
    slider->SetValue(0.25f);
    // The value goes into the anchor, not into a width, so the fill would keep its share if the
    // slider were resized. Here it is 0.25 x 200 = 50 units wide.
    EXPECT_EQ(UiFixture::Rt(fill)->anchorMax(), glm::vec2(0.25f, 1));
    EXPECT_EQ(UiFixture::Rt(fill)->rect().width, 50);
    f.ui.scriptedInput().Tap(glm::vec2(250, 110), InputTime::Frame(1));
    f.Frames(3);
    // The slider spans x 100 to 300, so the tap at 250 lies at (250 - 100) / 200 = 0.75.
    EXPECT_NEAR(slider->value(), 0.75f, 1e-4);
    // Press and release at the same point report the new value once.
    EXPECT_EQ(changes.size(), 2u);
    slider->SetValueWithoutNotify(2);
    // Clamped to the upper end of the default range, and the listener stays silent.
    EXPECT_EQ(slider->value(), 1);
    EXPECT_EQ(changes.size(), 2u);
}

TEST(UiCamera, ProjectsBetweenWorldAndScreen) {
    UiFixture f;
    GameObject* go = GameObject::Create("Camera");
    // The tag is what Camera::main() is expected to find the camera by.
    go->SetTag("MainCamera");
    auto* camera = go->AddComponent<engine::Camera>();
    go->transform()->SetPosition({0, 0, -10});
    camera->orthographic = true;
    camera->orthographicSize = 5;
    EXPECT_EQ(engine::Camera::main(), camera);
    // The world origin is at the centre of the view; z is the distance from the camera, not a
    // world coordinate.
    EXPECT_EQ(camera->WorldToScreenPoint({0, 0, 0}), glm::vec3(200, 150, 10));
    // The orthographic size is half the view's height; the width follows from the 400 x 300
    // screen, 5 x 4 / 3.
    const float halfWidth = 5.0f * 400 / 300;
    glm::vec3 corner = camera->WorldToScreenPoint({halfWidth, 5, 0});
    EXPECT_NEAR(corner.x, 400, 1e-3);
    EXPECT_NEAR(corner.y, 300, 1e-3);
    // (100, 75) is halfway from the centre to the lower-left corner, so both world coordinates are
    // half of the negative extents.
    glm::vec3 back = camera->ScreenToWorldPoint({100, 75, 10});
    EXPECT_NEAR(back.x, -halfWidth / 2, 1e-4);
    EXPECT_NEAR(back.y, -2.5f, 1e-4);

    camera->orthographic = false;
    camera->fieldOfView = 90;
    // At 90 degrees half the view's height equals the distance, as tan 45 is 1, so y 10 at
    // distance 10 lies on the top edge.
    EXPECT_NEAR(camera->WorldToScreenPoint({0, 10, 0}).y, 300, 1e-3);

    // A camera canvas fills the view at its distance: its centre element is at the screen's.
    CameraCanvas(f, camera);
    EXPECT_EQ(NameOf(f.ui.Raycast({200, 150})), "Centre");
    // The image is 40 wide and ends at x 220 on the screen.
    EXPECT_EQ(NameOf(f.ui.Raycast({230, 150})), "");
    auto point = f.ui.ScreenPointOf("CamCanvas/Centre");
    // An ASSERT, because the result is empty when the path gives no point, and the lines below
    // dereference it.
    ASSERT_TRUE(point);
    EXPECT_NEAR(point->x, 200, 1e-2);
    EXPECT_NEAR(point->y, 150, 1e-2);
}

// A camera canvas follows its camera's view; a view of size 0 for a while (a zoom tween that
// starts at 0) collapses the canvas, and it comes back with the view.
TEST(UiCamera, CameraCanvasComesBackAfterAViewOfSizeZero) {
    UiFixture f;
    GameObject* cameraGo = GameObject::Create("Camera");
    auto* camera = cameraGo->AddComponent<engine::Camera>();
    camera->orthographic = true;
    // Set before the canvas exists, so the canvas is laid out for a view without size from the
    // start.
    camera->orthographicSize = 0;
    cameraGo->transform()->SetPosition({0, 0, -10});
    GameObject* canvasGo = CameraCanvas(f, camera);
    // More than one frame at size 0, so that a canvas scale of 0 is already in place when the view
    // comes back.
    f.Frames(2);
    camera->orthographicSize = 5;
    f.Frames(1);
    // The view is 2 x 5 = 10 world units high and the canvas 300 units, on all three axes. A scale
    // derived by multiplying the previous one could not leave 0.
    EXPECT_EQ(UiFixture::Rt(canvasGo)->lossyScale(), glm::vec3(10.0f / 300));
    EXPECT_EQ(NameOf(f.ui.Raycast({200, 150})), "Centre");
}

// Alpha is left out of the comparison. The tolerance leaves room for 8-bit rounding: 0.5 is stored
// as 127 or 128 of 255.
bool Near(engine::Color a, engine::Color b, float tolerance = 0.03f) {
    return std::abs(a.r - b.r) < tolerance && std::abs(a.g - b.g) < tolerance &&
           std::abs(a.b - b.b) < tolerance;
}

TEST(UiDrawing, HeadlessScreenshotShowsTheCanvas) {
    UiFixture f;
    GameObject* canvas = f.Canvas("Canvas");
    // A half-filled red bar.
    auto* bar = f.At(canvas, "Bar", {20, 200, 200, 40})->AddComponent<engine::Image>();
    bar->color = {1, 0, 0, 1};
    bar->type = engine::ImageType::Filled;
    bar->fillMethod = engine::FillMethod::Horizontal;
    // The bar spans x 20 to 220, so the fill ends at x 120.
    bar->fillAmount = 0.5f;
    // White text in its rectangle.
    auto* label = f.At(canvas, "Label", {20, 100, 200, 60})->AddComponent<engine::Text>();
    label->text = "Hello";
    label->fontSize = 32;
    // A masked view whose child reaches past it.
    GameObject* view = f.At(canvas, "View", {260, 100, 60, 60});
    view->AddComponent<engine::RectMask2D>();
    // Reaches 20 units past the mask on every side, which leaves clipped areas to probe.
    auto* inside = f.At(view, "Inside", {240, 80, 100, 100})->AddComponent<engine::Image>();
    inside->color = {0, 1, 0, 1};
    // Half-transparent white through a canvas group; a green square with a blue shadow.
    GameObject* faded = f.At(canvas, "Faded", {260, 200, 40, 40});
    faded->AddComponent<engine::Image>();
    // The alpha is set on the group and not in the image's colour, so it has to be passed on to
    // the image when it is drawn.
    faded->AddComponent<engine::CanvasGroup>()->alpha = 0.5f;
    GameObject* shaded = f.At(canvas, "Shaded", {330, 200, 40, 40});
    shaded->AddComponent<engine::Image>()->color = {0, 1, 0, 1};
    auto* shadow = shaded->AddComponent<engine::Shadow>();
    shadow->effectColor = {0, 0, 1, 1};
    // The shadow covers (340, 190) to (380, 230); all but the strip at the right and below is
    // hidden by the square.
    shadow->effectDistance = {10, -10};

    f.Frames(1);
    vantrok::test::TempDir dir;
    const std::string path = dir / "shot.png";
    ASSERT_TRUE(f.ui.SaveScreenshot(path).ok());
    // The checks read the saved file, drawn back one to one on a fresh target, so they cover
    // writing and loading too. An image saved upside down would fail them.
    auto shot = engine::Texture::Load(path).value();
    engine::RenderTarget check(400, 300);
    check.DrawQuad(shot.get(), {0, 0, 400, 300}, engine::Color::White());

    const engine::Color red{1, 0, 0, 1}, black{0, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1};
    EXPECT_TRUE(Near(check.ReadPixel(60, 220), red));
    EXPECT_TRUE(Near(check.ReadPixel(180, 220), black)); // the unfilled half
    int lit = 0, litOutside = 0;
    // The label's rectangle with a margin of 20 above, below and to the left. It ends at x 250,
    // before the masked view at 260, and below the bar at y 200, so only text can light a pixel
    // here.
    for (int y = 80; y < 180; ++y)
        for (int x = 0; x < 250; ++x) {
            bool on = check.ReadPixel(x, y).r > 0.5f;
            bool in = x >= 20 && x < 220 && y >= 100 && y < 160;
            lit += on && in;
            litOutside += on && !in;
        }
    EXPECT_GT(lit, 100);
    // Not one bright pixel may fall outside the label's rectangle.
    EXPECT_EQ(litOutside, 0);
    EXPECT_TRUE(Near(check.ReadPixel(290, 130), green)); // inside the mask
    // Inside the child, which starts at x 240, but left of the mask's edge at 260.
    EXPECT_TRUE(Near(check.ReadPixel(250, 130), black)); // clipped away
    EXPECT_TRUE(Near(check.ReadPixel(330, 130), black));
    // White at half alpha over the black background.
    EXPECT_TRUE(Near(check.ReadPixel(280, 220), {0.5f, 0.5f, 0.5f, 1}));
    // The shadow lies under this point as well, so green shows that the square is drawn over it.
    EXPECT_TRUE(Near(check.ReadPixel(350, 220), green));
    // Right of the square's edge at x 370 and below its edge at y 200, where only the shadow
    // reaches.
    EXPECT_TRUE(Near(check.ReadPixel(375, 195), blue)); // the shadow, right and below
}

TEST(UiDrawing, WindowedUiPresentsTheCanvas) {
    // SDL's off-screen video driver gives a real window without a display.
    SDL_setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // The fixture is not used, because it would create its own UiSystem with default options. The
    // engine, the scene and the UI are built here in the same order.
    engine::Engine engine(UiFixture::Def());
    engine.Scenes().RegisterBuiltIn("Test", [](auto&) { return engine::Status::Success(); });
    (void)engine.Scenes().LoadScene("Test");
    engine::UiSystem ui(engine, {.headless = false, .windowScale = 0.5f});
    // The environment belongs to the whole process, so the variable is reset as soon as the window
    // has been created.
    SDL_setenv("SDL_VIDEODRIVER", "", 1);
    // windowError() tells why there is no window; without one the lines below would dereference
    // null.
    ASSERT_NE(ui.window(), nullptr) << ui.windowError();
    // The screen of 400 at a window scale of 0.5.
    EXPECT_EQ(ui.window()->Width(), 200);
    // Unlike the fixture's Canvas(), nothing here calls FitToScreen, so the canvas has to get its
    // size without the test's help.
    GameObject* canvas = GameObject::Create("Canvas");
    canvas->AddComponent<engine::Canvas>();
    GameObject* top = GameObject::Create("Top");
    top->AddComponent<RectTransform>();
    top->SetParent(canvas, false);
    // Anchors from half the height to the top, with no offsets: exactly the upper half.
    UiFixture::Rt(top)->SetLayout({{0, .5f}, {1, 1}, {0, 0}, {0, 0}, {.5f, .5f}});
    top->AddComponent<engine::Image>()->color = {0, 1, 0, 1};
    engine.Step();
    // The pixels come from SDL's own surface for the window, so this checks what was presented and
    // not the UI's render target.
    SDL_Surface* shown = SDL_GetWindowSurface(SDL_GetWindowFromID(ui.window()->Id()));
    ASSERT_NE(shown, nullptr);
    // Rows count from the top of the window, the opposite of the UI's y axis.
    auto green = [&](int x, int row) {
        uint32_t p = 0;
        // A row takes pitch bytes, which may be more than width x 4. The copy avoids an unaligned
        // read and assumes 4 bytes per pixel.
        std::memcpy(&p, static_cast<uint8_t*>(shown->pixels) + row * shown->pitch + x * 4, 4);
        uint8_t r, g, b;
        // Decodes by the surface's own format, so the order of the channels does not matter.
        SDL_GetRGB(p, shown->format, &r, &g, &b);
        return g > 200 && r < 50 && b < 50;
    };
    // The window is 150 rows high, so rows 10 and 140 lie well inside the two halves.
    EXPECT_TRUE(green(100, 10));   // upper half of the window
    EXPECT_FALSE(green(100, 140)); // lower half
}

TEST(UiSceneFile, ButtonsAndRectanglesLoadFromSceneFiles) {
    // Registers the method here too, so the test also works when it is run alone.
    static bool registered = [] {
        engine::RegisterUiMethod(Counter::StaticType(), "Bump",
                                 [](engine::Object& o) { static_cast<Counter&>(o).Bump(); });
        return true;
    }();
    (void)registered;
    UiFixture f;
    // Components refer to each other by id: the button's graphic is the Image with id 4, and its
    // click target is the Counter with id 9. That Counter comes later in the file, so a reference
    // can point forward. Panel and Ok have the layout of the upper-right case in the layout test.
    const char* file = R"({"objects": [{"name": "Canvas", "components": [
        {"type": "RectTransform"}, {"type": "Canvas"}], "children": [
        {"name": "Panel", "components": [{"type": "RectTransform", "fields": {
            "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [-40, -40]}}], "children": [
            {"name": "Ok", "components": [
                {"type": "RectTransform", "fields": {"anchorMin": [1, 1], "anchorMax": [1, 1],
                    "pivot": [1, 1], "sizeDelta": [50, 40], "anchoredPosition": [-5, -5]}},
                {"type": "Image", "id": 4, "fields": {"color": [0, 1, 0, 1]}},
                {"type": "Button", "fields": {"targetGraphic": {"ref": 4},
                    "onClickTargets": [{"ref": 9}], "onClickMethods": ["Bump"]}}]}]},
        {"name": "Counter", "components": [{"type": "Counter", "id": 9}]}]}]})";
    std::vector<std::unique_ptr<GameObject>> roots;
    ASSERT_TRUE(engine::ReadSceneFile(file, "ui.scene.json", roots).ok());
    // Attach takes ownership from the vector and puts the tree into the active scene, where Find
    // can see it; roots[0] is empty afterwards.
    GameObject* canvas =
        GameObject::Attach(std::move(roots[0]), *f.engine.Scenes().GetActiveScene());
    f.Frames(1);
    GameObject* ok = GameObject::Find("Canvas/Panel/Ok");
    ASSERT_NE(ok, nullptr);
    auto corners = UiFixture::Rt(ok)->GetWorldCorners();
    // The panel's upper-right corner is at (380, 280); minus 5 gives (375, 275), and the size of
    // 50 x 40 gives this corner.
    EXPECT_EQ(glm::vec2(corners[0]), glm::vec2(325, 235));
    EXPECT_EQ(glm::vec2(corners[2]), glm::vec2(375, 275));
    f.ui.scriptedInput().Tap("Canvas/Panel/Ok", InputTime::Frame(0));
    f.Frames(3);
    // Transform::Find looks below the canvas, so the name carries no path in front.
    EXPECT_EQ(canvas->transform()->Find("Counter")->gameObject()->GetComponent<Counter>()->bumps,
              1);
}

TEST(UiCanvas, ScalerAndNestedSorting) {
    engine::CanvasScaler scaler;
    scaler.uiScaleMode = engine::CanvasScaler::ScaleMode::ScaleWithScreenSize;
    // A portrait reference of 720 x 1280; each case compares its screen with these two sides.
    scaler.referenceResolution = {720, 1280};
    struct Case {
        float match;
        int width, height;
        float scale;
    };
    // Match 0 goes by the width, 1080 / 720 = 1.5 whatever the height, and match 1 by the height.
    // Between them the mean is geometric: 1440 / 720 = 2 and 1280 / 1280 = 1 give the square root
    // of 2 and not 1.5.
    const Case cases[] = {{0, 1080, 1920, 1.5f},
                          {1, 1080, 2340, 2340.0f / 1280},
                          {0, 1080, 2340, 1.5f},
                          {0.5f, 1440, 1280, std::sqrt(2.0f)}};
    for (const Case& c : cases) {
        scaler.matchWidthOrHeight = c.match;
        EXPECT_NEAR(scaler.ScaleFor(c.width, c.height), c.scale, 1e-4)
            << c.width << "x" << c.height;
    }

    // A nested canvas that overrides sorting draws and hits over a higher root canvas.
    Scene2 s;
    GameObject* popup = s.At(s.back, "Popup", {120, 120, 60, 60});
    popup->AddComponent<engine::Image>();
    // Popup still belongs to canvas A with order 0, below canvas B with order 5.
    EXPECT_EQ(NameOf(s.ui.Raycast({150, 150})), "Front");
    auto* nested = popup->AddComponent<engine::Canvas>();
    nested->overrideSorting = true;
    // One more than canvas B, so the nested canvas competes with the root canvases on its own
    // order and no longer on that of its parent.
    nested->sortingOrder = 6;
    EXPECT_EQ(NameOf(s.ui.Raycast({150, 150})), "Popup");
    EXPECT_FALSE(nested->isRootCanvas());
    // Overriding the sorting does not make it a root: it still belongs to canvas A.
    EXPECT_EQ(nested->rootCanvas(), s.canvasA->GetComponent<engine::Canvas>());
}

TEST(UiScrollRect, InertiaGlidesOnAfterRelease) {
    ScrollScene s(engine::ScrollRect::MovementType::Clamped);
    s.scroll->inertia = true;
    // Three steps of 60 upwards, fast enough to leave a speed at the release.
    s.ui.scriptedInput().Drag(glm::vec2(200, 60), glm::vec2(200, 240), InputTime::Frame(1), 3);
    s.Frames(6); // down, three moves, up
    float released = s.content->anchoredPosition().y;
    EXPECT_GT(s.scroll->velocity.y, 0);
    s.Frames(5);
    float glided = s.content->anchoredPosition().y;
    // The finger is gone, so any further travel comes from the velocity alone.
    EXPECT_GT(glided, released);
    s.Frames(100);
    // Exactly 0: the speed has to be cut off at some point, since pure decay would only come close
    // to it.
    EXPECT_EQ(s.scroll->velocity.y, 0);
    EXPECT_LE(s.content->anchoredPosition().y, 800); // clamped at the bottom of the list
}

} // namespace
