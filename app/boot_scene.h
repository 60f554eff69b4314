#pragma once
// The scene vantrok-host runs when no package is given: a turning marker and a log line, enough
// to see that the loop, the hooks and the routines work on this machine.

#include "engine/core/scene.h"

namespace app {

inline constexpr const char* kBootSceneName = "Boot";

engine::Status BuildBootScene(std::vector<std::unique_ptr<engine::GameObject>>& roots);

} // namespace app
