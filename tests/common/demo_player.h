#pragma once
// The demo game's player settings, as the host keeps them: "settings.json" in the persistent
// directory, one {"<kind>": value} object a key.

#include <string>

#include <nlohmann/json.hpp>

#include "engine/files/file_util.h"

namespace vantrok::test {

// Marks the first run's tutorial step done, keeping every other setting, so that a test of
// another screen sees it without the tutorial's guide dimming it; a first run finds it there too.
// False when the file there does not read as settings, or cannot be written.
inline bool FinishDemoTutorial(const std::string& persistentDir) {
    const std::string file = engine::JoinPath(persistentDir, "settings.json");
    nlohmann::json settings =
        nlohmann::json::parse(engine::ReadFileText(file).value_or("{}"), nullptr, false);
    if (!settings.is_object()) {
        return false;
    }
    settings["demo_tutorial_heroes"] = {{"int", 1}};
    return engine::CreateDirectories(persistentDir) &&
           engine::WriteFileAtomic(file, settings.dump(), engine::Durability::Fast);
}

} // namespace vantrok::test
