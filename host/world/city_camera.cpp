/*
 * Turns the first touch of a frame into a drag that either steps a camera with short tweens or
 * plays an object's animation towards a target. Update sorts the touch by phase: the first move
 * only records an anchor, later ones act, and Release ends the drag. The anchor doubles as the
 * sign that a drag runs: -1 means none for the camera controllers, 0 for the animation one.
 * Release has to clear it, or the next touch would measure from the old finger position.
 */
#include "host/world/city_camera.h"

#include <algorithm>

#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/log.h"
#include "host/ui/ui_touch_detect.h"
#include "host/world/first_touch.h"
#include "tween/shortcuts.h"

namespace host {

// No factory: the constructor is protected and needs limits, so only the derived controllers can
// be created.
VANTROK_REGISTER_TYPE(CityCameraDrag) {
    type.NoFactory()
        .Field("forward", &CityCameraDrag::forward)
        .Field("mainCamera", &CityCameraDrag::mainCamera);
}
VANTROK_REGISTER_TYPE(MainCityCameraController) {}
VANTROK_REGISTER_TYPE(MainCityTouch2) {
    type.Field("isPassed", &MainCityTouch2::isPassed);
}
VANTROK_REGISTER_TYPE(MainCityTouch) {
    type.Field("forward", &MainCityTouch::forward);
}

namespace {

constexpr float kThreshold = 0.2f; // pixels
constexpr float kStepSeconds = 0.2f;

} // namespace

// ----- the camera controllers -----

engine::Transform* CityCameraDrag::Camera() {
    engine::Camera* camera = mainCamera.Get();
    if (camera == nullptr) {
        if (!m_missingLogged) {
            m_missingLogged = true;
            engine::Log::Error("Failed to move the city camera from '{}': mainCamera is not set.",
                               gameObject()->Path());
        }
        return nullptr;
    }
    // Rearms the message, so that a camera that goes missing again is logged again.
    m_missingLogged = false;
    return camera->transform();
}

void CityCameraDrag::Update() {
    const engine::Touch* touch = FirstTouch();
    if (touch == nullptr || UITouchDetect::isTouchOnUI()) {
        return;
    }
    if (Camera() == nullptr) {
        return;
    }
    switch (touch->phase) {
    case engine::TouchPhase::Moved:
        Move(touch->position.y);
        break;
    case engine::TouchPhase::Ended:
        Release();
        break;
    case engine::TouchPhase::Canceled:
        if (prevPos != -1 || m_drag.raised()) {
            Release();
        }
        break;
    default:
        break;
    }
}

void CityCameraDrag::Move(float y) {
    // Stored before StepCamera runs, which re-anchors the finger here when it meets a bound.
    inputYPosition = y;
    if (prevPos != -1) {
        float d = y - prevPos;
        if (d > kThreshold) {
            Passed();
            StepCamera(true);
        } else if (d < -kThreshold) {
            Passed();
            StepCamera(false);
        }
        // Computed after the step, for the next event. On a screen 1000 high 40 px are one unit:
        // from an anchor at 500, a move to 460 steps by 0 and stores 1, then a move to 420 steps
        // by 1 and stores 2.
        posAdjust = (prevPos - y) / (0.04f * static_cast<float>(engine::Screen::height()));
    } else {
        engine::Transform* camera = Camera();
        // Stops a step still running from the last drag, so that the position recorded below is
        // where the camera stays.
        tween::TweenManager::Default().KillTarget(engine::HandleOfObject(camera));
        prevPos = y;
        prevCameraPosition = camera->localPosition();
    }
}

void CityCameraDrag::StepCamera(bool backward) {
    engine::Transform* camera = Camera();
    if (camera == nullptr) {
        return;
    }
    m_drag.Raise();
    float ty = prevCameraPosition.y + posAdjust;
    posAdjust = 0;
    // From a start height of 26 an offset of 3 gives 29, cut to an upper bound of 27. Finger and
    // camera are anchored anew, so the 2 units of excess need not be dragged back first.
    if ((backward && ty < m_limits.lower) || (!backward && ty > m_limits.upper)) {
        prevPos = inputYPosition;
        prevCameraPosition = camera->localPosition();
        ty = backward ? m_limits.lower : m_limits.upper;
    }
    // With the ratio 1.7692 a height of 27 gives a depth of about 15.26.
    float tz = m_limits.depthRatio != 0 ? ty / m_limits.depthRatio : prevCameraPosition.z;
    tween::TweenManager& tweens = tween::TweenManager::Default();
    tweens.KillTarget(engine::HandleOfObject(camera));
    tween::shortcuts::Move(tweens, *camera, {prevCameraPosition.x, ty, tz}, kStepSeconds, false,
                           tween::shortcuts::Space::Local);
}

void CityCameraDrag::Release(bool ownFlagOnly) {
    if (ownFlagOnly) {
        m_drag.LowerOwn();
    } else {
        m_drag.Lower();
    }
    Released();
    posAdjust = 0;
    prevPos = -1;
    if (engine::Camera* camera = mainCamera.Get()) {
        prevCameraPosition = camera->transform()->localPosition();
    }
}

void CityCameraDrag::OnDisable() {
    if (prevPos != -1 || m_drag.raised()) {
        Release(true);
    }
}

void CityCameraDrag::OnApplicationFocus(bool focused) {
    if (!focused && (prevPos != -1 || m_drag.raised())) {
        Release();
    }
}

// ----- MainCityTouch -----

void MainCityTouch::Awake() {
    m_animator = gameObject()->GetComponent<engine::Animator>();
}

void MainCityTouch::OnEnable() {
    if (engine::Animator* animator = m_animator.Get()) {
        animator->StartPlayback();
    }
}

void MainCityTouch::Update() {
    engine::Animator* animator = m_animator.Get();
    if (animator == nullptr) {
        return;
    }
    if (const engine::Touch* touch = FirstTouch()) {
        if (touch->phase == engine::TouchPhase::Moved) {
            Move(touch->position.y);
        } else if (touch->phase == engine::TouchPhase::Ended ||
                   (touch->phase == engine::TouchPhase::Canceled &&
                    (prevPos != 0 || m_drag.raised()))) {
            Release();
        }
    }
    if (animator->GetCurrentStateInfo(0).normalizedTime < 0) {
        animator->SetNormalizedTime(0, 0);
    }
    if (animator->GetCurrentStateInfo(0).normalizedTime > 1) {
        animator->SetNormalizedTime(1, 0);
    }
    float t = animator->GetCurrentStateInfo(0).normalizedTime;
    // Playback stops at the first frame past the target. Comparing the speed exactly works because
    // Move and Release assign only -1, 0 and 1.
    if ((animator->speed == 1 && t > posAdjust) || (animator->speed == -1 && t < posAdjust)) {
        animator->speed = 0; // the target is reached
    }
}

void MainCityTouch::Move(float y) {
    engine::Animator* animator = m_animator.Get();
    if (prevPos != 0) {
        float d = y - prevPos;
        if (d > kThreshold) {
            m_drag.Raise();
            animator->speed = -1;
            animator->SetBool("Reverse", true);
        } else if (d < -kThreshold) {
            m_drag.Raise();
            animator->speed = 1;
            animator->SetBool("Reverse", false);
        }
        // Each event adds its own travel, as prevPos follows the finger: on a screen 1000 high,
        // 100 px down add 0.25. Clamping the sum drops travel beyond the ends, so a reversal
        // changes the target at once.
        posAdjust += (prevPos - y) / (0.4f * static_cast<float>(engine::Screen::height()));
        posAdjust = std::clamp(posAdjust, 0.0f, 1.0f);
    }
    prevPos = y;
}

void MainCityTouch::Release(bool ownFlagOnly) {
    if (ownFlagOnly) {
        m_drag.LowerOwn();
    } else {
        m_drag.Lower();
    }
    prevPos = 0;
    if (engine::Animator* animator = m_animator.Get()) {
        animator->speed = 0;
        // Takes the time reached as the target, so that the next drag adds to what is shown and
        // not to a target never reached.
        posAdjust = animator->GetCurrentStateInfo(0).normalizedTime;
    }
}

void MainCityTouch::OnDisable() {
    if (prevPos != 0 || m_drag.raised()) {
        Release(true);
    }
}

void MainCityTouch::OnApplicationFocus(bool focused) {
    if (!focused && (prevPos != 0 || m_drag.raised())) {
        Release();
    }
}

} // namespace host
