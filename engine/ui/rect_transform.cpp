/*
 * Keeps layout values, local position and rectangle in step in both directions. Setters change
 * m_layout and call Relayout, which places this element and passes a changed rectangle on to the
 * children. Moves that come through the base transform arrive in OnTransformChanged, which works
 * back to the anchored position. m_placing and m_appliedLocal tell the two directions apart, so
 * code here that sets the local position has to maintain both.
 */
#include "engine/ui/rect_transform.h"

#include <cmath>

#include "engine/core/game_object.h"
#include "engine/render/camera.h"

namespace engine {

VANTROK_REGISTER_TYPE(RectTransform) {
    type.Property("anchorMin", &RectTransform::anchorMin, &RectTransform::SetAnchorMin)
        .Property("anchorMax", &RectTransform::anchorMax, &RectTransform::SetAnchorMax)
        .Property("pivot", &RectTransform::pivot, &RectTransform::SetPivot)
        .Property("sizeDelta", &RectTransform::sizeDelta, &RectTransform::SetSizeDelta)
        .Property("anchoredPosition", &RectTransform::anchoredPosition,
                  &RectTransform::SetAnchoredPosition);
}

glm::vec3 RectTransform::anchoredPosition3D() const {
    return {m_layout.anchoredPosition, localPosition().z};
}

// Under a parent that is not a RectTransform the rectangle is empty: all anchors fall on the
// parent's origin and the size is sizeDelta alone.
Rect RectTransform::ParentRect() const {
    if (const auto* up = Cast<RectTransform>(parent()))
        return up->rect();
    return {0, 0, 0, 0};
}

void RectTransform::Relayout() {
    if (gameObject() == nullptr) {
        m_rect = PlaceRect({0, 0, 0, 0}, m_layout).rect;
        return;
    }
    RectPlacement placed = PlaceRect(ParentRect(), m_layout);
    glm::vec3 local(placed.localPosition, localPosition().z);
    if (local != localPosition()) {
        // Keeps OnTransformChanged from taking this placement for an outside move and feeding it
        // back into the anchored position.
        m_placing = true;
        m_appliedLocal = local;
        SetLocalPosition(local);
        m_placing = false;
    }
    m_appliedLocal = local;
    // Children are placed from this rectangle, which is relative to the pivot, so a move without a
    // change of size or pivot leaves their layout as it is.
    if (placed.rect == m_rect)
        return;
    m_rect = placed.rect;
    OnRectTransformDimensionsChange();
    for (const auto& child : gameObject()->children())
        if (auto* rt = Cast<RectTransform>(child->transform()))
            rt->Relayout();
}

// A local position that differs from m_appliedLocal was set from outside, and the difference goes
// into the anchored position: placed at x 30 and moved to 50, it grows by 20. If just the parent
// changed, the anchored position is kept and the element is placed anew.
void RectTransform::OnTransformChanged() {
    if (m_placing || gameObject() == nullptr)
        return;
    Transform* up = parent();
    ObjectHandle upHandle = up ? up->Handle() : ObjectHandle{};
    const bool parentChanged = upHandle != m_lastParent;
    m_lastParent = upHandle;
    if (localPosition() != m_appliedLocal) {
        // Moved from outside: the anchored position follows the new place.
        m_appliedLocal = localPosition();
        RectPlacement placed = PlaceRect(ParentRect(), m_layout);
        m_layout.anchoredPosition += glm::vec2(localPosition()) - placed.localPosition;
        if (parentChanged)
            Relayout();
    } else if (parentChanged) {
        Relayout();
    }
}

void RectTransform::SetAnchorMin(glm::vec2 value) {
    m_layout.anchorMin = value;
    Relayout();
}

void RectTransform::SetAnchorMax(glm::vec2 value) {
    m_layout.anchorMax = value;
    Relayout();
}

void RectTransform::SetAnchoredPosition(glm::vec2 value) {
    m_layout.anchoredPosition = value;
    Relayout();
}

void RectTransform::SetAnchoredPosition3D(glm::vec3 value) {
    m_layout.anchoredPosition = glm::vec2(value);
    glm::vec3 local = localPosition();
    // Depth is not part of the layout. It has to be set before Relayout, which carries over the
    // current z.
    if (local.z != value.z) {
        local.z = value.z;
        m_placing = true;
        SetLocalPosition(local);
        m_placing = false;
        m_appliedLocal = local;
    }
    Relayout();
}

void RectTransform::SetSizeDelta(glm::vec2 value) {
    m_layout.sizeDelta = value;
    Relayout();
}

// The rectangle is relative to the pivot, so it changes too: at width 100, going from pivot 0.5 to
// 0 turns -50..50 into 0..100, and the children are laid out again.
void RectTransform::SetPivot(glm::vec2 value) {
    m_layout.pivot = value;
    Relayout();
}

void RectTransform::SetOffsetMin(glm::vec2 value) {
    m_layout.SetOffsetMin(value);
    Relayout();
}

void RectTransform::SetOffsetMax(glm::vec2 value) {
    m_layout.SetOffsetMax(value);
    Relayout();
}

void RectTransform::SetLayout(const RectLayout& layout) {
    m_layout = layout;
    Relayout();
}

void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
    int i = axis == Axis::Horizontal ? 0 : 1;
    Rect parent = ParentRect();
    float parentSize = i == 0 ? parent.width : parent.height;
    glm::vec2 delta = m_layout.sizeDelta;
    // The anchors' span counts towards the size. In a parent 400 wide with anchors at 0.25 and
    // 0.75 the span is 200, so a size of 300 needs a delta of 100.
    delta[i] = size - parentSize * (m_layout.anchorMax[i] - m_layout.anchorMin[i]);
    SetSizeDelta(delta);
}

