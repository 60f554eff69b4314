/*
 * Turns active canvases into a flat list of items, which both the raycast and the drawing read.
 * Collect builds the list by walking each root canvas down its hierarchy, carrying alpha, raycast
 * blocking, sorting canvas and clip. In the Input phase the list is made once and kept while
 * events are delivered, with hits found by RaycastAll and handlers run by Send. In the Draw phase
 * a new list is sorted back to front, merged with each camera's world batches, and finished with
 * the overlay items. Objects and cameras travel in hits as packed handles, so a destroyed one
 * resolves to null.
 */
#include "engine/ui/ui_system.h"

#include <algorithm>

#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/log.h"
#include "engine/render/camera.h"
#include "engine/render/shader.h"
#include "engine/render/sorting_layer.h"
#include "engine/render/world_renderer.h"
#include "engine/render/world_types.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_handlers.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"
#include "engine/ui/slider.h"
#include "engine/ui/text_animation.h"

namespace engine {

namespace {
// Returns a reference to the pointer itself, so the constructor and destructor can assign through
// the call as well as read it.
UiSystem*& CurrentSlot() {
    static UiSystem* current = nullptr;
    return current;
}

// The screen-space box around a rectangle, for clipping.
Rect ScreenBox(const RectTransform& rt, const Camera* camera) {
    // With no camera the world corners are already screen points. The result is axis-aligned, so a
    // rotated rectangle gets the larger box that encloses it, not its exact outline.
    auto corners = rt.GetWorldCorners();
    // Starting inverted, with lo at the largest float and hi at the lowest, makes the first corner
    // set both bounds whatever its sign.
    glm::vec2 lo(std::numeric_limits<float>::max()), hi(std::numeric_limits<float>::lowest());
    for (const glm::vec3& c : corners) {
        glm::vec2 s = camera ? glm::vec2(camera->WorldToScreenPoint(c)) : glm::vec2(c);
        lo = glm::min(lo, s);
        hi = glm::max(hi, s);
    }
    return Rect::MinMax(lo.x, lo.y, hi.x, hi.y);
}
} // namespace

void RegisterUiTypes() {
    // Scene files create these by name; touching each keeps its registration linked in.
    (void)RectTransform::StaticType();
    (void)Canvas::StaticType();
    (void)CanvasGroup::StaticType();
    (void)CanvasScaler::StaticType();
    (void)RectMask2D::StaticType();
    (void)Image::StaticType();
    (void)RawImage::StaticType();
    (void)Text::StaticType();
    (void)Shadow::StaticType();
    (void)Outline::StaticType();
    (void)Selectable::StaticType();
    (void)Button::StaticType();
    (void)Slider::StaticType();
    (void)ScrollRect::StaticType();
    (void)Camera::StaticType();
    (void)TextAnimation::StaticType();
    RegisterWorldTypes();
}

UiSystem::UiSystem(Engine& engine, UiSystemDef def) : m_engine(engine) {
    RegisterUiTypes();
    // Remembers the system that was current, so that nested lifetimes work: one made and destroyed
    // inside another's life hands the slot back to it.
    m_previous = CurrentSlot();
    CurrentSlot() = this;
    // A configured size of zero or less becomes 1, so the target has at least one pixel each way.
    const int width = std::max(engine.App().screenWidth, 1);
    const int height = std::max(engine.App().screenHeight, 1);
    m_target = std::make_unique<RenderTarget>(width, height);
    if (!def.headless) {
        // The window is a scaled view of the picture: a 1080 by 1920 screen at scale 0.5 opens as
        // 540 by 960. Each side is cut to whole pixels and held to at least 1.
        int ww = std::max(int(float(width) * def.windowScale), 1);
        int wh = std::max(int(float(height) * def.windowScale), 1);
        if (auto window = Window::Open(def.windowTitle, ww, wh)) {
            m_window = *std::move(window);
        } else {
            // A window that fails to open is not fatal: the text is kept for windowError() and the
            // system runs on without one.
            m_windowError = window.error();
        }
    }
    // Tests the window rather than def.headless, so after a failed open it is drawHeadless that
    // decides whether frames are drawn.
    m_draw = m_window != nullptr || def.drawHeadless;
    m_scripted.SetResolver([this](std::string_view path) { return ScreenPointOf(path); });
    m_inputSystem = engine.AddSystem(FramePhase::Input, [this] { ProcessInput(); });
    m_drawSystem = engine.AddSystem(FramePhase::Draw, [this] { DrawFrame(); });
}

UiSystem::~UiSystem() {
    // Both callbacks capture `this`, so they must leave the engine before the members they use are
    // gone.
    m_engine.RemoveSystem(m_inputSystem);
    m_engine.RemoveSystem(m_drawSystem);
    if (CurrentSlot() == this)
        CurrentSlot() = m_previous;
}

UiSystem* UiSystem::Current() {
    return CurrentSlot();
}

void UiSystem::ProcessInput() {
    const Clock& clock = m_engine.clock();
    // Without a window no SDL events are read, and scripted input is the only source.
    if (m_window) {
        glm::vec2 windowSize(float(m_window->Width()), float(m_window->Height()));
        glm::vec2 screenSize(float(m_target->Width()), float(m_target->Height()));
        if (!m_sdl.Poll(m_input, windowSize, screenSize))
            m_engine.RequestQuit();
        for (const SdlInputSource::Notice& notice : m_sdl.TakeNotices()) {
            if (notice.kind == SdlInputSource::Notice::Kind::Focus)
                m_engine.SetFocused(notice.value);
            else
                m_engine.SetPaused(notice.value);
        }
    }
    // Both sources write into the same m_input, and both must have done so before BeginFrame.
    // Scripted input follows the frame count and scaled time, while BeginFrame and the events take
    // unscaled time.
    m_scripted.Feed(m_input, clock.frameCount, clock.time);
    m_input.BeginFrame(float(clock.unscaledDeltaTime));
    // The kept list must span exactly the Process call. Raycasts made by handlers use it too, and
    // after the reset RaycastAll collects afresh, so layout changes made later in the frame are
    // seen.
    m_frameItems = Collect();
    m_events.Process(m_input, *this, float(clock.unscaledTime));
    m_frameItems.reset();
}

// The state parameters are passed by value: what an object changes reaches its own graphic and its
// descendants, never its siblings or parent. The walk is depth first, parent before children, and
// an inactive object drops its whole subtree.
void UiSystem::Walk(GameObject* object, const Canvas* root, const Canvas* sorting, Camera* camera,
                    float alpha, bool blocks, std::optional<Rect> clip, std::vector<Item>& items) {
    if (!object->activeInHierarchy())
        return;
    // A first pass over the components settles the inherited state before a graphic is looked for,
    // so a group or mask counts for its own object's graphic wherever it stands in the component
    // list.
    for (const auto& component : object->components()) {
        Component* c = component.get();
        if (auto* group = Cast<CanvasGroup>(c); group && group->IsEnabled()) {
            // Alphas multiply down the tree: a group of 0.5 under one of 0.5 gives 0.25. With
            // ignoreParentGroups the inner group starts over at 0.5, and its blocksRaycasts
            // likewise replaces the inherited value.
            alpha = group->ignoreParentGroups ? group->alpha : alpha * group->alpha;
            blocks =
                group->ignoreParentGroups ? group->blocksRaycasts : blocks && group->blocksRaycasts;
        } else if (auto* canvas = Cast<Canvas>(c); canvas && canvas->IsEnabled()) {
            // A nested canvas changes only the sorting layer and order. The camera and the
            // distance still come from the root canvas.
            if (canvas != root && canvas->overrideSorting)
                sorting = canvas;
        } else if (auto* mask = Cast<RectMask2D>(c); mask && mask->IsEnabled()) {
            if (RectTransform* rt = mask->rectTransform()) {
                Rect box = ScreenBox(*rt, camera);
                // Nested masks can only narrow the clip, since each box is intersected with the
                // inherited one.
                clip = clip ? clip->Intersect(box) : box;
            }
        }
    }
    for (const auto& component : object->components()) {
        auto* graphic = Cast<Graphic>(component.get());
        if (graphic == nullptr || !graphic->IsEnabled())
            continue;
        // Filled by position, so this list must follow the order of Item's fields. The key is left
        // empty here and set field by field below.
        Item item{graphic, camera, {}, alpha, blocks, clip};
        if (camera != nullptr)
            item.distance = SortingDistance(*camera, root->transform()->position());
        item.key.target = object->Handle().Pack();
        item.key.camera = camera ? camera->Handle().Pack() : 0;
        item.key.overlay = camera == nullptr;
        item.key.cameraDepth = camera ? camera->depth : 0;
        item.key.sortingLayer = SortingLayer::GetLayerValueFromID(sorting->sortingLayerID);
        item.key.sortingOrder = sorting->sortingOrder;
        // The counter rises in walk order over all canvases of one Collect, so children get higher
        // values than their parent and later siblings higher than earlier ones.
        item.key.depth = m_depth++;
        items.push_back(item);
        break; // one graphic per object
    }
    for (const auto& child : object->children())
        Walk(child.get(), root, sorting, camera, alpha, blocks, clip, items);
}

std::vector<UiSystem::Item> UiSystem::Collect() {
    std::vector<Item> items;
    // Depth numbering starts over with each collection, so depths are comparable only within one
    // list.
    m_depth = 0;
    const int width = Screen::width(), height = Screen::height();
    for (Canvas* canvas : Canvas::ActiveCanvases()) {
        // Nested canvases are skipped here because Walk reaches them through their root; taking
        // them too would list their graphics twice.
        if (!canvas->isRootCanvas())
            continue;
        // Must come before the walk, which reads rectangle corners for mask boxes.
        canvas->FitToScreen(width, height);
        Walk(canvas->gameObject(), canvas, canvas, canvas->EventCamera(), 1.0f, true, std::nullopt,
             items);
    }
    return items;
}

std::vector<UiHit> UiSystem::RaycastAll(glm::vec2 screenPoint) {
    std::vector<UiHit> hits;
    std::vector<Item> fresh;
    if (!m_frameItems)
        fresh = Collect();
    // Kept items can outlive their graphic, as a handler may destroy it between two raycasts,
    // hence the null test on each one.
    for (const Item& item : m_frameItems ? *m_frameItems : fresh) {
        const Graphic* g = item.graphic.Get();
        if (!g || !g->raycastTarget || !item.blocksRaycasts)
            continue;
        // A clip of no area (masks that do not overlap) shows nothing and catches nothing.
        if (item.clip && (item.clip->IsEmpty() || !item.clip->Contains(screenPoint)))
            continue;
        // A handler earlier in the frame may have destroyed the camera of a kept item.
        Camera* camera = item.key.camera != 0 ? CameraOf(item.key.camera) : nullptr;
        // The handle was set but no longer resolves. Going on with a null camera would test the
        // graphic as if it were an overlay one.
        if (item.key.camera != 0 && camera == nullptr)
            continue;
        if (!g->Raycast(screenPoint, camera))
            continue;
        UiHit hit = item.key;
        hit.screenPosition = screenPoint;
        if (camera) {
            // The reported position is that of the graphic's transform, not the exact spot under
            // the pointer, and the distance is that transform's depth from the camera.
            glm::vec3 world = g->transform()->position();
            hit.worldPosition = world;
            hit.distance = camera->WorldToScreenPoint(world).z;
        } else {
            hit.worldPosition = glm::vec3(screenPoint, 0);
        }
        hits.push_back(hit);
    }
    // Hits that compare equal keep their order in the list.
    std::stable_sort(hits.begin(), hits.end(), RaycastComesFirst);
    return hits;
}

UiHit UiSystem::Raycast(glm::vec2 screenPoint) {
    std::vector<UiHit> hits = RaycastAll(screenPoint);
    // A point that hits nothing gives a default UiHit rather than an error.
    return hits.empty() ? UiHit{} : hits.front();
}

void UiSystem::DrawFrame() {
    if (!m_draw)
        return;
    // The target follows the current screen size, so a change of size takes effect from the next
    // drawn frame.
    m_target->Resize(std::max(Screen::width(), 1), std::max(Screen::height(), 1));
    std::vector<Item> items = Collect();
    // The raycast comparison with its arguments swapped: what a raycast would meet first is drawn
    // last and so ends on top.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return RaycastComesFirst(b.key, a.key); });
    // With no camera nothing else would clear the target, and the previous frame would show
    // through behind the overlay canvases.
    std::vector<Camera*> cameras = Camera::allCameras();
    if (cameras.empty())
        m_target->Clear(Color::Black());
    for (size_t c = 0; c < cameras.size(); ++c) {
        // Holds pointers into `items`, which must not grow or be reordered until the drawing is
        // done. The sorted order carries over into each camera's list.
        std::vector<const Item*> ui;
        for (const Item& item : items)
            if (item.camera == cameras[c])
                ui.push_back(&item);
        DrawCamera(*cameras[c], c == 0, ui);
    }
    // Overlay items come after the last camera, so no camera's clear or world can cover them.
    for (const Item& item : items)
        if (item.camera == nullptr)
            DrawItem(item);
    m_target->SetClip(std::nullopt);
    m_text.EndFrame();
    if (m_window)
        m_window->Present(*m_target);
}

void UiSystem::DrawItem(const Item& item) {
    const Graphic* g = item.graphic.Get();
    if (!g || item.alpha <= 0)
        return;
    // A graphic's material clips it as it clips the world ("_ClipRect" with "_UseClipRect",
    // "_Area"): UI masks hand their rectangle to images through their materials.
    std::optional<Rect> clip = item.clip;
    if (const Material* material = g->material.Get()) {
        const Shading shading = ResolveShading(material, nullptr, nullptr);
        // Each area holds two opposite corners in world space as (x, y) and (z, w). Whichever are
        // set narrow the mask's clip in turn: a mask spanning x 0 to 100 and an area spanning 50
        // to 150 leave 50 to 100.
        for (const std::optional<glm::vec4>& area : {shading.clipRect, shading.area}) {
            if (!area)
                continue;
            glm::vec2 lo(std::numeric_limits<float>::max()),
                hi(std::numeric_limits<float>::lowest());
            // All four corners are projected, since a turned camera can make any of them the
            // outermost on screen. The areas have no depth, so the graphic's own z is used.
            for (glm::vec2 corner : {glm::vec2(area->x, area->y), glm::vec2(area->z, area->y),
                                     glm::vec2(area->x, area->w), glm::vec2(area->z, area->w)}) {
                const glm::vec3 world(corner, g->transform()->position().z);
                const glm::vec2 screen = item.camera
                                             ? glm::vec2(item.camera->WorldToScreenPoint(world))
                                             : glm::vec2(world);
                lo = glm::min(lo, screen);
                hi = glm::max(hi, screen);
            }
            const Rect box = Rect::MinMax(lo.x, lo.y, hi.x, hi.y);
            clip = clip ? clip->Intersect(box) : box;
        }
    }
    UiDrawContext context{*m_target, m_text, item.camera, item.alpha, clip};
    // Set for each item, even to nullopt, so the clip of the item before does not carry over.
    m_target->SetClip(clip);
    g->Draw(context);
}

void UiSystem::DrawCamera(Camera& camera, bool first, const std::vector<const Item*>& ui) {
    // A solid colour wipes the whole target, even after earlier cameras, and is forced opaque.
    // Other clear modes blacken it only for the first camera; later ones draw over what is already
    // there.
    if (camera.clearFlags == CameraClearFlags::SolidColor)
        m_target->Clear(ToColor(camera.backgroundColor).WithAlpha(1));
    else if (first)
        m_target->Clear(Color::Black());
    // The world's batches and the camera's canvases in one order; the UI keeps its own order
    // (hierarchy) within a canvas.
    std::vector<WorldDrawItem> world = CollectWorld(camera);
    // Exactly one of `world` and `ui` is set, which tells the drawing loop what the entry is. Both
    // point into vectors that stay unchanged until the loop ends.
    struct Entry {
        DrawKey key;
        const WorldDrawItem* world;
        const Item* ui;
    };
    std::vector<Entry> entries;
    entries.reserve(world.size() + ui.size());
    for (const WorldDrawItem& w : world)
        entries.push_back({w.key, &w, nullptr});
    // UI sequence numbers start at the number of world items: with 3 of them, the first UI item
    // gets 3 and the next 4. As `ui` arrives sorted, the index preserves its order.
    const int64_t uiBase = int64_t(world.size());
    for (size_t i = 0; i < ui.size(); ++i) {
        const Item& item = *ui[i];
        const Graphic* g = item.graphic.Get();
        // The mask has one bit per layer: layer 5 is tested with 32. This is checked per graphic,
        // so a child on a visible layer is drawn even when its parent's layer is culled.
        if (g == nullptr || (camera.cullingMask & (1 << g->gameObject()->layer())) == 0)
            continue;
        DrawKey key;
        key.sortingLayer = item.key.sortingLayer;
        key.sortingOrder = item.key.sortingOrder;
        // Every item under one root canvas has the same distance, so for equal layer and order a
        // canvas sorts against the world as one plane.
        key.distance = item.distance;
        key.sequence = uiBase + int64_t(i);
        entries.push_back({key, nullptr, &item});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return DrawsBefore(a.key, b.key); });
    for (const Entry& entry : entries) {
        if (entry.ui != nullptr) {
            DrawItem(*entry.ui);
            continue;
        }
        const Renderer* renderer = entry.world->renderer.Get();
        if (renderer == nullptr)
            continue;
        // A UI item drawn just before may have left its clip set, and world batches are not bound
        // by UI masks.
        m_target->SetClip(std::nullopt);
        DrawWorldBatch(*m_target, camera, entry.world->batch,
                       renderer->HasPropertyBlock() ? &renderer->propertyBlock() : nullptr);
    }
    m_target->SetClip(std::nullopt);
}

