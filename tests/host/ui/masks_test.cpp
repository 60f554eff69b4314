// The tutorial guide's strips around its hole, the masks that clip effects through their
// materials, and red dots that the scripts' registry shows: by their numbers, through frames,
// and in headless screenshots of the drawn screen.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/render/camera.h"
#include "engine/render/particle_system.h"
#include "engine/render/renderer.h"
#include "engine/render/texture.h"
#include "engine/ui/graphic.h"
#include "engine/ui/scroll_rect.h"
#include "host/ui/red_dot_control.h"
#include "host/ui/ui_masks.h"
#include "tests/common/temp_dir.h"
#include "tests/host/script_scene_fixture.h"

namespace {

using engine::Color;
using engine::GameObject;
using engine::RectTransform;

// The cast is unchecked, so pass only objects whose transform is a RectTransform, as those under a
// canvas in these scenes are.
RectTransform* Rect(GameObject* go) {
    return static_cast<RectTransform*>(go->transform());
}

// The screen as drawn, read back from a headless screenshot written to disk.
class Shot {
public:
    // The picture is drawn one to one into a render target because pixels are read back from a
    // target, not from a texture. If the file does not load, the test is marked as failed and
    // m_picture stays null, so At requires a successful load.
    explicit Shot(const std::string& png) {
        auto texture = engine::Texture::Load(png);
        EXPECT_TRUE(texture.ok()) << png;
        if (!texture.ok()) {
            return;
        }
        m_texture = std::move(texture).value();
        m_picture = std::make_unique<engine::RenderTarget>(m_texture->Width(), m_texture->Height());
        m_picture->DrawQuad(m_texture.get(),
                            {0, 0, float(m_texture->Width()), float(m_texture->Height())},
                            Color::White());
    }
    // A pixel by screen point (y up, as pointer positions are).
    Color At(float x, float y) const { return m_picture->ReadPixel(int(x), int(y)); }

private:
    std::shared_ptr<engine::Texture> m_texture;
    std::unique_ptr<engine::RenderTarget> m_picture;
};

// Base of the fixtures below. A drawn check goes in two steps: Screenshot writes the current
// screen to disk and returns the path, and Shot loads that path to answer pixel queries.
class Masks : public vantrok::test::ScriptScene {
protected:
    // Names must differ within a test if both pictures are to be kept, since the name alone
    // decides the file.
    std::string Screenshot(const std::string& name) {
        std::string path = dir / (name + ".png");
        EXPECT_TRUE(ui.SaveScreenshot(path));
        return path;
    }
    // Holds the screenshots of one test, so that tests do not overwrite each other's pictures.
    vantrok::test::TempDir dir;
};

// A full-screen guide: dark strips Left and Right on the side edges over the full height, Top
// and Bottom on the top and bottom edges, and the Target anchored at the centre.
constexpr const char* kGuide = R"({"objects": [
    {"name": "Canvas", "components": [{"type": "RectTransform"}, {"type": "Canvas"}], "children": [
        {"name": "Button", "components": [
            {"type": "RectTransform", "fields": {"anchoredPosition": [200, -300],
                "sizeDelta": [240, 120]}},
            {"type": "Image", "fields": {"color": [1, 1, 1, 1]}}]},
        {"name": "Guide", "components": [
            {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1],
                "sizeDelta": [0, 0]}},
            {"type": "GuideMask"}],
         "children": [
            {"name": "Left", "components": [{"type": "RectTransform", "fields": {
                "anchorMin": [0, 0], "anchorMax": [0, 1], "pivot": [0, 0.5], "sizeDelta": [0, 0]}},
                {"type": "Image", "fields": {"color": [0, 0, 0, 0.8]}}]},
            {"name": "Right", "components": [{"type": "RectTransform", "fields": {
                "anchorMin": [1, 0], "anchorMax": [1, 1], "pivot": [1, 0.5], "sizeDelta": [0, 0]}},
                {"type": "Image", "fields": {"color": [0, 0, 0, 0.8]}}]},
            {"name": "Top", "components": [{"type": "RectTransform", "fields": {
                "anchorMin": [0.5, 1], "anchorMax": [0.5, 1], "pivot": [0.5, 1]}},
                {"type": "Image", "fields": {"color": [0, 0, 0, 0.8]}}]},
            {"name": "Bottom", "components": [{"type": "RectTransform", "fields": {
                "anchorMin": [0.5, 0], "anchorMax": [0.5, 0], "pivot": [0.5, 0]}},
                {"type": "Image", "fields": {"color": [0, 0, 0, 0.8]}}]},
            {"name": "Target", "components": [{"type": "RectTransform"}]}]}]}]})";

