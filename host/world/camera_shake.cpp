/*
 * Shakes a transform by adding a sine offset to the local pose recorded in OnEnable. Update
 * advances the time within a cycle, counts finished cycles and lowers the strength after each one
 * unless fixShake is set. When the last cycle ends the recorded pose is put back, and the
 * following Update switches the component off if autoDisable is set.
 */
#include "host/world/camera_shake.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/constants.hpp>

#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"

namespace host {

VANTROK_REGISTER_TYPE(CameraShake) {
    type.Field("positionShake", &CameraShake::positionShake)
        .Field("angleShake", &CameraShake::angleShake)
        .Field("cycleTime", &CameraShake::cycleTime)
        .Field("cycleCount", &CameraShake::cycleCount)
        .Field("fCycleCount", &CameraShake::fCycleCount)
        .Field("fixShake", &CameraShake::fixShake)
        .Field("unscaleTime", &CameraShake::unscaleTime)
        .Field("bothDir", &CameraShake::bothDir)
        .Field("autoDisable", &CameraShake::autoDisable);
}

void CameraShake::Rewind() {
    currentTime = 0;
    curCycle = 0;
    curPositonShake = positionShake;
    curAngleShake = angleShake;
    // A positive fCycleCount replaces cycleCount; 0.4 rounds to 0, which ends the shake before it
    // moves anything.
    if (fCycleCount > 0) {
        // The default rounding mode rounds halves to the even neighbour: 2.5 -> 2, 3.5 -> 4.
        cycleCount = static_cast<int>(std::nearbyint(fCycleCount));
    }
}

void CameraShake::OnEnable() {
    Rewind();
    engine::Transform* t = transform();
    startPosition = t->localPosition();
    startAngles = t->localEulerAngles();
    // The angles are the base for the offsets, while the rotation is kept as well so that
    // restoring needs no conversion from angles.
    m_startRotation = t->localRotation();
    m_recorded = true;
}

void CameraShake::RestorePose() {
    engine::Transform* t = transform();
    t->SetLocalPosition(startPosition);
    t->SetLocalRotation(m_startRotation);
}

// m_recorded keeps a pose that was never recorded from being written.
void CameraShake::OnDisable() {
    if (m_recorded) {
        RestorePose();
    }
}

void CameraShake::Restart() {
    if (!IsEnabled()) {
        SetEnabled(true);
        return;
    }
    // A running shake keeps its first recorded pose: the transform is displaced now, and recording
    // it again would make that offset permanent.
    Rewind();
    if (m_recorded) {
        RestorePose();
    }
}

void CameraShake::Update() {
    if (curCycle >= cycleCount) {
        if (autoDisable) {
            SetEnabled(false);
        }
        return;
    }
    if (cycleTime <= 0) {
        // No cycle would ever end: the shake is over at once.
        curCycle = cycleCount;
        RestorePose();
        if (autoDisable) {
            SetEnabled(false);
        }
        return;
    }
    currentTime += static_cast<float>(unscaleTime ? engine::Time::unscaledDeltaTime()
                                                  : engine::Time::deltaTime());
    const bool shakePosition = positionShake != glm::vec3(0);
    const bool shakeAngles = angleShake != glm::vec3(0);
    // Frame times add up in floats: a cycle within a microsecond of its end has ended.
    constexpr float kEndTolerance = 1e-6f;
    while (currentTime >= cycleTime - kEndTolerance) {
        // A long frame can finish several cycles: with cycleTime 0.5, a time of 1.2 leaves 0.2 and
        // adds two cycles. The clamp covers a cycle ended early by the tolerance.
        currentTime = std::max(0.0f, currentTime - cycleTime);
        ++curCycle;
        if (curCycle >= cycleCount) {
            RestorePose();
            return;
        }
        if (!fixShake) {
            // With 4 cycles the strength is full in the first, then 0.75, 0.5 and 0.25.
            float left = static_cast<float>(cycleCount - curCycle) / static_cast<float>(cycleCount);
            if (shakePosition) {
                curPositonShake = positionShake * left;
            }
            if (shakeAngles) {
                curAngleShake = angleShake * left;
            }
        }
    }
    // A full sine swings to both sides, a half sine to one side only. Either is zero at the
    // cycle's ends, so the change of strength causes no jump.
    const float k = bothDir ? glm::two_pi<float>() : glm::pi<float>();
    const float s = std::sin(currentTime * k / cycleTime);
    engine::Transform* t = transform();
    if (shakePosition) {
        t->SetLocalPosition(startPosition + curPositonShake * s);
    }
    if (shakeAngles) {
        t->SetLocalEulerAngles(startAngles + curAngleShake * s);
    }
}

} // namespace host
