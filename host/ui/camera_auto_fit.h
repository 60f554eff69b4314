#pragma once
// CameraAutoFit: when it starts, widens the view of the camera on its object for screens
// narrower than 9:16 portrait. value = 0.5625 / (screen width / height) * cameraAdjust; an
// orthographic camera gets the size max(cameraAdjust, value), a perspective one that field of
// view. Screens as wide as 9:16 or wider keep cameraAdjust; an orthographic view keeps its width.

#include "engine/core/component.h"

namespace host {

class CameraAutoFit : public engine::Behaviour {
    VANTROK_OBJECT(CameraAutoFit, engine::Behaviour)
    CameraAutoFit() = default;

    float cameraAdjust = 17.5f;

    // The setting for a screen of that size.
    static float FitFor(float cameraAdjust, int screenWidth, int screenHeight);

    void Start() override;
};

} // namespace host
