/*
 * Scrolls by moving the content's anchored position inside the view. Drag and wheel events set
 * that position directly, while LateUpdate springs it back, lets it glide, measures the drag's
 * speed and reports changes. The limits are worked out from m_viewBounds and m_contentBounds, both
 * in the view's local space. These are cached, so UpdateBounds has to run before CalculateOffset
 * whenever the content or view may have moved.
 */
#include "engine/ui/scroll_rect.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"

namespace engine {

VANTROK_REGISTER_TYPE(ScrollRect) {
    type.Field("content", &ScrollRect::content)
        .Field("viewport", &ScrollRect::viewport)
        .Field("horizontal", &ScrollRect::horizontal)
        .Field("vertical", &ScrollRect::vertical)
        .Field("movementType", &ScrollRect::movementType)
        .Field("elasticity", &ScrollRect::elasticity)
        .Field("inertia", &ScrollRect::inertia)
        .Field("decelerationRate", &ScrollRect::decelerationRate)
        .Field("scrollSensitivity", &ScrollRect::scrollSensitivity);
}

namespace {
// Critically damped spring towards target (the usual smooth-damp).
float SmoothDamp(float current, float target, float& speed, float smoothTime, float dt) {
    smoothTime = std::max(0.0001f, smoothTime);
    float omega = 2.0f / smoothTime;
    float x = omega * dt;
    // Approximates e to the power -x without calling exp: x = 1 gives 1 / 2.715, about 0.368.
    float exp = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    float change = current - target;
    float temp = (speed + omega * change) * dt;
    speed = (speed - omega * temp) * exp;
    float result = target + (change + temp) * exp;
    // True when the step reached or passed the target. Landing exactly on it with zero speed
    // prevents swinging around it.
    if ((target - current > 0) == (result > target)) {
        result = target;
        speed = dt > 0 ? (result - target) / dt : 0;
    }
    return result;
}
} // namespace

RectTransform* ScrollRect::ViewRect() const {
    if (RectTransform* v = viewport.Get())
        return v;
    return Cast<RectTransform>(transform());
}

// Turns an overshoot into the smaller distance shown, which approaches viewSize but does not reach
// it: 100 past the edge of a view of 100 gives about 35. The sign follows the overshoot.
float ScrollRect::RubberDelta(float overStretching, float viewSize) {
    if (viewSize == 0)
        return 0;
    return (1 - 1 / (std::abs(overStretching) * 0.55f / viewSize + 1)) * viewSize *
           (overStretching < 0 ? -1.0f : 1.0f);
}

void ScrollRect::UpdateBounds() {
    RectTransform* view = ViewRect();
    RectTransform* c = content.Get();
    if (view == nullptr) {
        m_viewBounds = m_contentBounds = {};
        return;
    }
    m_viewBounds = view->rect();
    if (c == nullptr) {
        m_contentBounds = {};
        return;
    }
    // Going through world space takes the content's own scale and rotation into account; the
    // bounds are the box around its four corners.
    glm::mat4 toView = view->worldToLocalMatrix();
    glm::vec2 lo(std::numeric_limits<float>::max()), hi(std::numeric_limits<float>::lowest());
    for (const glm::vec3& corner : c->GetWorldCorners()) {
        glm::vec2 p(toView * glm::vec4(corner, 1));
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    // Content smaller than the view counts as the view's size, grown about its pivot.
    glm::vec2 size = hi - lo, viewSize = m_viewBounds.size();
    glm::vec2 pivot = c->pivot();
    for (int axis = 0; axis < 2; ++axis) {
        // With a view of 100, content of 60 and pivot 1, the excess of 40 all goes to the low
        // side. The content then rests against the high edge instead of counting as out of bounds.
        float excess = viewSize[axis] - size[axis];
        if (excess > 0) {
            lo[axis] -= excess * pivot[axis];
            hi[axis] += excess * (1 - pivot[axis]);
        }
    }
    m_contentBounds = Rect::MinMax(lo.x, lo.y, hi.x, hi.y);
}

// Returns the correction that closes a gap at the view's edge after the content moves by delta.
// With the view at 0..100 and content at 0..300, a delta of 20 gives -20, and a delta of -250
// leaves the content ending at 50 and gives 50.
glm::vec2 ScrollRect::CalculateOffset(glm::vec2 delta) const {
    glm::vec2 offset(0, 0);
    if (movementType == MovementType::Unrestricted)
        return offset;
    glm::vec2 lo = m_contentBounds.min() + delta, hi = m_contentBounds.max() + delta;
    const bool enabled[2] = {horizontal, vertical};
    for (int axis = 0; axis < 2; ++axis) {
        if (!enabled[axis])
            continue;
        if (lo[axis] > m_viewBounds.min()[axis])
            offset[axis] = m_viewBounds.min()[axis] - lo[axis];
        else if (hi[axis] < m_viewBounds.max()[axis])
            offset[axis] = m_viewBounds.max()[axis] - hi[axis];
    }
    return offset;
}

void ScrollRect::SetContentAnchoredPosition(glm::vec2 position) {
    RectTransform* c = content.Get();
    if (c == nullptr)
        return;
    glm::vec2 current = c->anchoredPosition();
    if (!horizontal)
        position.x = current.x;
    if (!vertical)
        position.y = current.y;
    if (position != current) {
        c->SetAnchoredPosition(position);
        // The cached content bounds are stale after the move, and LateUpdate compares them with
        // the previous ones.
        UpdateBounds();
    }
}

void ScrollRect::OnInitializePotentialDrag(PointerEventData& eventData) {
    if (eventData.button == PointerButton::Left)
        velocity = {0, 0};
}

void ScrollRect::OnBeginDrag(PointerEventData& eventData) {
    RectTransform* view = ViewRect();
    if (eventData.button != PointerButton::Left || !IsActiveAndEnabled() || !view || !content)
        return;
    UpdateBounds();
    Camera* camera = UiSystem::CameraOf(eventData.pressEventCamera());
    // Starts from the position at begin-drag, not at the press, so the content does not jump by
    // the distance covered before the drag began.
    auto local = ScreenPointToLocalPointInRectangle(*view, eventData.position, camera);
    m_pointerStartLocal = local.value_or(glm::vec2(0));
    m_contentStartPosition = content->anchoredPosition();
    m_dragging = true;
}

void ScrollRect::OnDrag(PointerEventData& eventData) {
    RectTransform* view = ViewRect();
    if (!m_dragging || eventData.button != PointerButton::Left || !IsActiveAndEnabled() || !view ||
        !content)
        return;
    Camera* camera = UiSystem::CameraOf(eventData.pressEventCamera());
    auto local = ScreenPointToLocalPointInRectangle(*view, eventData.position, camera);
    if (!local)
        return;
    UpdateBounds();
    // Worked out from the drag's start rather than added up per event, so the content returns with
    // the pointer after an overshoot. The offset first puts it on the edge, then the elastic part
    // gives some back: pulled 20 past the edge of a view of 100, it shows about 9.9.
    glm::vec2 position = m_contentStartPosition + (*local - m_pointerStartLocal);
    glm::vec2 offset = CalculateOffset(position - content->anchoredPosition());
    position += offset;
    if (movementType == MovementType::Elastic) {
        if (offset.x != 0)
            position.x -= RubberDelta(offset.x, m_viewBounds.width);
        if (offset.y != 0)
            position.y -= RubberDelta(offset.y, m_viewBounds.height);
    }
    SetContentAnchoredPosition(position);
}

void ScrollRect::OnEndDrag(PointerEventData& eventData) {
    if (eventData.button == PointerButton::Left)
        m_dragging = false;
}

void ScrollRect::OnScroll(PointerEventData& eventData) {
    if (!IsActiveAndEnabled() || !content)
        return;
    UpdateBounds();
    // Wheel steps up move the content down, as on desktops; one step is scrollSensitivity.
    glm::vec2 delta = eventData.scrollDelta;
    delta.y *= -1;
    if (vertical && !horizontal) {
        // With one axis enabled, the stronger wheel direction drives it, so a sideways wheel also
        // scrolls a vertical list.
        if (std::abs(delta.x) > std::abs(delta.y))
            delta.y = delta.x;
        delta.x = 0;
    }
    if (horizontal && !vertical) {
        if (std::abs(delta.y) > std::abs(delta.x))
            delta.x = delta.y;
        delta.y = 0;
    }
    glm::vec2 position = content->anchoredPosition() + delta * scrollSensitivity;
    // Elastic content may go past the edge here; LateUpdate springs it back.
    if (movementType == MovementType::Clamped)
        position += CalculateOffset(position - content->anchoredPosition());
    SetContentAnchoredPosition(position);
}

void ScrollRect::OnEnable() {
    // Makes the next LateUpdate record the state without reporting a change.
    m_hasPrev = false;
    UpdateBounds();
}

void ScrollRect::OnDisable() {
    m_dragging = false;
    velocity = {0, 0};
}

void ScrollRect::LateUpdate() {
    RectTransform* c = content.Get();
    if (c == nullptr)
        return;
    UpdateBounds();
    const float dt = float(Time::unscaledDeltaTime());
    glm::vec2 offset = CalculateOffset({0, 0});
    if (!m_dragging && (offset != glm::vec2(0) || velocity != glm::vec2(0)) && dt > 0) {
        glm::vec2 position = c->anchoredPosition();
        for (int axis = 0; axis < 2; ++axis) {
            if (movementType == MovementType::Elastic && offset[axis] != 0) {
                float speed = velocity[axis];
                position[axis] =
                    SmoothDamp(c->anchoredPosition()[axis],
                               c->anchoredPosition()[axis] + offset[axis], speed, elasticity, dt);
                if (std::abs(speed) < 1)
                    speed = 0;
                velocity[axis] = speed;
            } else if (inertia) {
                // Raising the rate to dt makes the slowdown independent of frame rate: at a rate
                // of 0.25, two steps of half a second halve the speed twice, the same as one step
                // of a second.
                velocity[axis] *= std::pow(decelerationRate, dt);
                if (std::abs(velocity[axis]) < 1)
                    velocity[axis] = 0;
                position[axis] += velocity[axis] * dt;
            } else {
                velocity[axis] = 0;
            }
        }
        if (movementType == MovementType::Clamped)
            position += CalculateOffset(position - c->anchoredPosition());
        SetContentAnchoredPosition(position);
    }
    if (m_dragging && inertia && dt > 0) {
        // Needs m_prevPosition from the last frame, so it comes before UpdatePrevData. The blend
        // smooths uneven pointer movement: a frame of 0.02 seconds takes in 20% of the new speed,
        // one of 0.1 or more takes all of it.
        glm::vec2 newVelocity = (c->anchoredPosition() - m_prevPosition) / dt;
        velocity += (newVelocity - velocity) * std::min(dt * 10, 1.0f);
    }
    if (!m_hasPrev || m_viewBounds != m_prevViewBounds || m_contentBounds != m_prevContentBounds ||
        c->anchoredPosition() != m_prevPosition) {
        bool first = !m_hasPrev;
        // Recorded before the listeners run, so if one of them scrolls the content, the next
        // LateUpdate still sees a difference and reports it.
        UpdatePrevData();
        if (!first)
            onValueChanged.Invoke(normalizedPosition());
    }
}

void ScrollRect::UpdatePrevData() {
    m_prevPosition = content ? content->anchoredPosition() : glm::vec2(0);
    m_prevViewBounds = m_viewBounds;
    m_prevContentBounds = m_contentBounds;
    m_hasPrev = true;
}

float ScrollRect::horizontalNormalizedPosition() {
    UpdateBounds();
    // The part of the content that does not fit the view. With 300 in a view of 100 it is 200, and
    // a view starting 50 into the content gives 0.25.
    float hidden = m_contentBounds.width - m_viewBounds.width;
    if (hidden <= 0)
        return m_viewBounds.xMin() > m_contentBounds.xMin() ? 1.0f : 0.0f;
    return (m_viewBounds.xMin() - m_contentBounds.xMin()) / hidden;
}

float ScrollRect::verticalNormalizedPosition() {
    UpdateBounds();
    float hidden = m_contentBounds.height - m_viewBounds.height;
    if (hidden <= 0)
        return m_viewBounds.yMin() > m_contentBounds.yMin() ? 1.0f : 0.0f;
    return (m_viewBounds.yMin() - m_contentBounds.yMin()) / hidden;
}

glm::vec2 ScrollRect::normalizedPosition() {
    return {horizontalNormalizedPosition(), verticalNormalizedPosition()};
}

void ScrollRect::SetNormalizedPosition(glm::vec2 value) {
    SetNormalizedPositionAxis(value.x, 0);
    SetNormalizedPositionAxis(value.y, 1);
}

void ScrollRect::SetNormalizedPositionAxis(float value, int axis) {
    RectTransform* c = content.Get();
    if (c == nullptr)
        return;
    UpdateBounds();
    float hidden = m_contentBounds.size()[axis] - m_viewBounds.size()[axis];
    float contentMin = m_viewBounds.min()[axis] - value * hidden;
    glm::vec2 position = c->anchoredPosition();
    float next = position[axis] + contentMin - m_contentBounds.min()[axis];
    if (std::abs(position[axis] - next) > 0.01f) {
        position[axis] = next;
        c->SetAnchoredPosition(position);
        // Stops a glide on this axis from carrying the content away from the requested position.
        velocity[axis] = 0;
        UpdateBounds();
    }
}

} // namespace engine
