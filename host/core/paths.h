#pragma once
// Directories of the application, following the platform profile:
//
//   package content directory   AppContentPath(): a URL prefix, read by web request only
//   persistent data directory   per-install, writable
//   data directory              DataPath(): persistent + "/StreamingAssets/" (ends with "/")
//   temporary cache directory   per-install cache

#include <string>

#include "engine/core/application.h"

namespace host {

// The platform profile the paths follow; the engine's application facts hold it.
using Platform = engine::PlatformProfile;

// The running application's facts (the current engine's; defaults without an engine, so that
// tools and tests can ask for paths).
const engine::ApplicationInfo& ApplicationPaths();

std::string DataPath();
std::string AppContentPath();
// The data directory as a URL.
std::string RelativePath();

} // namespace host
