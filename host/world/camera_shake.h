#pragma once
// CameraShake: shakes its object (as a rule a camera) by a sine oscillation of the local
// position and Euler angles around the pose it had when the component was enabled, for a whole
// number of cycles, the amplitude shrinking cycle by cycle (unless fixShake): cycle i of n runs
// at (n - i) / n of the setting. Then the recorded pose comes back exactly, and with autoDisable
// the component disables itself. Disabling at any moment restores the pose too; Restart starts
// over from the recorded pose. Every frame it advances by the frame's time (unscaled with
// unscaleTime); it does not use the tweening library.
//
// s = sin(t * k / cycleTime), k = 2 pi (bothDir: out to both sides) or pi (one side and back);
// position = start + amplitude * s for the axes of positionShake, and likewise the angles.
// fCycleCount above 0 replaces cycleCount at every start, rounded half to even. A cycleTime of 0
// or below ends the shake at its first frame, pose restored, instead of looping for ever.

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "engine/core/component.h"

namespace host {

class CameraShake : public engine::Behaviour {
    VANTROK_OBJECT(CameraShake, engine::Behaviour)
    CameraShake() = default;

    glm::vec3 positionShake{0, 0, 0};
    glm::vec3 angleShake{0, 0, 0}; // degrees
    float cycleTime = 0.2f;        // seconds
    int cycleCount = 6;
    float fCycleCount = 0;
    bool fixShake = false;
    bool unscaleTime = false;
    bool bothDir = true;
    bool autoDisable = true;

    void Restart();

    // The running state, for tests.
    glm::vec3 currentPositionAmplitude() const { return curPositonShake; }
    glm::vec3 currentAngleAmplitude() const { return curAngleShake; }
    int completedCycles() const { return curCycle; }
    glm::vec3 recordedPosition() const { return startPosition; }

    void OnEnable() override;
    void Update() override;
    void OnDisable() override;

private:
    void Rewind();
    void RestorePose();

    float currentTime = 0;
    int curCycle = 0;
    glm::vec3 curPositonShake{0};
    glm::vec3 curAngleShake{0};
    glm::vec3 startPosition{0};
    glm::vec3 startAngles{0};
    // The recorded rotation as it was, so that the restored pose is exact (the Euler angles read
    // back need not give the same quaternion bit for bit).
    glm::quat m_startRotation{1, 0, 0, 0};
    bool m_recorded = false;
};

} // namespace host
