#pragma once
// The main city's one-finger scrolling: drags up and down step the city camera, one short tween
// per move event, with no glide after the lift.
//
// MainCityCameraController slides the camera along a sloped line (height 1.315863 ... 27, depth
// height / 1.7692); MainCityTouch2 slides it vertically (height 0 ... 9, depth kept) and tells
// scripts whether the touch has become a drag (isPassed). Both skip touches that began on the UI
// (UITouchDetect) and read only the first touch:
//
//   first move    anchor: kill the camera's tweens, prevPos = y, prevCameraPosition = camera
//   later moves   d = y - prevPos beyond +-0.2 px steps the camera with the offset of the
//                 previous move (one event behind the finger), then
//                 posAdjust = (prevPos - y) / (0.04 * screen height): 4 % of the screen is one
//                 unit, dragging down raises the camera
//   step          ty = prevCameraPosition.y + posAdjust, clamped only on the side the step goes
//                 (re-anchoring there, so a reversal leaves the bound at once); kill the camera's
//                 tweens; a local move over 0.2 s with the manager's default ease (OutQuad)
//   lift          DragEvent lowered, anchors cleared, prevCameraPosition = camera
//
// A cancelled touch, a lost focus and a controller disabled or destroyed mid-drag end the drag as
// a lift does. Without mainCamera the controller does nothing and logs one error.
//
// MainCityTouch scrubs the animation of its own object with the drag instead: 40 % of the screen
// height runs the whole animation, played forwards or backwards (the state machine's "Reverse")
// until its normalized time passes the target.

#include <glm/vec3.hpp>

#include "engine/animation/animator.h"
#include "engine/core/component.h"
#include "engine/render/camera.h"
#include "host/ui/drag_event.h"

namespace host {

class CityCameraDrag : public engine::Behaviour {
    VANTROK_OBJECT(CityCameraDrag, engine::Behaviour)
    bool forward = true; // kept for scripts; the controller never reads it
    engine::Ref<engine::Camera> mainCamera;

    // One camera step towards the lower bound (backward) or the upper one: what a move event
    // past the threshold does.
    void StepCamera(bool backward);

    void Update() override;
    void OnDisable() override;
    void OnApplicationFocus(bool focused) override;

    // The drag's state, for tests.
    float dragStart() const { return prevPos; }
    float heightOffset() const { return posAdjust; }

    struct Limits {
        float lower;
        float upper;
        float depthRatio; // 0: the depth stays; else depth = height / depthRatio
    };

protected:
    explicit CityCameraDrag(Limits limits) : m_limits(limits) {}
    virtual void Passed() {}
    virtual void Released() {}

private:
    void Move(float y);
    // ownFlagOnly: a controller that goes away lowers DragEvent only when it raised it.
    void Release(bool ownFlagOnly = false);
    // The camera's transform; nullptr (logged once) without a camera.
    engine::Transform* Camera();

    Limits m_limits;
    float prevPos = -1;
    float posAdjust = 0;
    glm::vec3 prevCameraPosition{0};
    float inputYPosition = 0;
    DragRaise m_drag;
    bool m_missingLogged = false;
};

class MainCityCameraController : public CityCameraDrag {
    VANTROK_OBJECT(MainCityCameraController, CityCameraDrag)
    MainCityCameraController() : CityCameraDrag({1.315863f, 27.0f, 1.7692f}) {}
};

class MainCityTouch2 : public CityCameraDrag {
    VANTROK_OBJECT(MainCityTouch2, CityCameraDrag)
    MainCityTouch2() : CityCameraDrag({0.0f, 9.0f, 0.0f}) {}

    bool isPassed = false; // the current touch has moved past the threshold

protected:
    void Passed() override { isPassed = true; }
    void Released() override { isPassed = false; }
};

class MainCityTouch : public engine::Behaviour {
    VANTROK_OBJECT(MainCityTouch, engine::Behaviour)
    MainCityTouch() = default;

    bool forward = true; // never read

    // The target normalized time (0 ... 1) and the previous move's y (0: none), for tests.
    float target() const { return posAdjust; }
    float previousY() const { return prevPos; }

    void Awake() override;
    void OnEnable() override;
    void Update() override;
    void OnDisable() override;
    void OnApplicationFocus(bool focused) override;

private:
    void Move(float y);
    void Release(bool ownFlagOnly = false);

    engine::Ref<engine::Animator> m_animator;
    float prevPos = 0;
    float posAdjust = 0;
    DragRaise m_drag;
};

} // namespace host
