/*
 * Turns pointer notifications into button events, hold repeats, scale tweens and object switching.
 * The press handlers store state that later calls consume: a pressed flag for leaving, an
 * accumulated time for the per-frame hold check, and a start position and hit result for the
 * release. Listeners may destroy the component that invokes them, so handlers that go on after a
 * callback first check that it is still alive.
 */
#include "host/ui/buttons.h"

#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/log.h"
#include "engine/ui/ui_system.h"
#include "tween/ease.h"
#include "tween/shortcuts.h"
#include "tween/tween_manager.h"

namespace host {

VANTROK_REGISTER_TYPE(ButtonEvent) {}

VANTROK_REGISTER_TYPE(ButtonEx) {
    type.Field("m_holdTime", &ButtonEx::m_holdTime);
}

VANTROK_REGISTER_TYPE(ButtonScale) {}

VANTROK_REGISTER_TYPE(BtnClickEffect) {
    type.Field("scaleValue", &BtnClickEffect::scaleValue)
        .Field("scaleTime", &BtnClickEffect::scaleTime)
        .Field("popTime", &BtnClickEffect::popTime);
}

VANTROK_REGISTER_TYPE(SwitchButton) {
    type.Field("on", &SwitchButton::on)
        .Field("off", &SwitchButton::off)
        .Field("text_on", &SwitchButton::text_on)
        .Field("text_off", &SwitchButton::text_off)
        .Field("bIsOn", &SwitchButton::bIsOn);
    // The UI method receives a plain Object; the cast relies on it being registered for this type
    // alone.
    engine::RegisterUiMethod(type.Info(), "onClickOver", [](engine::Object& target) {
        static_cast<SwitchButton&>(target).onClickOver();
    });
}

// ----- ButtonEvent -----

void ButtonEvent::OnPointerClick(engine::PointerEventData&) {}
void ButtonEvent::OnPointerEnter(engine::PointerEventData&) {}

void ButtonEvent::OnPointerDown(engine::PointerEventData&) {
    engine::Ref<ButtonEvent> alive(this); // a listener may destroy the button
    m_OnPress.Invoke();
    // The flag is set after the listeners have run, so they still see its old value, and it is
    // skipped if the button is gone.
    if (alive) {
        isPressed = true;
    }
}

void ButtonEvent::OnPointerExit(engine::PointerEventData&) {
    if (!isPressed) {
        return;
    }
    // Cleared before the listeners run, so a second exit without a new press reports nothing and
    // no member is touched after the callbacks.
    isPressed = false;
    m_OnExit.Invoke();
}

// ----- ButtonEx -----

void ButtonEx::OnPointerDown(engine::PointerEventData& eventData) {
    Button::OnPointerDown(eventData);
    isPress = true;
}

void ButtonEx::OnPointerUp(engine::PointerEventData& eventData) {
    Button::OnPointerUp(eventData);
    SetPressUp();
}

// Ends the hold and drops the time gathered so far, so the next press starts from zero. The state
// is reset even when the button is not interactable; just the event is withheld.
void ButtonEx::SetPressUp() {
    isPress = false;
    pressTime = 0;
    if (interactable()) {
        onPressUp.Invoke();
    }
}

void ButtonEx::OnPointerClick(engine::PointerEventData& eventData) {
    if (interactable()) {
        Button::OnPointerClick(eventData);
    } else {
        onDisableClick.Invoke();
    }
}

void ButtonEx::LateUpdate() {
    // A hold time of zero or less fails the comparison at once, so such a button does not repeat.
    if (!isPress || !(pressTime < m_holdTime)) {
        return;
    }
    pressTime += float(engine::Time::deltaTime());
    // Frame times summed in float fall a hair short of a hold time they reach exactly (five
    // frames of 0.02 s make 0.0999999): those count as reached.
    if (pressTime + kHoldSlack >= m_holdTime) {
        pressTime = 0; // the excess is dropped: the next repeat is a whole hold time away
        if (interactable()) {
            onPress.Invoke();
        }
    }
}

// ----- ButtonScale -----

void ButtonScale::Awake() {
    // The size at wake-up is the reference for both tweens. Reading it at press time instead could
    // take a half-finished tween's scale as the normal size.
    baseScale = transform()->localScale();
    rectTrans = engine::Ref<engine::RectTransform>(GetComponent<engine::RectTransform>());
    button = engine::Ref<engine::Button>(GetComponent<engine::Button>());
}

void ButtonScale::OnDestroy() {
    // The press stops where it is; the release lands, so the object keeps its size.
    if (tween::Tween* down = tweenDown.Get()) {
        down->Kill(false);
    }
    if (tween::Tween* up = tweenUp.Get()) {
        up->Kill(true);
    }
}

bool ButtonScale::Inside(const engine::PointerEventData& eventData) const {
    const engine::RectTransform* rect = rectTrans.Get();
    if (rect == nullptr) {
        return false;
    }
    // A camera id of 0 means the press has no camera, and the rectangle is then tested with a null
    // one.
    const engine::Camera* camera = eventData.pressEventCamera() != 0
                                       ? engine::UiSystem::CameraOf(eventData.pressEventCamera())
                                       : nullptr;
    return rect->ContainsScreenPoint(eventData.position, camera);
}

bool ButtonScale::HasInteractableButton() const {
    const engine::Button* b = button.Get();
    return b != nullptr && b->interactable();
}

void ButtonScale::OnPointerDown(engine::PointerEventData& eventData) {
    // Tested before the shrink starts, so it refers to the rectangle as it was when pressed.
    checkDown = Inside(eventData);
    if (!HasInteractableButton()) {
        return;
    }
    pos = eventData.position;
    // The target is derived from the stored scale, so repeated presses do not compound: a base of
    // 2 always shrinks to 1.9.
    tweenDown = tween::shortcuts::Scale(tween::TweenManager::Default(), *transform(),
                                        baseScale * kPressScale, kDuration);
}

void ButtonScale::OnPointerUp(engine::PointerEventData& eventData) {
    checkUp = Inside(eventData);
    // The click below may destroy this component, so the reference is tested before the release
    // tween touches any member.
    engine::Ref<ButtonScale> alive(this);
    if (!checkUp && checkDown) {
        const glm::vec2 d = eventData.position - pos;
        // The squared distance limit of 1e-10 means a movement under 0.00001 on screen, in effect
        // none at all. A tap near the edge can start inside the full rectangle and end outside the
        // one shrunk to 0.95.
        engine::Button* b = button.Get();
        // The rescue: a tap that stayed put but that the shrunken rectangle lost.
        if (d.x * d.x + d.y * d.y < 1e-10f && b != nullptr && b->interactable()) {
            b->onClick.Invoke();
        }
    }
    if (alive && HasInteractableButton()) {
        tweenUp = tween::shortcuts::Scale(tween::TweenManager::Default(), *transform(), baseScale,
                                          kDuration);
    }
}

void ButtonScale::OnPointerClick(engine::PointerEventData&) {}

// ----- BtnClickEffect -----

void BtnClickEffect::OnPointerDown(engine::PointerEventData&) {
    // One press tween, elastic out like the pop.
    tween::shortcuts::Scale(tween::TweenManager::Default(), *transform(), glm::vec3(scaleValue),
                            scaleTime)
        ->SetEase(tween::Ease::OutElastic);
}

void BtnClickEffect::OnPointerUp(engine::PointerEventData&) {
    // The press tween is stopped where it is, without jumping to its end, before the pop starts.
    // Otherwise both would write the same scale at once.
    tween::TweenManager::Default().KillTarget(transform()->Handle(), false);
    tween::shortcuts::Scale(tween::TweenManager::Default(), *transform(), glm::vec3(1), popTime)
        ->SetEase(tween::Ease::OutElastic);
}

// ----- SwitchButton -----

void SwitchButton::Start() {
    engine::Log::Info("switch start");
}

// Applies the state even if it is unchanged, so calling it with the current value brings the
// objects in line with the flag. Unassigned or destroyed objects are skipped.
void SwitchButton::setIsOn(bool bValue) {
    bIsOn = bValue;
    for (engine::GameObject* shown : {on.Get(), text_on.Get()}) {
        if (shown != nullptr) {
            shown->SetActive(bValue);
        }
    }
    for (engine::GameObject* hidden : {off.Get(), text_off.Get()}) {
        if (hidden != nullptr) {
            hidden->SetActive(!bValue);
        }
    }
}

} // namespace host
