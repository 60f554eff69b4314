#pragma once
// The on-screen log viewer's settings, on the "Reporter" object. Develop mode (and the desktop
// editors) turn on its error reminder and make it open after a number of circle gestures.

#include <cstdint>

#include "engine/core/component.h"

namespace host {

class LogViewer : public engine::Behaviour {
    VANTROK_OBJECT(LogViewer, engine::Behaviour)
    // Opens by itself when an error is logged.
    bool showOnError = false;
    // Circle gestures that open it.
    int32_t numOfCircleToShow = 1;
};

} // namespace host
