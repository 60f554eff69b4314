/*
 * Pans a camera straight from finger offsets, or only reports a drag's direction to script
 * functions. The first move event sets an anchor and later ones are compared with it. For the pan,
 * Move computes the offsets, Place consumes them and writes the camera, and Release makes the
 * position reached the start of the next pan. An anchor of -1 means no drag, and a start x of -100
 * no position to pan from.
 */
#include "host/world/level_map.h"

#include <algorithm>
#include <utility>

#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/log.h"
#include "host/world/first_touch.h"

namespace host {

VANTROK_REGISTER_TYPE_NAMED(LevelMapDrag, "Cstolua.LevelMapDrag") {
    type.Field("forward", &LevelMapDrag::forward)
        .Field("mainCamera", &LevelMapDrag::mainCamera)
        .Field("isPassed", &LevelMapDrag::isPassed);
}
VANTROK_REGISTER_TYPE(TowerWindowTouch) {
    type.Field("forward", &TowerWindowTouch::forward);
}

namespace {

constexpr float kThreshold = 0.2f; // pixels
// One unit along the level map's sloped line: height and depth.
constexpr float kSlopeHeight = 0.38160285f;
// The squares of the two add up to 1 (0.1456 + 0.8544), so a unit along the slope is as long as a
// horizontal one.
constexpr float kSlopeDepth = 0.92432636f;

bool Past(float d) {
    return d > kThreshold || d < -kThreshold;
}

} // namespace

// ----- LevelMapDrag -----

void LevelMapDrag::setTargetPostion(glm::vec3 pos) {
    targetCameraPosition = pos;
    // Replaces the -100 mark that stops Place. Set during a drag, it shifts the start while the
    // finger keeps its anchor.
    prevCameraPosition = pos;
}

engine::Transform* LevelMapDrag::Camera() {
    engine::Camera* camera = mainCamera.Get();
    if (camera == nullptr) {
        if (!m_missingLogged) {
            m_missingLogged = true;
            engine::Log::Error("Failed to pan the level map from '{}': mainCamera is not set.",
                               gameObject()->Path());
        }
        return nullptr;
    }
    m_missingLogged = false;
    return camera->transform();
}

void LevelMapDrag::Update() {
    const engine::Touch* touch = FirstTouch();
    // The camera is tested here because Place uses mainCamera unchecked.
    if (touch == nullptr || Camera() == nullptr) {
        return;
    }
    if (touch->phase == engine::TouchPhase::Moved) {
        Move(touch->position.x, touch->position.y);
    } else if (touch->phase == engine::TouchPhase::Ended ||
               (touch->phase == engine::TouchPhase::Canceled && Dragging())) {
        Release();
    }
}

void LevelMapDrag::Move(float x, float y) {
    inputXPosition = x;
    inputYPosition = y;
    if (prevPos.x == -1) {
        prevPos.x = x;
    } else {
        // Place runs before this event's x offset is known and so uses the previous one; if y is
        // past the threshold too, its Place below picks up the new x.
        if (Past(x - prevPos.x)) {
            isPassed = true;
            m_drag.Raise();
            Place();
        }
        posAdjust.x = (prevPos.x - x) / (0.05f * static_cast<float>(engine::Screen::width()));
    }
    if (prevPos.y == -1) {
        prevPos.y = y;
    } else {
        if (Past(y - prevPos.y)) {
            isPassed = true;
            m_drag.Raise();
            Place();
        }
        float s = (prevPos.y - y) / (0.05f * static_cast<float>(engine::Screen::height()));
        posAdjust.y = s * kSlopeHeight;
        posAdjust.z = s * kSlopeDepth;
    }
}

void LevelMapDrag::Place() {
    if (prevCameraPosition.x == -100) {
        return; // no position to pan from yet
    }
    m_drag.Raise();
    engine::Transform* camera = mainCamera->transform();
    glm::vec3 p = camera->localPosition();
    if (posAdjust.x != 0) {
        p.x = prevCameraPosition.x + posAdjust.x;
        posAdjust.x = 0;
    }
    // An offset of 0 means nothing new, and the axis keeps the camera's current value. Height and
    // depth are set together, so the height's offset stands for both and clearing it is enough.
    if (posAdjust.y != 0) {
        p.y = prevCameraPosition.y + posAdjust.y;
        p.z = prevCameraPosition.z + posAdjust.z;
        posAdjust.y = 0;
    }
    // The finger is not re-anchored at an edge: from x 24 an offset of 3 gives 27, cut to 25, and
    // 2 units must be dragged back before the camera leaves it.
    p.x = std::clamp(p.x, kMinX, kMaxX);
    // Height and depth are replaced as a pair to stay on the slope: the ends differ by 4.362 in
    // height and 10.568 in depth, the same ratio of about 0.413 as one unit.
    if (p.y < kLowHeight) {
        p.y = kLowHeight;
        p.z = kLowDepth;
    } else if (p.y > kHighHeight) {
        p.y = kHighHeight;
        p.z = kHighDepth;
    }
    camera->SetLocalPosition(p);
}

void LevelMapDrag::Release(bool ownFlagOnly) {
    isPassed = false;
    if (ownFlagOnly) {
        m_drag.LowerOwn();
    } else {
        m_drag.Lower();
    }
    posAdjust.x = 0;
    posAdjust.y = 0;
    prevPos.x = -1;
    prevPos.y = -1;
    if (engine::Camera* camera = mainCamera.Get()) {
        prevCameraPosition = camera->transform()->localPosition();
    }
}

void LevelMapDrag::OnDisable() {
    if (Dragging()) {
        Release(true);
    }
}

void LevelMapDrag::OnApplicationFocus(bool focused) {
    if (!focused && Dragging()) {
        Release();
    }
}

// ----- TowerWindowTouch -----

void TowerWindowTouch::InitMoveCall(script::LuaFunction moveCall, script::LuaFunction dragEndCall) {
    m_moveCall = std::move(moveCall);
    m_dragEndCall = std::move(dragEndCall);
}

void TowerWindowTouch::Update() {
    const engine::Touch* touch = FirstTouch();
    if (touch == nullptr) {
        return;
    }
    if (touch->phase == engine::TouchPhase::Moved) {
        Move(touch->position.y);
    } else if (touch->phase == engine::TouchPhase::Ended ||
               (touch->phase == engine::TouchPhase::Canceled &&
                (prevPos != -1 || m_drag.raised()))) {
        Release();
    }
}

void TowerWindowTouch::Move(float y) {
    if (prevPos == -1) {
        prevPos = y;
        return;
    }
    // Measured from where the drag began, not from the last event: with an anchor at 300, moves to
    // 250 and back to 270 both report true.
    float dy = y - prevPos;
    if (dy > kThreshold || dy < -kThreshold) {
        m_drag.Raise();
        // A copy: the receiver may replace itself through InitMoveCall.
        script::LuaFunction call = m_moveCall;
        call.Call(dy < 0);
    }
}

void TowerWindowTouch::Release() {
    m_drag.Lower();
    // Cleared before the script runs, so a receiver that looks at the anchor finds the drag over.
    // A tap without a move gets this call too.
    prevPos = -1;
    script::LuaFunction call = m_dragEndCall;
    call.Call();
}

void TowerWindowTouch::OnDisable() {
    if (prevPos != -1 || m_drag.raised()) {
        m_drag.LowerOwn();
        prevPos = -1;
    }
}

void TowerWindowTouch::OnApplicationFocus(bool focused) {
    if (!focused && (prevPos != -1 || m_drag.raised())) {
        Release();
    }
}

void TowerWindowTouch::OnDestroy() {
    m_moveCall = {};
    m_dragEndCall = {};
}

} // namespace host