std::array<glm::vec3, 4> RectTransform::GetLocalCorners() const {
    return WorldCorners(m_rect, glm::mat4(1.0f));
}

std::array<glm::vec3, 4> RectTransform::GetWorldCorners() const {
    return WorldCorners(m_rect, localToWorldMatrix());
}

bool RectTransform::ContainsScreenPoint(glm::vec2 screenPoint, const Camera* camera) const {
    auto corners = GetWorldCorners();
    glm::vec2 s[4];
    for (int i = 0; i < 4; ++i)
        s[i] = camera ? glm::vec2(camera->WorldToScreenPoint(corners[i])) : glm::vec2(corners[i]);
    // Inside a convex quad: on the same side of all four edges (either winding). A quad without
    // area (or with NaN corners) puts no point on a side of every edge: it contains none.
    int sign = 0;
    for (int i = 0; i < 4; ++i) {
        glm::vec2 a = s[i], b = s[(i + 1) % 4];
        float cross = (b.x - a.x) * (screenPoint.y - a.y) - (b.y - a.y) * (screenPoint.x - a.x);
        if (std::isnan(cross))
            return false;
        // On the line of an edge the point takes neither side, so points on the border count as
        // inside.
        if (cross == 0)
            continue;
        int side = cross > 0 ? 1 : -1;
        if (sign != 0 && side != sign)
            return false;
        sign = side;
    }
    return sign != 0;
}

std::optional<glm::vec2> ScreenPointToLocalPointInRectangle(const RectTransform& rect,
                                                            glm::vec2 screenPoint,
                                                            const Camera* camera) {
    glm::vec3 origin(screenPoint, 0), direction(0, 0, 1);
    if (camera != nullptr) {
        Camera::Ray ray = camera->ScreenPointToRay(screenPoint);
        origin = ray.origin;
        direction = ray.direction;
    }
    glm::vec3 normal = rect.rotation() * glm::vec3(0, 0, 1);
    float denom = glm::dot(normal, direction);
    if (std::abs(denom) < 1e-6f)
        return std::nullopt;
    // Distance along the ray to the plane. Without a camera the ray starts at z 0, and t is
    // negative for a rectangle at lower z, which still gives a point.
    float t = glm::dot(rect.position() - origin, normal) / denom;
    glm::vec3 local = rect.InverseTransformPoint(origin + direction * t);
    return glm::vec2(local);
}

} // namespace engine
