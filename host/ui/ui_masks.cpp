/*
 * Sizes the strips around a movable hole, and clips materials to a rectangle mask. For the hole,
 * the children are looked up in Awake and then resized from the hole's size and offset. For
 * clipping, UIMask gathers materials in Init, changes their shader and keeps references to them,
 * so a scroll callback only has to write the new rectangle into that list. RenderMask handles a
 * single material and doesn't listen to scrolling. Both end in SetClipRect, which reads the mask's
 * corners at the moment of the call.
 */
#include "host/ui/ui_masks.h"

#include <algorithm>

#include "engine/core/game_object.h"
#include "engine/render/particle_system.h"
#include "engine/render/renderer.h"
#include "engine/ui/graphic.h"

namespace host {

// Awake assigns all six fields again, so values set before it runs don't last.
VANTROK_REGISTER_TYPE(GuideMask) {
    type.Field("rect", &GuideMask::rect)
        .Field("left", &GuideMask::left)
        .Field("right", &GuideMask::right)
        .Field("top", &GuideMask::top)
        .Field("bottom", &GuideMask::bottom)
        .Field("target", &GuideMask::target);
}

VANTROK_REGISTER_TYPE(UIMask) {
    type.Field("Mask", &UIMask::Mask).Field("Rect", &UIMask::Rect);
}

VANTROK_REGISTER_TYPE(RenderMask) {
    type.Field("Mask", &RenderMask::Mask)
        .Field("Rect", &RenderMask::Rect)
        .Field("maskTye", &RenderMask::maskTye);
}

namespace {

// A missing child gives null, which Follow accepts: it skips that strip, or does nothing at all
// without the target.
engine::RectTransform* Child(engine::GameObject& parent, const char* name) {
    engine::Transform* child = parent.transform()->Find(name);
    return child != nullptr ? engine::Cast<engine::RectTransform>(child) : nullptr;
}

} // namespace

// ----- GuideMask -----------------------------------------------------------------------------

void GuideMask::Awake() {
    rect = engine::Cast<engine::RectTransform>(transform());
    left = Child(*gameObject(), "Left");
    right = Child(*gameObject(), "Right");
    top = Child(*gameObject(), "Top");
    bottom = Child(*gameObject(), "Bottom");
    target = Child(*gameObject(), "Target");
}

void GuideMask::Follow() {
    engine::RectTransform* self = rect.Get();
    engine::RectTransform* hole = target.Get();
    if (self == nullptr || hole == nullptr) {
        return;
    }
    // hw and hh are the free space on each side while the hole is centred; the hole's offset then
    // moves space from one side to the other. With W = 1000, w = 200, scale 1 and position.x =
    // 100, hw is 400, so Left gets 500 and Right 300, which with the hole fill the 1000. At
    // position.x = 450 Right would get -50 and is clamped to 0.
    const float W = self->rect().width, H = self->rect().height;
    const float w = hole->rect().width, h = hole->rect().height;
    const glm::vec3 scale = hole->localScale();
    const glm::vec3 position = hole->localPosition();
    const float ax = hole->anchoredPosition().x;
    const float hw = W * 0.5f - w * scale.x * 0.5f;
    const float hh = H * 0.5f - h * scale.y * 0.5f;
    auto size = [](float v) { return std::max(0.0f, v); };
    float height = 0;
    // This block has to run before Right's: it keeps Left's own sizeDelta.y, and Right reuses that
    // height.
    if (engine::RectTransform* l = left.Get()) {
        height = l->sizeDelta().y;
        l->SetSizeDelta({size(hw + position.x), height});
    }
    if (engine::RectTransform* r = right.Get()) {
        r->SetSizeDelta({size(hw - position.x), height});
    }
    // Top and Bottom take the hole's x, so they stay in its column while their heights share out
    // the vertical space.
    if (engine::RectTransform* t = top.Get()) {
        t->SetAnchoredPosition({ax, 0});
        t->SetSizeDelta({size(w), size(hh - position.y)});
    }
    if (engine::RectTransform* b = bottom.Get()) {
        b->SetAnchoredPosition({ax, 0});
        b->SetSizeDelta({size(w), size(hh + position.y)});
    }
}

// ----- clipping ------------------------------------------------------------------------------

glm::vec4 ClipRectOf(const engine::RectMask2D& mask) {
    engine::RectTransform* rect = mask.rectTransform();
    if (rect == nullptr) {
        return {0, 0, 0, 0};
    }
    // Two opposite corners are enough only while the mask isn't rotated in world space. Corners
    // (1, 2) and (4, 5) give (1, 2, 4, 5).
    const auto corners = rect->GetWorldCorners(); // lower-left, upper-left, upper-right, ...
    return {corners[0].x, corners[0].y, corners[2].x, corners[2].y};
}

void SetClipRect(engine::Material& material, const engine::RectMask2D& mask) {
    material.SetVector("_ClipRect", ClipRectOf(mask));
    material.SetFloat("_UseClipRect", 1);
}

// Changes the material passed in, not a copy. The rectangle isn't set here; that waits for
// SetClip.
void UIMask::Collect(engine::Material* material) {
    if (material == nullptr) {
        return;
    }
    material->SetShader(kShader);
    m_matList.emplace_back(material);
}

// The material belongs to the renderer beside each particle system; a system without one is
// skipped.
void UIMask::GetAllParticleSystem() {
    for (auto* particles : gameObject()->GetComponentsInChildren<engine::ParticleSystem>()) {
        if (auto* renderer =
                particles->gameObject()->GetComponent<engine::ParticleSystemRenderer>()) {
            Collect(renderer->material());
        }
    }
}

void UIMask::GetAllMeshRenderer() {
    for (auto* mesh : gameObject()->GetComponentsInChildren<engine::MeshRenderer>()) {
        Collect(mesh->material());
    }
}

void UIMask::GetAllImgRenderer() {
    for (auto* image : gameObject()->GetComponentsInChildren<engine::Image>()) {
        engine::Material* material = image->material.Get();
        if (material == nullptr) {
            // An image without a material draws with the default one: give it its own.
            material = engine::Material::Instantiate(engine::Material("UI/Default"));
            // Assigned before collecting, so that the image draws with the same material that gets
            // the shader and the rectangle.
            image->material = material;
        }
        Collect(material);
    }
}

void UIMask::Init(engine::RectMask2D* rectMask2D, engine::ScrollRect* scrollRect) {
    GetAllParticleSystem();
    GetAllMeshRenderer();
    GetAllImgRenderer();
    Mask = rectMask2D;
    Rect = scrollRect;
    // Drops the listener of an earlier Init first, so that repeated calls don't leave an old view
    // driving this mask.
    StopFollowing();
    if (scrollRect != nullptr) {
        // The callback holds a Ref and checks it rather than using a raw this; the second argument
        // is the key that StopFollowing removes the listener by.
        scrollRect->onValueChanged.AddListener(
            [self = engine::Ref<UIMask>(this)](glm::vec2) {
                if (UIMask* mask = self.Get()) {
                    mask->SetClip();
                }
            },
            this);
        m_following = scrollRect->Handle();
    }
    // Sets the rectangle at once, since the callback only comes with the first scroll.
    SetClip();
}

// Goes by the stored handle and not by Rect, because Init has already overwritten Rect when it
// calls this. It does nothing if the view is gone or none was followed.
void UIMask::StopFollowing() {
    if (auto* scroll = engine::Ref<engine::ScrollRect>::FromHandle(m_following).Get()) {
        scroll->onValueChanged.RemoveListenerByKey(this);
    }
    m_following = {};
}

// Without a mask the materials keep the last rectangle they were given. References whose material
// is gone are skipped.
void UIMask::SetClip() {
    engine::RectMask2D* mask = Mask.Get();
    if (mask == nullptr) {
        return;
    }
    for (const auto& ref : m_matList) {
        if (engine::Material* material = ref.Get()) {
            SetClipRect(*material, *mask);
        }
    }
}

// Reads the mask's position only now; if the mask moves later, setClip has to be called again.
void RenderMask::Awake() {
    engine::Material* material = nullptr;
    if (maskTye == MaskType::MeshRender) {
        if (auto* renderer = gameObject()->GetComponent<engine::MeshRenderer>()) {
            material = renderer->material();
        }
    } else if (maskTye == MaskType::Particle) {
        if (auto* particles = gameObject()->GetComponent<engine::ParticleSystem>()) {
            if (auto* renderer =
                    particles->gameObject()->GetComponent<engine::ParticleSystemRenderer>()) {
                material = renderer->material();
            }
        }
    }
    if (material != nullptr) {
        setClip(material);
    }
}

void RenderMask::setClip(engine::Material* mt) {
    engine::RectMask2D* mask = Mask.Get();
    if (mt != nullptr && mask != nullptr) {
        SetClipRect(*mt, *mask);
    }
}

} // namespace host
