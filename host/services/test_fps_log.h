#pragma once
// A frame-rate counter: every m_UpdateShowDeltaTime seconds of real time it sets m_FPS to the
// frames counted over the seconds passed.

#include <cstdint>

#include "engine/core/component.h"

namespace host {

class TestFpsLog : public engine::Behaviour {
    VANTROK_OBJECT(TestFpsLog, engine::Behaviour)
    float m_LastUpdateShowTime = 0;
    float m_UpdateShowDeltaTime = 1;
    int32_t m_FrameUpdate = 0;
    static inline float m_FPS = 0;
    bool show = true;

    void Start() override;
    void Update() override;
    static float getFps() { return m_FPS; }
};

} // namespace host
