/*
 * Spins its object at a steady rate: scaling by the frame's time makes 100 degrees per second turn
 * 2 degrees in a 0.02 second frame.
 */
#include "host/ui/point_ani.h"

#include "engine/core/time.h"

namespace host {

VANTROK_REGISTER_TYPE(PointAni) {
    type.Field("m_RotateSpace", &PointAni::m_RotateSpace)
        .Field("m_RotateSpeed", &PointAni::m_RotateSpeed);
}

void PointAni::Update() {
    float degrees = m_RotateSpeed * static_cast<float>(engine::Time::deltaTime());
    transform()->Rotate({0, degrees, 0}, engine::Space::Self);
}

} // namespace host
