/*
 * Answers time queries from the clock of whichever engine is current, and lets callers change that
 * clock's time scale.
 */
#include "engine/core/time.h"

#include <algorithm>
#include <cmath>

#include "engine/core/engine.h"
#include "engine/log.h"

namespace engine {

namespace {
// With no current engine, readers see an untouched Clock with its defaults, such as a timeScale of
// 1 and a fixedDeltaTime of 0.02.
const Clock& CurrentClock() {
    static const Clock kIdle;
    Engine* engine = Engine::Current();
    return engine != nullptr ? engine->clock() : kIdle;
}
} // namespace

double Time::time() {
    return CurrentClock().time;
}
double Time::unscaledTime() {
    return CurrentClock().unscaledTime;
}
double Time::deltaTime() {
    return CurrentClock().deltaTime;
}
double Time::unscaledDeltaTime() {
    return CurrentClock().unscaledDeltaTime;
}
double Time::realtimeSinceStartup() {
    return CurrentClock().realtimeSinceStartup;
}
double Time::timeScale() {
    return CurrentClock().timeScale;
}
double Time::fixedDeltaTime() {
    return CurrentClock().fixedDeltaTime;
}
int64_t Time::frameCount() {
    return CurrentClock().frameCount;
}

void Time::SetTimeScale(double scale) {
    if (!std::isfinite(scale)) {
        // An infinite scale would make the game clock infinite for good, and NaN poison it.
        Log::Error("Failed to set the time scale to {}: it must be a finite number.", scale);
        return;
    }
    // A negative scale is stored as 0, so -2 stops scaled time instead of reversing it. Without a
    // current engine the call changes nothing.
    if (Engine* engine = Engine::Current()) {
        engine->clock().timeScale = std::max(0.0, scale);
    }
}

} // namespace engine