TEST_F(Masks, GuideStripsLeaveTheTargetFree) {
    LoadSceneFile("Guide", kGuide);
    Frames();
    auto* guide = Find("Canvas/Guide")->GetComponent<host::GuideMask>();
    ASSERT_NE(guide, nullptr);
    // The scene gives GuideMask no references, so a target here means that the component found its
    // own parts. The assertion stops the test because the loop below writes through this pointer.
    ASSERT_NE(guide->target.Get(), nullptr);
    RectTransform* target = guide->target.Get();
    // W = 1080, H = 1920: hw = 540 - w sx / 2, hh = 960 - h sy / 2.
    const struct {
        const char* what;
        glm::vec2 position, size, scale;
        float left, right, topHeight, bottomHeight, stripWidth;
    } cases[] = {
        {"the whole mask", {0, 0}, {1080, 1920}, {1, 1}, 0, 0, 0, 0, 1080},
        {"moved right by 100", {100, 0}, {200, 100}, {1, 1}, 540, 340, 910, 910, 200},
        {"moved up by 200", {0, 200}, {200, 100}, {1, 1}, 440, 440, 710, 1110, 200},
        {"scaled twice", {0, 0}, {200, 100}, {2, 2}, 340, 340, 860, 860, 200},
        // Past the left edge: Left has nothing to cover, never a negative size.
        {"past the edge", {-800, 0}, {200, 100}, {1, 1}, 0, 1240, 910, 910, 200},
    };
    // Each case sets size, position and scale together, so nothing carries over from the case
    // before. For "moved right by 100", hw = 540 - 100 = 440, which gives Left 440 + 100 = 540 and
    // Right 440 - 100 = 340. For "past the edge", Left would be 440 - 800 = -360 and is held at 0,
    // while Right grows to 440 + 800 = 1240.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        target->SetSizeDelta(c.size);
        target->SetAnchoredPosition(c.position);
        target->SetLocalScale({c.scale, 1});
        // The guide picks the new target up in the course of a frame, not when the setters are
        // called.
        Frames();
        EXPECT_EQ(guide->left->sizeDelta().x, c.left);
        EXPECT_EQ(guide->right->sizeDelta().x, c.right);
        // Heights follow the same pattern vertically. Moved up by 200, hh = 960 - 50 = 910, so Top
        // is 910 - 200 = 710 and Bottom 910 + 200 = 1110.
        EXPECT_EQ(guide->top->sizeDelta(), glm::vec2(c.stripWidth, c.topHeight));
        EXPECT_EQ(guide->bottom->sizeDelta(), glm::vec2(c.stripWidth, c.bottomHeight));
        // Top and Bottom slide sideways with the target but stay on their screen edges, hence y =
        // 0.
        EXPECT_EQ(guide->top->anchoredPosition(), glm::vec2(c.position.x, 0));
        EXPECT_EQ(guide->bottom->anchoredPosition(), glm::vec2(c.position.x, 0));
        // Left is stretched between the bottom and top anchors with no extra height, so it has to
        // keep the full 1920 while the guide changes its width.
        EXPECT_EQ(guide->left->rect().height, 1920);
    }
}