Status UiSystem::SaveScreenshot(const std::string& path) const {
    return m_target->SavePng(path);
}

GameObject* UiSystem::ObjectOf(EventTargetId id) {
    // An id that no longer resolves, or belongs to something other than a GameObject, gives null;
    // callers must check.
    return Cast<GameObject>(ResolveObject(ObjectHandle::Unpack(id)));
}

Camera* UiSystem::CameraOf(EventTargetId id) {
    return Cast<Camera>(ResolveObject(ObjectHandle::Unpack(id)));
}

EventTargetId UiSystem::Parent(EventTargetId target) {
    GameObject* go = ObjectOf(target);
    GameObject* up = go ? go->parentObject() : nullptr;
    // 0 stands for no parent, both at a root and for a target that is gone.
    return up ? up->Handle().Pack() : 0;
}

bool UiSystem::Handles(EventTargetId target, UiEvent event) {
    GameObject* go = ObjectOf(target);
    if (go == nullptr || !go->activeInHierarchy())
        return false;
    for (const auto& component : go->components()) {
        // Components that are not Behaviours have no enabled state to test, so they are asked as
        // they are.
        auto* behaviour = Cast<Behaviour>(component.get());
        if (behaviour != nullptr && !behaviour->IsActiveAndEnabled())
            continue;
        // Passes null data because this only asks; Send passes the event's data to the same
        // dispatch.
        if (DispatchUiEvent(component.get(), event, nullptr))
            return true;
    }
    return false;
}

