#pragma once
// Masks of the UI.
//
// GuideMask darkens its rectangle except a hole: four strip children ("Left", "Right", "Top",
// "Bottom") laid out around a "Target" child that scripts move and size. The template anchors
// the target at the mask's centre, Left and Right on the side edges over the full height (pivots
// on those edges), Top and Bottom on the top and bottom edges (pivots there); every frame, after
// the scripts' updates, the strips are sized to the free space on each side of the target, so
// they follow it in the frame it moved. A strip never gets a negative size: a target past an
// edge leaves that strip empty.
//
// UIMask and RenderMask clip particle effects, meshes and images below them to a rectangle mask
// through their materials: "_ClipRect" = the mask's world corners (x0, y0, x1, y1) with
// "_UseClipRect" = 1. UIMask gives every collected material the shader "UI/UIAdditiveClip"
// (additive, clipped) and, with a scroll view, sets the rectangle again whenever the view
// scrolls, until it is destroyed. RenderMask sets it once on the material of its own mesh or
// particle renderer (MaskType Both: none).

#include <vector>

#include <glm/vec4.hpp>

#include "engine/assets/asset_types.h"
#include "engine/core/component.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"

namespace host {

class GuideMask : public engine::Behaviour {
    VANTROK_OBJECT(GuideMask, engine::Behaviour)
    GuideMask() = default;

    engine::Ref<engine::RectTransform> rect;
    engine::Ref<engine::RectTransform> left;
    engine::Ref<engine::RectTransform> right;
    engine::Ref<engine::RectTransform> top;
    engine::Ref<engine::RectTransform> bottom;
    engine::Ref<engine::RectTransform> target;

    // Sizes the strips around the target now.
    void Follow();

    void Awake() override;
    void LateUpdate() override { Follow(); }
};

// The clip rectangle of a rectangle mask in world space: lower-left x, y, upper-right x, y.
glm::vec4 ClipRectOf(const engine::RectMask2D& mask);
// Sets the mask's clip rectangle on a material.
void SetClipRect(engine::Material& material, const engine::RectMask2D& mask);

class UIMask : public engine::Behaviour {
    VANTROK_OBJECT(UIMask, engine::Behaviour)
    UIMask() = default;

    static constexpr const char* kShader = "UI/UIAdditiveClip";

    engine::Ref<engine::RectMask2D> Mask;
    engine::Ref<engine::ScrollRect> Rect;
    std::vector<engine::Ref<engine::Material>> m_matList;

    void Init(engine::RectMask2D* rectMask2D, engine::ScrollRect* scrollRect);
    void SetClip();
    void GetAllParticleSystem();
    void GetAllMeshRenderer();
    void GetAllImgRenderer();

    void Start() override { Init(Mask.Get(), nullptr); }
    void OnDestroy() override { StopFollowing(); }

private:
    void Collect(engine::Material* material);
    void StopFollowing();
    engine::ObjectHandle m_following; // the scroll view whose scrolling sets the clip
};

enum class MaskType { Particle = 0, MeshRender = 1, Both = 2 };

class RenderMask : public engine::Behaviour {
    VANTROK_OBJECT(RenderMask, engine::Behaviour)
    RenderMask() = default;

    engine::Ref<engine::RectMask2D> Mask;
    engine::Ref<engine::ScrollRect> Rect; // not used
    MaskType maskTye = MaskType::Particle;

    void setClip(engine::Material* mt);

    void Awake() override;
};

} // namespace host
