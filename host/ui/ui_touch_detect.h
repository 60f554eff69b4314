#pragma once
// Cstolua.UITouchDetect: tells the camera controllers whether the current press began on the UI.
// Created, it switches multi-touch off for the whole application. Every frame with a new press
// (the primary mouse button went down, which a first finger reports too, or the first touch
// began) it takes whether that press's pointer is over a UI element: the first touch's finger,
// or the mouse when there is no touch at all. In other frames the answer stays, so it describes
// the latest press until the next one.

#include "engine/core/component.h"

namespace host {

class UITouchDetect : public engine::Behaviour {
    VANTROK_OBJECT(UITouchDetect, engine::Behaviour)
    UITouchDetect() = default;

    static bool s_bIsTouchOnUI;
    static bool isTouchOnUI() { return s_bIsTouchOnUI; }

    void Awake() override;
    void Update() override;
};

} // namespace host
