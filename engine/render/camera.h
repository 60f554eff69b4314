#pragma once
// Cameras: what part of the world the screen shows. A camera looks along its transform's +z, with
// +x to the right of the screen and +y up. Screen points are pixels from the lower-left corner;
// their z is the distance in front of the camera. Cameras draw in increasing depth: each clears
// the screen as its clearFlags say, then draws the renderers on the layers of its culling mask
// together with its camera-mode canvases (engine/render/world_renderer.h has the order);
// overlay canvases come last.

#include <vector>

#include <glm/vec3.hpp>

#include "engine/core/component.h"
#include "engine/render/geometry.h"

namespace engine {

// SolidColor clears the screen with the background colour; DepthOnly and Nothing keep what the
// cameras before drew (with no depth buffer they are the same). The first camera always starts
// from a cleared screen: its background, or black.
enum class CameraClearFlags { SolidColor = 0, DepthOnly = 1, Nothing = 2 };

class Camera : public Behaviour {
    VANTROK_OBJECT(Camera, Behaviour)
    Camera() = default;

    bool orthographic = false;
    float orthographicSize = 5;
    float fieldOfView = 60; // vertical, degrees
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000;
    float depth = 0; // cameras draw in increasing depth
    glm::vec4 backgroundColor{0.19f, 0.30f, 0.47f, 0.0f};
    int cullingMask = -1; // one bit per object layer
    CameraClearFlags clearFlags = CameraClearFlags::SolidColor;

    // The first enabled camera tagged "MainCamera"; null when none.
    static Camera* main();
    // Enabled cameras, in drawing order (increasing depth).
    static std::vector<Camera*> allCameras();

    int pixelWidth() const;
    int pixelHeight() const;
    float aspect() const;

    glm::vec3 WorldToScreenPoint(const glm::vec3& world) const;
    glm::vec3 ScreenToWorldPoint(const glm::vec3& screen) const;
    glm::vec3 WorldToViewportPoint(const glm::vec3& world) const;
    glm::vec3 ViewportToWorldPoint(const glm::vec3& viewport) const;

    // The world ray through a screen point: origin on the near plane, unit direction.
    struct Ray {
        glm::vec3 origin, direction;
    };
    Ray ScreenPointToRay(glm::vec2 screen) const;

    void OnEnable() override;
    void OnDisable() override;

    // The world height the view covers at a distance in front of the camera.
    float ViewHeightAt(float distance) const;
};

} // namespace engine
