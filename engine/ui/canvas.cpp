/*
 * Works out which canvas governs a nested one and fits screen canvases to the screen. Enabled
 * canvases enter a shared list in OnEnable and leave it in OnDisable, and ActiveCanvases hands out
 * a copy of it. Awake provides the RectTransform that FitToScreen lays out, using the scale from
 * an enabled CanvasScaler if there is one. The questions about root, sorting and camera are
 * answered by walking up the parent objects on each call, so nothing has to be refreshed when the
 * hierarchy changes.
 */
#include "engine/ui/canvas.h"

#include <algorithm>
#include <cmath>

#include "engine/core/game_object.h"
#include "engine/render/sorting_layer.h"
#include "engine/ui/rect_transform.h"

namespace engine {

VANTROK_REGISTER_TYPE(Canvas) {
    type.Field("renderMode", &Canvas::renderMode)
        .Field("worldCamera", &Canvas::worldCamera)
        .Field("planeDistance", &Canvas::planeDistance)
        .Field("overrideSorting", &Canvas::overrideSorting)
        .Field("sortingLayerID", &Canvas::sortingLayerID)
        .Field("sortingOrder", &Canvas::sortingOrder)
        .Property("sortingLayerName", &Canvas::sortingLayerName, &Canvas::SetSortingLayerName)
        .Field("referencePixelsPerUnit", &Canvas::referencePixelsPerUnit);
}

VANTROK_REGISTER_TYPE(CanvasGroup) {
    type.Field("alpha", &CanvasGroup::alpha)
        .Field("interactable", &CanvasGroup::interactable)
        .Field("blocksRaycasts", &CanvasGroup::blocksRaycasts)
        .Field("ignoreParentGroups", &CanvasGroup::ignoreParentGroups);
}

VANTROK_REGISTER_TYPE(CanvasScaler) {
    type.Field("uiScaleMode", &CanvasScaler::uiScaleMode)
        .Field("scaleFactor", &CanvasScaler::scaleFactor)
        .Field("referenceResolution", &CanvasScaler::referenceResolution)
        .Field("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight)
        .Field("referencePixelsPerUnit", &CanvasScaler::referencePixelsPerUnit);
}

VANTROK_REGISTER_TYPE(RectMask2D) {}

namespace {
// A static inside a function is built on first use, so the list does not depend on the order in
// which other statics are initialized.
std::vector<Ref<Canvas>>& Enabled() {
    static std::vector<Ref<Canvas>> canvases;
    return canvases;
}

RectTransform* EnsureRectTransform(GameObject* go) {
    if (auto* rt = Cast<RectTransform>(go->transform()))
        return rt;
    return go->AddComponent<RectTransform>();
}
} // namespace

std::string Canvas::sortingLayerName() const {
    return SortingLayer::IDToName(sortingLayerID);
}

void Canvas::SetSortingLayerName(const std::string& name) {
    sortingLayerID = SortingLayer::NameToID(name);
}

bool Canvas::isRootCanvas() const {
    // Starts at the parent, so the canvas's own state plays no part, and a disabled or inactive
    // ancestor does not count.
    for (GameObject* up = gameObject()->parentObject(); up; up = up->parentObject()) {
        auto* c = up->GetComponent<Canvas>();
        if (c && c->IsActiveAndEnabled())
            return false;
    }
    return true;
}

// Keeps overwriting root on the way up, so the topmost active canvas wins; with none above, the
// canvas is its own root.
Canvas* Canvas::rootCanvas() const {
    const Canvas* root = this;
    for (GameObject* up = gameObject()->parentObject(); up; up = up->parentObject()) {
        auto* c = up->GetComponent<Canvas>();
        if (c && c->IsActiveAndEnabled())
            root = c;
    }
    return const_cast<Canvas*>(root);
}

const Canvas* Canvas::SortingCanvas() const {
    if (overrideSorting)
        return this;
    for (GameObject* up = gameObject()->parentObject(); up; up = up->parentObject()) {
        auto* c = up->GetComponent<Canvas>();
        // Nested canvases that neither override sorting nor are the root are passed over, so the
        // nearest one that decides the order is returned.
        if (c && c->IsActiveAndEnabled() && (c->overrideSorting || c->isRootCanvas()))
            return c;
    }
    return this;
}

Camera* Canvas::EventCamera() const {
    // Mode and camera come from the root, so the values set on a nested canvas are ignored. The
    // result can be null outside overlay mode too, when the root has no camera.
    const Canvas* root = rootCanvas();
    if (root->renderMode == RenderMode::ScreenSpaceOverlay)
        return nullptr;
    return root->worldCamera.Get();
}

RectTransform* Canvas::rectTransform() const {
    return Cast<RectTransform>(transform());
}

void Canvas::Awake() {
    EnsureRectTransform(gameObject());
}

void Canvas::OnEnable() {
    Enabled().push_back(this);
}

void Canvas::OnDisable() {
    // Also sweeps out references whose canvas no longer exists.
    std::erase_if(Enabled(), [this](const Ref<Canvas>& c) { return !c || c.Get() == this; });
}

// The result is a separate list, so enabling or disabling a canvas while looping over it does not
// disturb the loop.
std::vector<Canvas*> Canvas::ActiveCanvases() {
    std::vector<Canvas*> canvases;
    for (const Ref<Canvas>& c : Enabled())
        if (c)
            canvases.push_back(c.Get());
    return canvases;
}

void Canvas::FitToScreen(int screenWidth, int screenHeight) {
    RectTransform* rt = rectTransform();
    if (rt == nullptr || renderMode == RenderMode::WorldSpace)
        return;
    // The scaler's answer is stored in scaleFactor and replaces what was set there; without an
    // enabled scaler the canvas's own value is used.
    if (auto* scaler = GetComponent<CanvasScaler>(); scaler && scaler->IsEnabled())
        scaleFactor = scaler->ScaleFor(screenWidth, screenHeight);
    // The floor keeps the division below finite for a factor of zero or less. A 1920 by 1080
    // screen at scale 2 gives a size of 960 by 540.
    const float scale = std::max(scaleFactor, 1e-4f);
    const glm::vec2 size = glm::vec2(float(screenWidth), float(screenHeight)) / scale;
    RectLayout layout{{0, 0}, {0, 0}, {0, 0}, size, {0.5f, 0.5f}};
    // A camera canvas whose camera is missing is laid out like an overlay.
    Camera* camera = renderMode == RenderMode::ScreenSpaceCamera ? worldCamera.Get() : nullptr;
    if (camera == nullptr) {
        layout.anchoredPosition = glm::vec2(float(screenWidth), float(screenHeight)) * 0.5f;
        // Here and below, a setter is called only when the value differs, so a canvas that already
        // fits is left alone.
        if (rt->layout() != layout)
            rt->SetLayout(layout);
        if (rt->localScale() != glm::vec3(scale))
            rt->SetLocalScale(glm::vec3(scale));
        if (rt->localRotation() != glm::quat(1, 0, 0, 0))
            rt->SetLocalRotation(glm::quat(1, 0, 0, 0));
        if (rt->localPosition().z != 0)
            rt->SetAnchoredPosition3D({layout.anchoredPosition, 0});
        return;
    }
    // In front of the camera, filling its view at that distance.
    const Transform* ct = camera->transform();
    glm::vec3 world = ct->position() + ct->rotation() * glm::vec3(0, 0, planeDistance);
    // World units per canvas unit: a view 10 units high and a canvas 1000 high give 0.01.
    float worldScale = camera->ViewHeightAt(planeDistance) / size.y;
    // Passes the current anchored position back in, because the place is set separately at the
    // end.
    if (rt->layout().sizeDelta != size || rt->layout().pivot != glm::vec2(0.5f))
        rt->SetLayout({{0, 0}, {0, 0}, rt->anchoredPosition(), size, {0.5f, 0.5f}});
    if (rt->rotation() != ct->rotation())
        rt->SetRotation(ct->rotation());
    // Divided by the parent's scale, not derived from our own: a camera without a view for a
    // frame (size 0) scales the canvas to 0, and it has to come back from there.
    const glm::vec3 parentScale = rt->parent() ? rt->parent()->lossyScale() : glm::vec3(1);
    if (rt->lossyScale() != glm::vec3(worldScale))
        rt->SetLocalScale(glm::vec3(worldScale) / parentScale);
    if (rt->position() != world)
        rt->SetPosition(world);
}

float CanvasScaler::ScaleFor(int screenWidth, int screenHeight) const {
    if (uiScaleMode == ScaleMode::ConstantPixelSize)
        return scaleFactor;
    // Guards the logarithms and divisions below, which need positive sizes.
    if (referenceResolution.x <= 0 || referenceResolution.y <= 0 || screenWidth <= 0 ||
        screenHeight <= 0)
        return 1;
    float logWidth = std::log2(float(screenWidth) / referenceResolution.x);
    float logHeight = std::log2(float(screenHeight) / referenceResolution.y);
    float match = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
    // Blending the logarithms makes doubling and halving cancel out. With a reference of 1000 by
    // 1000, a 2000 by 500 screen and match 0.5, the logarithms are 1 and -1 and the scale is 1,
    // where a plain average would give 1.25.
    return std::exp2(logWidth + (logHeight - logWidth) * match);
}

RectTransform* RectMask2D::rectTransform() const {
    return Cast<RectTransform>(transform());
}

} // namespace engine
