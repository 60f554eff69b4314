#include "host/services/test_fps_log.h"

#include "engine/core/time.h"

namespace host {

VANTROK_REGISTER_TYPE(TestFpsLog) {
    type.Field("m_UpdateShowDeltaTime", &TestFpsLog::m_UpdateShowDeltaTime);
    type.Field("show", &TestFpsLog::show);
}

void TestFpsLog::Start() {
    m_LastUpdateShowTime = static_cast<float>(engine::Time::realtimeSinceStartup());
}

void TestFpsLog::Update() {
    ++m_FrameUpdate;
    float now = static_cast<float>(engine::Time::realtimeSinceStartup());
    float passed = now - m_LastUpdateShowTime;
    if (passed >= m_UpdateShowDeltaTime) {
        m_FPS = static_cast<float>(m_FrameUpdate) / passed;
        m_FrameUpdate = 0;
        m_LastUpdateShowTime = now;
    }
}

} // namespace host
