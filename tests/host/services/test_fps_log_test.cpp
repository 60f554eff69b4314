#include <cmath>

#include <gtest/gtest.h>

#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "host/services/test_fps_log.h"
#include "tests/common/engine_fixture.h"

namespace vantrok::test {
namespace {

TEST(TestFpsLog, CountsFramesOverRealTimeAndShowsThemInRed) {
    SteppedEngine fixture(0.125); // eight frames a second of stepped real time, exact in binary
    engine::GameObject* object = engine::GameObject::Create("TestFpsLog");
    auto* counter = object->AddComponent<host::TestFpsLog>();
    // The first second also counts the frame that started the counter; the second is exact.
    fixture.Frames(17);
    EXPECT_FLOAT_EQ(host::TestFpsLog::getFps(), 8.0f);

    engine::Transform* labelTransform = object->transform()->Find("TestFpsLogLabel/Text");
    ASSERT_NE(labelTransform, nullptr);
    auto* label = labelTransform->gameObject()->GetComponent<engine::Text>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text, "8");
    EXPECT_EQ(label->fontSize, 28);
    EXPECT_EQ(label->color, glm::vec4(1, 0, 0, 1));
    auto* rect = static_cast<engine::RectTransform*>(labelTransform);
    EXPECT_EQ(rect->anchoredPosition(), glm::vec2(-50, 40));
    EXPECT_EQ(rect->sizeDelta(), glm::vec2(100, 100));

    counter->show = false;
    fixture.Frames(1);
    EXPECT_FALSE(labelTransform->gameObject()->activeInHierarchy());
}

// A scene may ask for a new rate every frame; a frame in which no real time has passed yet (the
// counter's first) gives no rate rather than frames divided by zero.
TEST(TestFpsLog, RateEveryFrameNeverDividesByZero) {
    SteppedEngine fixture(0.125);
    engine::GameObject* object = engine::GameObject::Create("TestFpsLog");
    auto* counter = object->AddComponent<host::TestFpsLog>();
    counter->m_UpdateShowDeltaTime = 0;
    fixture.Frames(1);
    auto* label = object->transform()
                      ->Find("TestFpsLogLabel/Text")
                      ->gameObject()
                      ->GetComponent<engine::Text>();
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(std::isfinite(host::TestFpsLog::getFps()));
    EXPECT_EQ(label->text, std::to_string(static_cast<int>(host::TestFpsLog::getFps())));
    fixture.Frames(2);
    EXPECT_FLOAT_EQ(host::TestFpsLog::getFps(), 8.0f);
    EXPECT_EQ(label->text, "8");
}

} // namespace
} // namespace vantrok::test
