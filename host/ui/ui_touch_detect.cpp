#include "host/ui/ui_touch_detect.h"

#include "engine/ui/ui_system.h"

namespace host {

VANTROK_REGISTER_TYPE_NAMED(UITouchDetect, "Cstolua.UITouchDetect") {}

bool UITouchDetect::s_bIsTouchOnUI = false;

void UITouchDetect::Awake() {
    if (engine::UiSystem* ui = engine::UiSystem::Current()) {
        ui->input().SetMultiTouchEnabled(false);
    }
}

void UITouchDetect::Update() {
    engine::UiSystem* ui = engine::UiSystem::Current();
    if (ui == nullptr) {
        return;
    }
    const engine::Input& input = ui->input();
    const bool touched = input.TouchCount() > 0;
    if (input.GetMouseButtonDown(0) ||
        (touched && input.GetTouch(0).phase == engine::TouchPhase::Began)) {
        // The UI's pointer events of this frame ran in the input phase, before any update.
        s_bIsTouchOnUI = ui->IsPointerOverGameObject(touched ? input.GetTouch(0).fingerId : -1);
    }
}

} // namespace host
