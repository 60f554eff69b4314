#pragma once
// PointAni: turns its object about its own y axis by m_RotateSpeed degrees per second of game
// time, every frame. m_RotateSpace is kept for scripts and scene files and changes nothing.

#include "engine/core/component.h"
#include "engine/core/transform.h"

namespace host {

class PointAni : public engine::Behaviour {
    VANTROK_OBJECT(PointAni, engine::Behaviour)
    PointAni() = default;

    engine::Space m_RotateSpace = engine::Space::Self;
    float m_RotateSpeed = 100;

    void Update() override;
};

} // namespace host