// The target moves inside a script's Update, and the strips are checked after that one frame. The
// guide therefore has to lay them out after the scripts' updates; doing it earlier would leave the
// strips a frame behind.
TEST_F(Masks, GuideFollowsATargetThatScriptsMoveInTheSameFrame) {
    LoadSceneFile("Guide", kGuide);
    Frames();
    Lua(R"(
        target = GameObject.Find("Canvas/Guide/Target").transform
        target.sizeDelta = Vector2.New(240, 120)
        mover = GameObject.New("Mover"):AddComponent("MyLuaBehaviour")
        step = 0
        mover:Initiate({Update = function()
            step = step + 1
            target.anchoredPosition = Vector2.New(200, -300)
        end})
    )");
    Frames();
    auto* guide = Find("Canvas/Guide")->GetComponent<host::GuideMask>();
    // Exactly one update has run, so the strips below cannot owe their place to a second frame.
    EXPECT_EQ(Lua("return step")[0].AsNumber(), 1);
    // Half the screen less half the target's width, plus its offset: 620.
    EXPECT_EQ(guide->left->sizeDelta().x, 540 - 120 + 200);
    // The target went down by 300, which shortens the lower strip: 600.
    EXPECT_EQ(guide->bottom->sizeDelta().y, 960 - 60 - 300);

    // The drawn screen: the button shows through the hole, the rest is darkened.
    Shot shot(Screenshot("guide_hole"));
    // The centre of both the hole and the white button, at (740, 660). They have the same position
    // and size, so the button fills the hole exactly.
    const Color hole = shot.At(540 + 200, 960 - 300);
    EXPECT_GT(hole.r, 0.95f) << "the button in the hole";
    // The hole ends 120 pixels to the right of its centre and 60 above it. The two samples, 141
    // and 81 pixels away, lie 21 pixels past the edge, clear of any blending there.
    const Color beside = shot.At(540 + 200 + 121 + 20, 960 - 300);
    const Color above = shot.At(540 + 200, 960 - 300 + 61 + 20);
    // Black at alpha 0.8 lets a fifth of what is behind it through, so even a white background
    // would not come out brighter than 0.2.
    EXPECT_LT(beside.r, 0.2f);
    EXPECT_LT(above.r, 0.2f);
}

// A scroll view with a clipping viewport and, in its content, a particle effect whose big
// particle straddles the viewport's right edge and a slot with a mask of its own; beside the
// content a glow clipped to that slot; a camera that maps world units to pixels.
constexpr const char* kEffectList = R"({"objects": [
    {"name": "Canvas", "components": [{"type": "RectTransform"}, {"type": "Canvas"}], "children": [
        {"name": "View", "id": 1, "components": [
            {"type": "RectTransform", "fields": {"sizeDelta": [400, 600]}},
            {"type": "RectMask2D", "id": 5},
            {"type": "ScrollRect", "id": 6, "fields": {"content": {"ref": 3}, "horizontal": false,
                "movementType": 0}}],
         "children": [
            {"name": "List", "components": [{"type": "RectTransform", "id": 3, "fields": {
                "sizeDelta": [400, 2000], "anchorMin": [0.5, 1], "anchorMax": [0.5, 1],
                "pivot": [0.5, 1]}},
                {"type": "UIMask", "fields": {"Mask": {"ref": 5}}}],
             "children": [
                {"name": "Slot", "components": [{"type": "RectTransform", "fields": {
                    "anchorMin": [0.5, 1], "anchorMax": [0.5, 1],
                    "anchoredPosition": [200, -300], "sizeDelta": [100, 100]}},
                    {"type": "RectMask2D", "id": 7}]},
                {"name": "Icon", "components": [{"type": "RectTransform", "fields": {
                    "anchorMin": [0.5, 1], "anchorMax": [0.5, 1],
                    "anchoredPosition": [-100, -300], "sizeDelta": [100, 100]}},
                    {"type": "Image", "fields": {"color": [0, 1, 1, 1]}}]},
                {"name": "Sparks", "components": [
                    {"type": "RectTransform", "fields": {"anchorMin": [0.5, 1],
                        "anchorMax": [0.5, 1], "anchoredPosition": [200, -300]}},
                    {"type": "ParticleSystem", "fields": {"startSpeed": 0, "startSize": 300,
                        "startLifetime": 100, "rateOverTime": 0, "radius": 0, "loop": false}},
                    {"type": "ParticleSystemRenderer"}]}]}]}]}]})";

