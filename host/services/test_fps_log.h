#pragma once
// A frame-rate counter for develop builds: counts frames over real time and shows the rate as a
// red label near the bottom-right corner of the screen.

#include <cstdint>

#include "engine/core/component.h"
#include "engine/core/handle.h"

namespace engine {
class GameObject;
class Text;
} // namespace engine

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
    void LateUpdate() override;
    void OnDestroy() override;
    static float getFps() { return m_FPS; }

private:
    // An overlay canvas of its own, so the label shows over whatever the scene draws.
    engine::Ref<engine::GameObject> m_canvas;
    engine::Ref<engine::Text> m_label;
};

} // namespace host