void UiSystem::Send(EventTargetId target, UiEvent event, EventData& data) {
    GameObject* go = ObjectOf(target);
    if (go == nullptr)
        return;
    // Handlers may add or remove components; deliver to the ones there now, while alive.
    std::vector<Ref<Component>> components;
    for (const auto& component : go->components())
        components.emplace_back(component.get());
    // Alive and enabled are tested just before each delivery, so a component that an earlier
    // handler destroyed or disabled gets nothing.
    for (const Ref<Component>& ref : components) {
        Component* c = ref.Get();
        if (c == nullptr)
            continue;
        auto* behaviour = Cast<Behaviour>(c);
        if (behaviour != nullptr && !behaviour->IsActiveAndEnabled())
            continue;
        // As with frame hooks: a failing handler (a script's click, say) is reported and the
        // delivery goes on.
        const TypeInfo& type = c->GetType();
        // `type` was fetched before the call because the component may be gone by the time the
        // message is built.
        try {
            DispatchUiEvent(c, event, &data);
        } catch (const std::exception& error) {
            // The handler may have destroyed its own object.
            Log::Error("{}.{} failed on '{}': {}", type.name, HandlerName(event),
                       ref.Get() != nullptr ? go->Path() : std::string("a destroyed object"),
                       error.what());
        }
    }
}