class EffectMasks : public Masks {
protected:
    // An orthographic size of 960 is half the view's height, so 1920 world units span the 1920
    // pixels. Centred on (540, 960), the camera makes world and screen coordinates equal, which
    // lets the tests use a transform's position as a pixel.
    void SetUpScene() {
        auto* camera = GameObject::Create("Camera")->AddComponent<engine::Camera>();
        camera->transform()->SetLocalPosition({540, 960, -100});
        camera->orthographic = true;
        camera->orthographicSize = 960;
        camera->backgroundColor = {0, 0, 0, 1};
        LoadSceneFile("Effects", kEffectList);
        GameObject* sparks = Find("Canvas/View/List/Sparks");
        // The renderer has its material before the caller runs the first frame, so it is there
        // when the mask collects the materials under it.
        sparks->GetComponent<engine::ParticleSystemRenderer>()->SetSharedMaterial(Yellow());
        // The system emits nothing by itself (rateOverTime is 0). This one particle has no speed
        // and a lifetime of 100, so it stands still at its full 300 units for the whole test.
        sparks->GetComponent<engine::ParticleSystem>()->Emit(1);
    }
    // Each call makes a new material, so a test can change one without touching another. `assets`
    // owns it, and the pointer returned is only borrowed. Yellow over the black background makes
    // the green channel tell whether a particle was drawn.
    engine::Material* Yellow() {
        auto* yellow = engine::Cast<engine::Material>(
            assets.Keep(std::make_unique<engine::Material>("Particles/Additive")));
        yellow->SetColor({1, 1, 0, 1});
        return yellow;
    }
};

TEST_F(EffectMasks, ParticlesDrawNothingOutsideTheScrollViewsMask) {
    SetUpScene();
    Frames(2);
    auto* list = Find("Canvas/View/List")->GetComponent<host::UIMask>();
    // The particle system's material first, then the image's (given one of its own).
    ASSERT_EQ(list->m_matList.size(), 2u);
    // The scene gives the icon no material, so the mask had to assign one. Both the list and the
    // image must hold that same object, or updates of the clip rectangle would not reach what is
    // drawn.
    EXPECT_EQ(list->m_matList[1].Get(),
              Find("Canvas/View/List/Icon")->GetComponent<engine::Image>()->material.Get());
    for (const auto& material : list->m_matList) {
        // The sparks started with "Particles/Additive", so the mask also has to replace the
        // shader, not just set properties on the material.
        EXPECT_EQ(material->shader(), "UI/UIAdditiveClip");
        // Left, bottom, right, top in screen pixels. The 400 x 600 view is centred at (540, 960),
        // which gives 540 - 200, 960 - 300, 540 + 200 and 960 + 300.
        EXPECT_EQ(material->GetVector("_ClipRect"), glm::vec4(340, 660, 740, 1260));
        EXPECT_EQ(material->GetFloat("_UseClipRect"), 1);
    }

    // The sparks sit on the viewport's right edge (x 740): half of the 300 pixel particle
    // inside, half outside, which the mask removes.
    GameObject* sparks = Find("Canvas/View/List/Sparks");
    const glm::vec3 centre = sparks->transform()->position();
    // The list is centred on the view, and the sparks sit 200 to the right of its middle: 540 +
    // 200.
    EXPECT_EQ(centre.x, 740);
    Shot shot(Screenshot("clipped_particles"));
    // Both samples are 60 pixels from the centre, well within the particle's radius of 150, so
    // only the mask can account for the difference between them.
    EXPECT_GT(shot.At(centre.x - 60, centre.y).g, 0.8f) << "inside the view";
    EXPECT_LT(shot.At(centre.x + 60, centre.y).g, 0.05f) << "outside the view";
    EXPECT_LT(shot.At(centre.x - 60, 660 - 10).g, 0.05f) << "below the view";
}

