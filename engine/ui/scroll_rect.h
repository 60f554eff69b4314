#pragma once
// A scroll view: moves its content rectangle inside its viewport when dragged, horizontally,
// vertically or both. Elastic movement lets the content be pulled past its edges and springs it
// back; clamped movement stops it there; inertia lets it glide on after release, slowing by
// decelerationRate per second. onValueChanged reports the normalized position after every frame
// in which the content moved, whether by a drag, a glide, a spring or code.
//
// Normalized position: (0, 0) shows the content's lower-left corner, (1, 1) its upper-right.

#include <glm/vec2.hpp>

#include "engine/core/component.h"
#include "engine/render/geometry.h"
#include "engine/ui/event_handlers.h"

namespace engine {

class RectTransform;

class ScrollRect : public Behaviour,
                   public IInitializePotentialDragHandler,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public IEndDragHandler,
                   public IScrollHandler {
    VANTROK_OBJECT(ScrollRect, Behaviour)
    ScrollRect() = default;

    enum class MovementType { Unrestricted = 0, Elastic = 1, Clamped = 2 };

    Ref<RectTransform> content;
    Ref<RectTransform> viewport; // null: this object's rectangle
    bool horizontal = true;
    bool vertical = true;
    MovementType movementType = MovementType::Elastic;
    float elasticity = 0.1f;
    bool inertia = true;
    float decelerationRate = 0.135f;
    float scrollSensitivity = 1;
    glm::vec2 velocity{0, 0};
    CallbackList<glm::vec2> onValueChanged;

    glm::vec2 normalizedPosition();
    void SetNormalizedPosition(glm::vec2 value);
    float horizontalNormalizedPosition();
    void SetHorizontalNormalizedPosition(float value) { SetNormalizedPositionAxis(value, 0); }
    float verticalNormalizedPosition();
    void SetVerticalNormalizedPosition(float value) { SetNormalizedPositionAxis(value, 1); }
    void StopMovement() { velocity = {0, 0}; }
    bool dragging() const { return m_dragging; }

    void OnInitializePotentialDrag(PointerEventData& eventData) override;
    void OnBeginDrag(PointerEventData& eventData) override;
    void OnDrag(PointerEventData& eventData) override;
    void OnEndDrag(PointerEventData& eventData) override;
    void OnScroll(PointerEventData& eventData) override;

    void OnEnable() override;
    void OnDisable() override;
    void LateUpdate() override;

    // How far content pulled past an edge by overStretching follows the pull, in a view that
    // size long: less and less the further it goes.
    static float RubberDelta(float overStretching, float viewSize);

private:
    RectTransform* ViewRect() const;
    void UpdateBounds();
    glm::vec2 CalculateOffset(glm::vec2 delta) const;
    void SetContentAnchoredPosition(glm::vec2 position);
    void SetNormalizedPositionAxis(float value, int axis);
    void UpdatePrevData();

    Rect m_viewBounds, m_contentBounds; // in the viewport's local space
    Rect m_prevViewBounds, m_prevContentBounds;
    glm::vec2 m_prevPosition{0, 0};
    glm::vec2 m_pointerStartLocal{0, 0};
    glm::vec2 m_contentStartPosition{0, 0};
    bool m_dragging = false;
    bool m_hasPrev = false;
};

} // namespace engine
