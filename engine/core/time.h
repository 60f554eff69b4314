#pragma once
// Game time, read through the current engine. Scaled time follows timeScale; unscaled and real
// time do not. Under a fixed frame time every clock advances by exactly that step per frame.

#include <cstdint>

namespace engine {

struct Clock {
    double time = 0;              // scaled seconds since start
    double unscaledTime = 0;      // unscaled seconds since start
    double deltaTime = 0;         // scaled, this frame (fixed step inside FixedUpdate)
    double unscaledDeltaTime = 0; // this frame
    double realtimeSinceStartup = 0;
    double timeScale = 1;
    double fixedDeltaTime = 0.02;
    double maximumDeltaTime = 1.0 / 3.0; // a stall never runs more fixed steps than this covers
    double fixedTime = 0;
    int64_t frameCount = 0;
    bool inFixedStep = false;
};

class Time {
public:
    static double time();
    static double unscaledTime();
    static double deltaTime();
    static double unscaledDeltaTime();
    static double realtimeSinceStartup();
    static double timeScale();
    static void SetTimeScale(double scale);
    static double fixedDeltaTime();
    static int64_t frameCount();
};

} // namespace engine