TEST_F(EffectMasks, ClippingFollowsTheScrollViewUntilTheMaskIsDestroyed) {
    SetUpScene();
    Frames();
    auto* list = Find("Canvas/View/List")->GetComponent<host::UIMask>();
    auto* scroll = Find("Canvas/View")->GetComponent<engine::ScrollRect>();
    auto* slotMask = Find("Canvas/View/List/Slot")->GetComponent<engine::RectMask2D>();
    // Following a mask that scrolls with the content.
    list->m_matList.clear();
    // The first argument is the mask to clip by, the second the scroll view whose changes make the
    // mask update its materials. The slot lies inside the content, so its rectangle moves on the
    // screen as the list scrolls.
    list->Init(slotMask, scroll);
    const glm::vec4 before = host::ClipRectOf(*slotMask);
    EXPECT_EQ(list->m_matList.front()->GetVector("_ClipRect"), before);
    RectTransform* content = Rect(Find("Canvas/View/List"));
    // Moving the content directly stands for a scroll; the scroll view reports the change during
    // the next frame, and the mask follows from there.
    content->SetAnchoredPosition({0, 150});
    Frames();
    // The list moves up by 150, so the bottom and top edges both shift while left and right stay.
    const glm::vec4 after = before + glm::vec4(0, 150, 0, 150);
    EXPECT_EQ(host::ClipRectOf(*slotMask), after);
    for (const auto& material : list->m_matList) {
        EXPECT_EQ(material->GetVector("_ClipRect"), after);
    }
    // Init again does not follow twice; destroyed, the mask stops following.
    const size_t listeners = scroll->onValueChanged.ListenerCount();
    // A second Init with the same scroll view must leave the listener count alone; otherwise every
    // refresh would add one more call per scroll.
    list->Init(slotMask, scroll);
    EXPECT_EQ(scroll->onValueChanged.ListenerCount(), listeners);
    engine::Object::Destroy(list);
    // The count is read after a frame, which gives the destruction time to take effect.
    Frames();
    // One less, not two or more: however often Init ran, the mask held a single listener, and it
    // took that one away with it.
    EXPECT_EQ(scroll->onValueChanged.ListenerCount(), listeners - 1);
    content->SetAnchoredPosition({0, 300});
    Frames(); // no listener left to reach the destroyed mask
}

