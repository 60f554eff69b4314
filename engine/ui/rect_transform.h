#pragma once
// The transform of UI elements: a rectangle laid out in its parent's rectangle (rect_layout.h
// has the rule). The anchored position is kept; the local position follows from it and from the
// parent's rectangle, and is updated at once whenever either changes, so a child follows its
// parent's resize in the same frame. Moving the local position directly (a tween, a script)
// moves the anchored position with it.

#include <array>
#include <optional>

#include "engine/core/transform.h"
#include "engine/render/geometry.h"
#include "engine/ui/rect_layout.h"

namespace engine {

class RectTransform : public Transform {
    VANTROK_OBJECT(RectTransform, Transform)
    RectTransform() = default;

    glm::vec2 anchorMin() const { return m_layout.anchorMin; }
    glm::vec2 anchorMax() const { return m_layout.anchorMax; }
    glm::vec2 anchoredPosition() const { return m_layout.anchoredPosition; }
    glm::vec3 anchoredPosition3D() const;
    glm::vec2 sizeDelta() const { return m_layout.sizeDelta; }
    glm::vec2 pivot() const { return m_layout.pivot; }
    glm::vec2 offsetMin() const { return m_layout.OffsetMin(); }
    glm::vec2 offsetMax() const { return m_layout.OffsetMax(); }
    const RectLayout& layout() const { return m_layout; }

    void SetAnchorMin(glm::vec2 value);
    void SetAnchorMax(glm::vec2 value);
    void SetAnchoredPosition(glm::vec2 value);
    void SetAnchoredPosition3D(glm::vec3 value);
    void SetSizeDelta(glm::vec2 value);
    // Moves the rectangle so that the pivot stays where it is, as editors do.
    void SetPivot(glm::vec2 value);
    void SetOffsetMin(glm::vec2 value);
    void SetOffsetMax(glm::vec2 value);
    void SetLayout(const RectLayout& layout);

    // The rectangle in local space, relative to the pivot.
    Rect rect() const { return m_rect; }
    // Lower-left, upper-left, upper-right, lower-right.
    std::array<glm::vec3, 4> GetWorldCorners() const;
    std::array<glm::vec3, 4> GetLocalCorners() const;

    enum class Axis { Horizontal, Vertical };
    // Sets the size along one axis keeping the anchors (sizeDelta adjusted).
    void SetSizeWithCurrentAnchors(Axis axis, float size);

    // Whether a screen point falls inside, seen through the camera (null: screen = world).
    bool ContainsScreenPoint(glm::vec2 screenPoint, const class Camera* camera = nullptr) const;

protected:
    void OnTransformChanged() override;
    // Called after the rectangle's size or pivot changed.
    virtual void OnRectTransformDimensionsChange() {}

private:
    Rect ParentRect() const;
    // Places the local position from the anchored position and updates the rectangle, and the
    // children's when it changed.
    void Relayout();

    RectLayout m_layout;
    Rect m_rect{-50, -50, 100, 100};
    glm::vec3 m_appliedLocal{0.0f}; // the local position as last placed or seen
    ObjectHandle m_lastParent;
    bool m_placing = false;
};

// The point of the rectangle's plane under a screen point, in the rectangle's local space
// (camera null: world coordinates are screen pixels). nullopt when the plane is edge-on.
std::optional<glm::vec2> ScreenPointToLocalPointInRectangle(const RectTransform& rect,
                                                            glm::vec2 screenPoint,
                                                            const class Camera* camera);

} // namespace engine
