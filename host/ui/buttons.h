#pragma once
// Buttons the game's UI puts on scene objects beside, or instead of, the engine's Button:
//
//   ButtonEvent     a press event and a leave-after-press event
//   ButtonEx        a Button that repeats onPress every hold time while held, reports the
//                   release, and reports clicks while not interactable
//   ButtonScale     shrinks its object to 0.95 while pressed and back on release, and clicks by
//                   hand a tap that the shrunken button no longer covered
//   BtnClickEffect  a press scale and an elastic pop back to 1
//   Cstolua.SwitchButton  shows one of two pairs of objects
//
// Their events are argument-less callback lists that scripts add functions to. Every handler
// takes the UI's pointer notification, as the UI system delivers it or as a script calls it.

#include <string>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/core/component.h"
#include "engine/ui/event_handlers.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"
#include "script/lua_ref.h"
#include "tween/tween.h"

namespace host {

// The argument-less event of these buttons.
using ButtonUnityEvent = engine::CallbackList<>;

class ButtonEvent : public engine::Behaviour,
                    public engine::IPointerClickHandler,
                    public engine::IPointerDownHandler,
                    public engine::IPointerEnterHandler,
                    public engine::IPointerExitHandler {
    VANTROK_OBJECT(ButtonEvent, engine::Behaviour)
    ButtonEvent() = default;

    using ButtonPressedEvent = ButtonUnityEvent;
    using ButtonExitedEvent = ButtonUnityEvent;

    bool isPressed = false;
    ButtonPressedEvent m_OnPress;
    ButtonExitedEvent m_OnExit;

    void OnPointerClick(engine::PointerEventData& eventData) override;
    void OnPointerDown(engine::PointerEventData& eventData) override;
    void OnPointerEnter(engine::PointerEventData& eventData) override;
    void OnPointerExit(engine::PointerEventData& eventData) override;
};

class ButtonEx : public engine::Button {
    VANTROK_OBJECT(ButtonEx, engine::Button)
    ButtonEx() = default;

    ButtonUnityEvent onPress;
    ButtonUnityEvent onPressUp;
    ButtonClickedEvent onDisableClick;
    bool isPress = false;
    float pressTime = 0;
    float m_holdTime = 0.1f;
    static constexpr float kHoldSlack = 1e-5f;

    void OnPointerDown(engine::PointerEventData& eventData) override;
    void OnPointerUp(engine::PointerEventData& eventData) override;
    void OnPointerClick(engine::PointerEventData& eventData) override;
    void SetHoldTime(float holdTime) { m_holdTime = holdTime; }
    // The release without the button's own handling: scripts end a hold with it.
    void SetPressUp();

    // The hold: after every component's Update, so a frame's handlers have seen the press.
    void LateUpdate() override;
};

// A script callback that takes one scene object; stored for scripts, never called here.
using VoidDelegate = script::LuaFunction;

class ButtonScale : public engine::Behaviour,
                    public engine::IPointerDownHandler,
                    public engine::IPointerUpHandler,
                    public engine::IPointerClickHandler {
    VANTROK_OBJECT(ButtonScale, engine::Behaviour)
    ButtonScale() = default;

    static constexpr float kPressScale = 0.95f;
    static constexpr float kDuration = 0.05f;

    glm::vec3 baseScale{1, 1, 1};
    engine::Ref<engine::Button> button;
    engine::Ref<engine::RectTransform> rectTrans;
    glm::vec2 pos{0, 0};
    VoidDelegate onPointerDown, onPointerUp, onPointerClick;
    tween::TweenRef tweenDown, tweenUp;
    bool checkDown = false;
    bool checkUp = false;

    void Awake() override;
    void OnDestroy() override;
    void OnPointerDown(engine::PointerEventData& eventData) override;
    void OnPointerUp(engine::PointerEventData& eventData) override;
    void OnPointerClick(engine::PointerEventData& eventData) override;
    void test() {}

private:
    bool Inside(const engine::PointerEventData& eventData) const;
    bool HasInteractableButton() const;
};

class BtnClickEffect : public engine::Behaviour,
                       public engine::IPointerDownHandler,
                       public engine::IPointerUpHandler {
    VANTROK_OBJECT(BtnClickEffect, engine::Behaviour)
    BtnClickEffect() = default;

    float scaleValue = 0.8f;
    float scaleTime = 0;
    float popTime = 0.3f;

    void OnPointerDown(engine::PointerEventData& eventData) override;
    void OnPointerUp(engine::PointerEventData& eventData) override;
};

class SwitchButton : public engine::Behaviour {
    VANTROK_OBJECT(SwitchButton, engine::Behaviour)
    SwitchButton() = default;

    engine::Ref<engine::GameObject> on, off, text_on, text_off;
    bool bIsOn = false;

    void Start() override;
    // Bound to a button's click in scene files.
    void onClickOver() { setIsOn(!bIsOn); }
    void setIsOn(bool bValue);
    bool isOn() const { return bIsOn; }
};

} // namespace host