// Each case builds its effect from scratch. Particle clips a particle renderer and MeshRender a
// mesh renderer, while Both is expected to clip neither, so the last two rows have `clipped`
// false.
TEST_F(EffectMasks, RenderMaskClipsOnceByItsKind) {
    SetUpScene();
    Frames();
    auto* slot = Find("Canvas/View/List/Slot")->GetComponent<engine::RectMask2D>();
    const struct {
        host::MaskType type;
        bool particles;
        bool clipped;
    } kinds[] = {{host::MaskType::Particle, true, true},
                 {host::MaskType::MeshRender, false, true},
                 {host::MaskType::Both, true, false},
                 {host::MaskType::Both, false, false}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(fmt::format("{} {}", int(k.type), k.particles));
        GameObject* go = GameObject::Create("Effect");
        // Kept inactive while it is assembled, so that RenderMask wakes only once its renderer,
        // mask and type are set. On an active object it would start with empty fields as soon as
        // it was added.
        go->SetActive(false);
        engine::Renderer* renderer = nullptr;
        if (k.particles) {
            go->AddComponent<engine::ParticleSystem>();
            renderer = go->AddComponent<engine::ParticleSystemRenderer>();
        } else {
            go->AddComponent<engine::MeshFilter>();
            renderer = go->AddComponent<engine::MeshRenderer>();
        }
        // A fresh shared material for each case; a reused one could carry a property over and
        // upset the check at the end.
        engine::Material* shared = Yellow();
        renderer->SetSharedMaterial(shared);
        auto* mask = go->AddComponent<host::RenderMask>();
        mask->Mask = slot;
        mask->maskTye = k.type;
        go->SetActive(true); // created in the scene now
        // No frame runs between activation and this check, so the clipping has to be complete when
        // SetActive returns. material() is the renderer's own instance, as opposed to the shared
        // one it was given.
        EXPECT_EQ(renderer->material()->HasProperty("_ClipRect"), k.clipped);
        if (k.clipped) {
            EXPECT_EQ(renderer->material()->GetVector("_ClipRect"), host::ClipRectOf(*slot));
            EXPECT_EQ(renderer->material()->GetFloat("_UseClipRect"), 1);
        }
        EXPECT_FALSE(shared->HasProperty("_ClipRect")) << "the shared material stays";
    }
}

// ----- red dots ----------------------------------------------------------------------------

constexpr const char* kRegistry = R"(
    log = {}
    groups = {}
    RedDotManager = {}
    function RedDotManager.regist(key, group)
        log[#log + 1] = "regist:" .. key .. ":" .. tostring(group ~= nil)
        groups[key] = group
        if group ~= nil then group.alpha = 1 end
    end
    function RedDotManager.call(key) log[#log + 1] = "call:" .. key end
    function RedDotManager.remove(key, group) log[#log + 1] = "remove:" .. key end
    function take() local s = table.concat(log, " ") log = {} return s end
)";

// Mail has a canvas group and Bare has none, which covers both forms of registration. Mail's image
// is pure red and centred at (540 - 300, 960 + 500) = (240, 1460), the pixel the screenshots are
// read at.
constexpr const char* kDots = R"({"objects": [
    {"name": "Canvas", "components": [{"type": "RectTransform"}, {"type": "Canvas"}], "children": [
        {"name": "Mail", "components": [
            {"type": "RectTransform", "fields": {"anchoredPosition": [-300, 500],
                "sizeDelta": [80, 80]}},
            {"type": "Image", "fields": {"color": [1, 0, 0, 1]}},
            {"type": "CanvasGroup"},
            {"type": "RedDotControl", "fields": {"dotKey": "mail"}}]},
        {"name": "Bare", "components": [
            {"type": "RectTransform", "fields": {"anchoredPosition": [300, 500]}},
            {"type": "RedDotControl", "fields": {"dotKey": "bare"}}]}]}]})";

class RedDots : public Masks {
protected:
    // The registry has to exist before a test loads its scene, because the dots register as soon
    // as they are enabled. It only logs the calls, except that registering sets the group's alpha
    // to 1, as scripts do to show a dot.
    RedDots() { Lua(kRegistry); }
    std::string Take() { return Lua("return take()").at(0).AsString(); }
};

