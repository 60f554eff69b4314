/*
 * Maps a pointer position to a value in a range and shows that value through anchors. A press or
 * drag goes through UpdateDrag and SetNormalizedValue to Set, which limits and stores the value,
 * moves the fill and handle, and then tells the listeners.
 */
#include "engine/ui/slider.h"

#include <algorithm>
#include <cmath>

#include "engine/core/game_object.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"

namespace engine {

VANTROK_REGISTER_TYPE(Slider) {
    type.Field("fillRect", &Slider::fillRect)
        .Field("handleRect", &Slider::handleRect)
        .Field("direction", &Slider::direction)
        .Field("minValue", &Slider::minValue)
        .Field("maxValue", &Slider::maxValue)
        .Field("wholeNumbers", &Slider::wholeNumbers)
        .Property("value", &Slider::value, &Slider::SetValueWithoutNotify);
}

float Slider::value() const {
    return wholeNumbers ? std::round(m_value) : m_value;
}

float Slider::normalizedValue() const {
    // An empty range would divide by zero. A backward one works: from 10 to 0, the value 7 gives
    // 0.3.
    if (maxValue == minValue)
        return 0;
    return std::clamp((value() - minValue) / (maxValue - minValue), 0.0f, 1.0f);
}

void Slider::SetNormalizedValue(float value) {
    SetValue(minValue + (maxValue - minValue) * std::clamp(value, 0.0f, 1.0f));
}

void Slider::Set(float v, bool notify) {
    // std::clamp needs its bounds in order, and minValue may be the larger.
    float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
    v = std::clamp(v, lo, hi);
    if (wholeNumbers)
        v = std::round(v);
    // An unchanged value raises no event, but the range may have changed, so the anchors are still
    // refreshed.
    if (v == m_value) {
        UpdateVisuals();
        return;
    }
    m_value = v;
    UpdateVisuals();
    if (notify)
        onValueChanged.Invoke(v);
}

// At 0.3 the fill spans 0 to 0.3 and the handle sits at 0.3; reversed, the fill spans 0.7 to 1 and
// the handle sits at 0.7.
void Slider::UpdateVisuals() {
    const int axis = Axis();
    const float n = normalizedValue();
    if (RectTransform* fill = fillRect.Get()) {
        glm::vec2 anchorMin(0, 0), anchorMax(1, 1);
        if (Reversed())
            anchorMin[axis] = 1 - n;
        else
            anchorMax[axis] = n;
        fill->SetAnchorMin(anchorMin);
        fill->SetAnchorMax(anchorMax);
    }
    if (RectTransform* handle = handleRect.Get()) {
        glm::vec2 anchorMin(0, 0), anchorMax(1, 1);
        anchorMin[axis] = anchorMax[axis] = Reversed() ? 1 - n : n;
        handle->SetAnchorMin(anchorMin);
        handle->SetAnchorMax(anchorMax);
    }
}

void Slider::OnEnable() {
    Selectable::OnEnable();
    UpdateVisuals();
}

void Slider::UpdateDrag(const PointerEventData& eventData) {
    // The area the fill (or handle) moves in: its parent's rectangle.
    RectTransform* moved = fillRect ? fillRect.Get() : handleRect.Get();
    auto* area = moved ? Cast<RectTransform>(moved->parent()) : nullptr;
    if (area == nullptr)
        return;
    Camera* camera = UiSystem::CameraOf(eventData.pressEventCamera());
    auto local = ScreenPointToLocalPointInRectangle(*area, eventData.position, camera);
    if (!local)
        return;
    Rect r = area->rect();
    const int axis = Axis();
    float size = axis == 0 ? r.width : r.height;
    if (size == 0)
        return;
    // Measured from the rectangle's lower edge, as local zero can lie elsewhere: with min -100 and
    // size 200, local 50 gives 0.75, or 0.25 reversed.
    float n = ((*local)[axis] - r.min()[axis]) / size;
    SetNormalizedValue(Reversed() ? 1 - n : n);
}

void Slider::OnPointerDown(PointerEventData& eventData) {
    // Returns before the base class runs, so a forbidden slider records no press.
    if (!IsActiveAndEnabled() || !IsInteractable() || eventData.button != PointerButton::Left)
        return;
    Selectable::OnPointerDown(eventData);
    UpdateDrag(eventData);
}

void Slider::OnDrag(PointerEventData& eventData) {
    if (!IsActiveAndEnabled() || !IsInteractable() || eventData.button != PointerButton::Left)
        return;
    UpdateDrag(eventData);
}

void Slider::OnInitializePotentialDrag(PointerEventData& eventData) {
    eventData.useDragThreshold = false;
}

} // namespace engine
