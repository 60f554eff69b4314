/*
 * Tracks the enabled cameras and converts points between world, viewport and screen. OnEnable and
 * OnDisable maintain the shared list that main and allCameras read. The conversions rest on
 * ViewHeightAt: viewport coordinates run from 0 to 1 across the view, with 0.5 at the centre, and
 * screen points are those scaled by the pixel size. In each of these spaces z stays the distance
 * along the camera's forward axis.
 */
#include "engine/render/camera.h"

#include <algorithm>
#include <cmath>

#include "engine/core/application.h"
#include "engine/core/game_object.h"

namespace engine {

VANTROK_REGISTER_TYPE(Camera) {
    type.Field("orthographic", &Camera::orthographic)
        .Field("orthographicSize", &Camera::orthographicSize)
        .Field("fieldOfView", &Camera::fieldOfView)
        .Field("nearClipPlane", &Camera::nearClipPlane)
        .Field("farClipPlane", &Camera::farClipPlane)
        .Field("depth", &Camera::depth)
        .Field("backgroundColor", &Camera::backgroundColor, FieldKind::Color)
        .Field("cullingMask", &Camera::cullingMask)
        .Field("clearFlags", &Camera::clearFlags);
}

namespace {
// Enabled cameras in the order they were enabled.
std::vector<Ref<Camera>>& Enabled() {
    static std::vector<Ref<Camera>> cameras;
    return cameras;
}
} // namespace

void Camera::OnEnable() {
    Enabled().push_back(this);
}

void Camera::OnDisable() {
    // Also sweeps out references that have become empty.
    std::erase_if(Enabled(), [this](const Ref<Camera>& c) { return !c || c.Get() == this; });
}

Camera* Camera::main() {
    for (const Ref<Camera>& c : Enabled())
        if (c && c->gameObject()->CompareTag("MainCamera"))
            return c.Get();
    return nullptr;
}

std::vector<Camera*> Camera::allCameras() {
    std::vector<Camera*> cameras;
    for (const Ref<Camera>& c : Enabled())
        if (c)
            cameras.push_back(c.Get());
    // The stable sort keeps cameras of equal depth in the order they were enabled.
    std::stable_sort(cameras.begin(), cameras.end(),
                     [](const Camera* a, const Camera* b) { return a->depth < b->depth; });
    return cameras;
}

int Camera::pixelWidth() const {
    // At least 1, as for the height, so that aspect and the screen conversions never divide by
    // zero.
    return std::max(Screen::width(), 1);
}
int Camera::pixelHeight() const {
    return std::max(Screen::height(), 1);
}
float Camera::aspect() const {
    return float(pixelWidth()) / float(pixelHeight());
}

float Camera::ViewHeightAt(float distance) const {
    if (orthographic)
        return 2 * orthographicSize;
    // Half the view angle spans half the height: at 60 degrees and distance 10 this is 2 * 10 *
    // tan(30°), about 11.55.
    return 2 * distance * std::tan(glm::radians(fieldOfView) * 0.5f);
}

glm::vec3 Camera::WorldToViewportPoint(const glm::vec3& world) const {
    const Transform* t = transform();
    // Undoing the position and then the rotation gives camera space, where z is the distance
    // ahead.
    glm::vec3 v = glm::inverse(t->rotation()) * (world - t->position());
    float h = ViewHeightAt(v.z);
    // In perspective the view height is 0 at the camera's own plane, so the division below is
    // avoided by answering the centre.
    if (!orthographic && v.z == 0)
        return {0.5f, 0.5f, 0};
    float w = h * aspect();
    return {v.x / w + 0.5f, v.y / h + 0.5f, v.z};
}

glm::vec3 Camera::ViewportToWorldPoint(const glm::vec3& viewport) const {
    float h = ViewHeightAt(viewport.z);
    float w = h * aspect();
    // Reverses WorldToViewportPoint. With an orthographicSize of 5, the height is 10 and a
    // viewport y of 1 lies 5 above the centre.
    glm::vec3 v((viewport.x - 0.5f) * w, (viewport.y - 0.5f) * h, viewport.z);
    const Transform* t = transform();
    return t->position() + t->rotation() * v;
}

glm::vec3 Camera::WorldToScreenPoint(const glm::vec3& world) const {
    glm::vec3 p = WorldToViewportPoint(world);
    return {p.x * float(pixelWidth()), p.y * float(pixelHeight()), p.z};
}

glm::vec3 Camera::ScreenToWorldPoint(const glm::vec3& screen) const {
    return ViewportToWorldPoint(
        {screen.x / float(pixelWidth()), screen.y / float(pixelHeight()), screen.z});
}

Camera::Ray Camera::ScreenPointToRay(glm::vec2 screen) const {
    glm::vec3 nearPoint = ScreenToWorldPoint({screen, nearClipPlane});
    glm::vec3 farPoint = ScreenToWorldPoint({screen, farClipPlane});
    // The two points must differ for normalize to work, so the near and far planes may not
    // coincide.
    return {nearPoint, glm::normalize(farPoint - nearPoint)};
}

} // namespace engine