TEST_F(RedDots, RegisteredWhileEnabledAndShownByTheScripts) {
    // The state is static and shared by all dots. Without it no call would reach the registry, so
    // the test stops here if it is missing.
    ASSERT_EQ(host::RedDotControl::mainLua(), lua) << "handed over by the runtime's manager";
    LoadSceneFile("Dots", kDots);
    // Read before any frame has run: registration happens on enabling, during the load, in
    // hierarchy order. The flag tells whether a canvas group was passed along.
    EXPECT_EQ(Take(), "regist:mail:true regist:bare:false");
    Frames();
    GameObject* mail = Find("Canvas/Mail");
    EXPECT_EQ(mail->GetComponent<engine::CanvasGroup>()->alpha, 1) << "shown by the scripts";
    Shot shot(Screenshot("red_dot"));
    EXPECT_GT(shot.At(540 - 300, 960 + 500).r, 0.95f);
    EXPECT_LT(shot.At(540 - 300, 960 + 500).g, 0.05f);

    // Check, looked up at each call; a missing function is skipped.
    Lua("RedDotControl.mainLua = RedDotControl.mainLua; dot = GameObject.Find('Canvas/Mail')"
        ":GetComponent('RedDotControl') dot:Check()");
    // The function is looked up by name at each call, so the replacement logs "again:mail" where
    // the first Check logged "call:mail". With the entry set to nil, the third Check adds nothing
    // and raises no error.
    Lua("RedDotManager.call = function(k) log[#log + 1] = 'again:' .. k end dot:Check()");
    Lua("RedDotManager.call = nil dot:Check()");
    EXPECT_EQ(Take(), "call:mail again:mail");
    // The key can be changed while the dot is registered. It registered as "mail", yet the removal
    // below reports "inbox", because the key is read at the time of the call.
    EXPECT_EQ(Lua("dot.dotKey = 'inbox' return dot.dotKey")[0].AsString(), "inbox");

    // Disabled: removed and hidden; the dot without a canvas group is removed too.
    mail->SetActive(false);
    Find("Canvas/Bare")->SetActive(false);
    EXPECT_EQ(Take(), "remove:inbox remove:bare");
    // The registry's remove only logs, so the zero comes from the component itself.
    EXPECT_EQ(mail->GetComponent<engine::CanvasGroup>()->alpha, 0);
    Frames();
    Shot hidden(Screenshot("red_dot_hidden"));
    // A loose bound, since the pixel now shows the background; it only has to be clearly different
    // from the dot's red.
    EXPECT_LT(hidden.At(540 - 300, 960 + 500).r, 0.5f);

    // Quitting: no removal.
    mail->SetActive(true);
    // Enabling again registers again, under the current key.
    EXPECT_EQ(Take(), "regist:inbox:true");
    // Called directly in place of a real shutdown. From then on, disabling must not call the
    // registry, so the log stays empty.
    mail->GetComponent<host::RedDotControl>()->OnApplicationQuit();
    mail->SetActive(false);
    EXPECT_EQ(Take(), "");
}

TEST_F(RedDots, NothingReachesTheScriptsWithoutTheMainState) {
    // Cleared before the scene loads, so the dots have no state to register with even though the
    // registry exists.
    Lua("RedDotControl.mainLua = nil");
    EXPECT_EQ(host::RedDotControl::mainLua(), nullptr);
    LoadSceneFile("Dots", kDots);
    GameObject* mail = Find("Canvas/Mail");
    auto* dot = mail->GetComponent<host::RedDotControl>();
    // Check and the disabling that follows are silent as well: nothing at all is logged between
    // here and the next Take.
    dot->Check();
    mail->SetActive(false);
    EXPECT_EQ(Take(), "");
    // Hiding is the component's own work and does not depend on the scripts.
    EXPECT_EQ(mail->GetComponent<engine::CanvasGroup>()->alpha, 0) << "hidden all the same";

    // Handed over again, then taken back as the runtime closes.
    Lua("RedDotControl.mainLua = nil");
    // Set from C++ this time. The dot keeps no copy from when it was loaded, so the next enabling
    // already uses the new state.
    host::RedDotControl::SetMainLua(lua);
    mail->SetActive(true);
    EXPECT_EQ(Take(), "regist:mail:true");
    // Closing the state also clears the static pointer. If it stayed set, the disabling below
    // would call into a closed Lua state. Take cannot be used after this point, as it runs in that
    // same state.
    lua->Close();
    EXPECT_EQ(host::RedDotControl::mainLua(), nullptr);
    mail->SetActive(false); // nothing to call, nothing fails
}

} // namespace
