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

// A touch that ends the drag as a lift would: a cancelled one (the window lost focus, the system
// took the touch) leaves no drag behind either.
inline bool EndsDrag(engine::TouchPhase phase) {
    return phase == engine::TouchPhase::Ended || phase == engine::TouchPhase::Canceled;
}

} // namespace host
