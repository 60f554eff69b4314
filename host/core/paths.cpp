/*
 * Builds the content and data directories from the platform profile of the running engine, with
 * default facts when there is none.
 */
#include "host/core/paths.h"

#include "engine/core/engine.h"
#include "engine/files/file_util.h"

namespace host {
const engine::ApplicationInfo& ApplicationPaths() {
    // The function returns a reference, so the fallback must outlive the call.
    static const engine::ApplicationInfo idle;
    engine::Engine* current = engine::Engine::Current();
    return current != nullptr ? current->App() : idle;
}

std::string DataPath() {
    const auto& app = ApplicationPaths();
    if (app.platform == Platform::OsxEditor) {
        // Development: beside the project's data folder, so editor runs keep their content apart.
        return engine::ParentPath(app.dataPath) + "/StreamingAssets/";
    }
    return app.persistentDataPath + "/StreamingAssets/";
}

std::string AppContentPath() {
    const auto& app = ApplicationPaths();
    switch (app.platform) {
    case Platform::Android:
        return "jar:file://" + app.dataPath + "!/assets/";
    case Platform::Ios:
        return app.dataPath + "/Raw/";
    default:
        return app.dataPath + "/StreamingAssets/";
    }
}

std::string RelativePath() {
    const auto& app = ApplicationPaths();
    // Linux gets the streaming assets path; the other platforms, editors included, get DataPath().
    bool desktopPlayer = app.platform == Platform::Linux;
    if (!desktopPlayer) {
        return "file:///" + DataPath();
    }
    return "file://" + engine::Application::streamingAssetsPath() + "/";
}

} // namespace host
