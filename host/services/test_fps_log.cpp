#include "host/services/test_fps_log.h"

#include <string>

#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

namespace host {
namespace {

// Above the launch screen and the app view's label.
constexpr int kLabelSortingOrder = 30001;

} // namespace

VANTROK_REGISTER_TYPE(TestFpsLog) {
    type.Field("m_UpdateShowDeltaTime", &TestFpsLog::m_UpdateShowDeltaTime);
    type.Field("show", &TestFpsLog::show);
}

void TestFpsLog::Start() {
    m_LastUpdateShowTime = static_cast<float>(engine::Time::realtimeSinceStartup());

    auto canvasObject = engine::GameObject::CreateDetached("TestFpsLogLabel");
    canvasObject->AddComponent<engine::RectTransform>();
    auto* canvas = canvasObject->AddComponent<engine::Canvas>();
    canvas->sortingOrder = kLabelSortingOrder;
    auto textObject = engine::GameObject::CreateDetached("Text");
    // A 100 x 100 box whose top-left corner is 50 left of the right edge, 40 above the bottom.
    auto* rect = textObject->AddComponent<engine::RectTransform>();
    rect->SetAnchorMin({1, 0});
    rect->SetAnchorMax({1, 0});
    rect->SetPivot({0, 1});
    rect->SetAnchoredPosition({-50, 40});
    rect->SetSizeDelta({100, 100});
    auto* text = textObject->AddComponent<engine::Text>();
    text->fontSize = 28;
    text->color = {1, 0, 0, 1};
    text->raycastTarget = false;
    m_label = text;
    engine::GameObject* attached =
        engine::GameObject::Attach(std::move(canvasObject), *gameObject());
    engine::GameObject::Attach(std::move(textObject), *attached);
    m_canvas = attached;
}

void TestFpsLog::Update() {
    ++m_FrameUpdate;
    float now = static_cast<float>(engine::Time::realtimeSinceStartup());
    float passed = now - m_LastUpdateShowTime;
    // With no real time passed yet (a first frame, an interval of 0) there is no rate to show.
    if (passed > 0 && passed >= m_UpdateShowDeltaTime) {
        m_FPS = static_cast<float>(m_FrameUpdate) / passed;
        m_FrameUpdate = 0;
        m_LastUpdateShowTime = now;
    }
}

void TestFpsLog::LateUpdate() {
    if (engine::GameObject* canvas = m_canvas.Get()) {
        canvas->SetActive(show);
    }
    if (engine::Text* label = m_label.Get()) {
        label->text = std::to_string(static_cast<int>(m_FPS));
    }
}

void TestFpsLog::OnDestroy() {
    m_canvas.Reset();
}

} // namespace host
