#pragma once
// The layout rule of UI rectangles, as plain math over values. A rectangle is placed inside its
// parent's rectangle by its anchors (fractions of the parent, min and max corner), its pivot
// (the fraction of its own size where its position sits), its anchored position (the pivot's
// offset from the anchor point the pivot picks between the anchors) and its size delta (its size
// minus the anchors' span). Rectangles are relative to their own pivot, as in local space.

#include <array>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/render/geometry.h"

namespace engine {

struct RectLayout {
    glm::vec2 anchorMin{0.5f, 0.5f};
    glm::vec2 anchorMax{0.5f, 0.5f};
    glm::vec2 anchoredPosition{0, 0};
    glm::vec2 sizeDelta{100, 100};
    glm::vec2 pivot{0.5f, 0.5f};

    // The rectangle's corners relative to the anchors' corners (lower-left and upper-right).
    glm::vec2 OffsetMin() const { return anchoredPosition - sizeDelta * pivot; }
    glm::vec2 OffsetMax() const { return anchoredPosition + sizeDelta * (glm::vec2(1) - pivot); }
    // Moves one corner and keeps the other.
    void SetOffsetMin(glm::vec2 offsetMin) {
        glm::vec2 offsetMax = OffsetMax();
        sizeDelta = offsetMax - offsetMin;
        anchoredPosition = offsetMin + sizeDelta * pivot;
    }
    void SetOffsetMax(glm::vec2 offsetMax) {
        glm::vec2 offsetMin = OffsetMin();
        sizeDelta = offsetMax - offsetMin;
        anchoredPosition = offsetMin + sizeDelta * pivot;
    }
    // Changes the pivot and keeps the rectangle where it is.
    void SetPivotKeepingRect(glm::vec2 newPivot) {
        anchoredPosition += sizeDelta * (newPivot - pivot);
        pivot = newPivot;
    }
    bool operator==(const RectLayout&) const = default;
};

struct RectPlacement {
    glm::vec2 localPosition; // the pivot, in the parent's pivot-relative space
    Rect rect;               // relative to the pivot
};

// parentRect is the parent's rectangle relative to the parent's pivot.
inline RectPlacement PlaceRect(const Rect& parentRect, const RectLayout& layout) {
    glm::vec2 parentMin = parentRect.min(), parentSize = parentRect.size();
    glm::vec2 anchorMin = parentMin + parentSize * layout.anchorMin;
    glm::vec2 anchorMax = parentMin + parentSize * layout.anchorMax;
    glm::vec2 size = anchorMax - anchorMin + layout.sizeDelta;
    glm::vec2 anchorPoint = anchorMin + (anchorMax - anchorMin) * layout.pivot;
    RectPlacement placement;
    placement.localPosition = anchorPoint + layout.anchoredPosition;
    placement.rect = {-layout.pivot.x * size.x, -layout.pivot.y * size.y, size.x, size.y};
    return placement;
}

// The four corners in world space: lower-left, upper-left, upper-right, lower-right.
inline std::array<glm::vec3, 4> WorldCorners(const Rect& rect, const glm::mat4& localToWorld) {
    const glm::vec2 local[4] = {{rect.x, rect.y},
                                {rect.x, rect.y + rect.height},
                                {rect.x + rect.width, rect.y + rect.height},
                                {rect.x + rect.width, rect.y}};
    std::array<glm::vec3, 4> corners;
    for (int i = 0; i < 4; ++i)
        corners[i] = glm::vec3(localToWorld * glm::vec4(local[i], 0, 1));
    return corners;
}

} // namespace engine
