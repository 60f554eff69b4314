#pragma once
// The first touch of this frame, as the one-finger controllers read it; nullptr without a UI
// system or without a touch.

#include "engine/input/input.h"
#include "engine/ui/ui_system.h"

namespace host {

inline const engine::Touch* FirstTouch() {
    engine::UiSystem* ui = engine::UiSystem::Current();
    if (ui == nullptr || ui->input().TouchCount() == 0) {
        return nullptr;
    }
    return &ui->input().GetTouch(0);
}

} // namespace host
