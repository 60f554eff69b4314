// Cameras for scripts: projection settings, the conversions between world, screen and viewport
// points, and the ray through a screen point.

#include "engine/render/camera.h"

#include <memory>

#include "script/bindings/engine_bindings.h"
#include "script/value_types.h"

namespace script {

void BindEngineCamera(Bindings& b) {
    using engine::Camera;
    using Ray = Camera::Ray;
    // Scripts hold rays through shared pointers, so a ray stays valid independently of the camera
    // that produced it.
    b.Class<Ray>("Ray")
        .Constructor(
            [](glm::vec3 origin, glm::vec3 direction) {
                // Makes the direction unit length so that GetPoint measures real distance: from
                // origin (0, 0, 0) with direction (0, 0, 5), GetPoint(2) gives (0, 0, 2), not (0,
                // 0, 10). The direction must not be zero, as it has no length to divide by.
                // Assigning the direction field later does not normalize it again.
                return std::make_shared<Ray>(Ray{origin, glm::normalize(direction)});
            },
            {"origin", "direction"})
        .Field("origin", &Ray::origin)
        .Field("direction", &Ray::direction)
        .Method("GetPoint",
                [](Ray& ray, float distance) { return ray.origin + ray.direction * distance; },
                {"distance"});

    // The static properties main and allCameras query the engine on every read, so a script that
    // stores the result won't notice cameras changing.
    b.Class<Camera>("Camera")
        .Base<engine::Behaviour>()
        .StaticProperty("main", [] { return Camera::main(); })
        .StaticProperty("allCameras", [] { return Camera::allCameras(); })
        .Field("orthographic", &Camera::orthographic)
        .Field("orthographicSize", &Camera::orthographicSize)
        .Field("fieldOfView", &Camera::fieldOfView)
        .Field("nearClipPlane", &Camera::nearClipPlane)
        .Field("farClipPlane", &Camera::farClipPlane)
        .Field("depth", &Camera::depth)
        .Property(
            "backgroundColor",
            [](Camera& c) {
                // Builds a new Color on each read, so changing a channel of the result leaves the
                // camera alone; the script must assign the whole colour back.
                return Color{c.backgroundColor.r, c.backgroundColor.g, c.backgroundColor.b,
                             c.backgroundColor.a};
            },
            [](Camera& c, Color color) {
                c.backgroundColor = {color.r, color.g, color.b, color.a};
            })
        .Field("cullingMask", &Camera::cullingMask)
        .Property("pixelWidth", &Camera::pixelWidth)
        .Property("pixelHeight", &Camera::pixelHeight)
        .Property("aspect", &Camera::aspect)
        .Method("WorldToScreenPoint", &Camera::WorldToScreenPoint, {"position"})
        .Method("ScreenToWorldPoint", &Camera::ScreenToWorldPoint, {"position"})
        .Method("WorldToViewportPoint", &Camera::WorldToViewportPoint, {"position"})
        .Method("ViewportToWorldPoint", &Camera::ViewportToWorldPoint, {"position"})
        .Method("ScreenPointToRay",
                [](Camera& c, glm::vec3 screen) {
                    // Only x and y matter: (100, 50, 7) is passed on as (100, 50). The returned
                    // ray is copied into a shared object for the script to keep.
                    return std::make_shared<Ray>(c.ScreenPointToRay(glm::vec2(screen)));
                },
                {"position"});
}

} // namespace script