std::optional<glm::vec2> UiSystem::ScreenPointOf(std::string_view path) const {
    GameObject* found = nullptr;
    // "Scene/Path": look in that scene's roots first.
    if (size_t slash = path.find('/'); slash != std::string_view::npos) {
        // For "Menu/Panel/Ok" the scene is "Menu", the root name "Panel" and the rest to find
        // below it "Ok". With no scene of that name the whole path goes to GameObject::Find.
        if (Scene* scene = m_engine.Scenes().GetSceneByName(path.substr(0, slash))) {
            std::string_view rest = path.substr(slash + 1);
            std::string_view rootName = rest.substr(0, rest.find('/'));
            // Several roots may share a name, so a match that is missing or inactive clears
            // `found` and the search moves on to the next root.
            for (GameObject* root : scene->GetRootGameObjects()) {
                if (root->GetName() != rootName || !root->activeInHierarchy())
                    continue;
                if (rootName.size() == rest.size()) {
                    found = root;
                } else if (Transform* t =
                               root->transform()->Find(rest.substr(rootName.size() + 1))) {
                    found = t->gameObject();
                }
                if (found && found->activeInHierarchy())
                    break;
                found = nullptr;
            }
        }
    }
    if (found == nullptr)
        found = GameObject::Find(path);
    if (found == nullptr || !found->activeInHierarchy())
        return std::nullopt;
    if (auto* rt = Cast<RectTransform>(found->transform())) {
        Camera* camera = nullptr;
        // Goes on to the top without stopping, so the outermost active canvas decides the camera,
        // in line with Walk using the root's. A null camera means world coordinates are screen
        // coordinates.
        for (GameObject* go = found; go; go = go->parentObject())
            if (auto* canvas = go->GetComponent<Canvas>(); canvas && canvas->IsActiveAndEnabled())
                camera = canvas->EventCamera();
        Rect r = rt->rect();
        // Uses the middle of the rectangle, as the transform's position is its pivot and may lie
        // on an edge or outside.
        glm::vec3 centre = rt->TransformPoint(glm::vec3(r.center(), 0));
        return camera ? glm::vec2(camera->WorldToScreenPoint(centre)) : glm::vec2(centre);
    }
    // Objects without a RectTransform are projected through the main camera; without one there is
    // no screen point to give.
    if (Camera* camera = Camera::main())
        return glm::vec2(camera->WorldToScreenPoint(found->transform()->position()));
    return std::nullopt;
}

} // namespace engine
