/*
 * Sets the camera's size or field of view once, at start, from the screen's proportions; later
 * changes of screen size are not followed.
 */
#include "host/ui/camera_auto_fit.h"

#include <algorithm>

#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/render/camera.h"

namespace host {

VANTROK_REGISTER_TYPE(CameraAutoFit) {
    type.Field("cameraAdjust", &CameraAutoFit::cameraAdjust);
}

float CameraAutoFit::FitFor(float cameraAdjust, int screenWidth, int screenHeight) {
    float aspect = static_cast<float>(screenWidth) / static_cast<float>(screenHeight);
    // 0.5625 is 9/16. A 1080 x 2400 screen has aspect 0.45, so 17.5 grows to 21.875; 1080 x 1920
    // stays at 17.5.
    float value = 0.5625f / aspect * cameraAdjust;
    return std::max(cameraAdjust, value);
}

void CameraAutoFit::Start() {
    auto* camera = gameObject()->GetComponent<engine::Camera>();
    if (camera == nullptr) {
        return;
    }
    float fit = FitFor(cameraAdjust, engine::Screen::width(), engine::Screen::height());
    if (camera->orthographic) {
        camera->orthographicSize = fit;
    } else {
        camera->fieldOfView = fit;
    }
}

} // namespace host
