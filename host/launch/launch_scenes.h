#pragma once
// The game's three scenes and how the launch loads them. A scene path such as "Scenes/reload"
// names the scene by its last segment ("reload"), as the package's scene files are named.

#include <memory>
#include <string>
#include <string_view>

#include "engine/core/scene.h"

namespace host::launch_scenes {

inline constexpr std::string_view kStartScene = "launch";
inline constexpr std::string_view kMainScene = "main";
inline constexpr std::string_view kReloadScene = "reload";
// Loaded additively to reload the game.
inline constexpr std::string_view kReloadScenePath = "Scenes/reload";

// "Scenes/reload" -> "reload"; a plain name stays as it is.
std::string SceneName(std::string_view path);

// Loads the scene at path on top of the loaded ones; null (logged) without an engine.
std::shared_ptr<engine::SceneLoadOperation> LoadAdditive(std::string_view path);

// Starts the reload of the whole game: loads "Scenes/reload" additively.
void StartReload();

} // namespace host::launch_scenes
