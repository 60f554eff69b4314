// vantrok-host: runs a package (or the built-in scene) headless or in a window.

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/boot_scene.h"
#include "app/host_options.h"
#include "engine/assets/asset_system.h"
#include "engine/core/engine.h"
#include "engine/core/package.h"
#include "engine/core/time.h"
#include "engine/files/file_util.h"
#include "engine/log.h"
#include "engine/net/reachability.h"
#include "engine/ui/ui_system.h"
#include "host/host_bindings.h"
#include "host/launch/game_manager.h"
#include "host/run_lua.h"
#include "script/binding.h"
#include "script/script_api.h"
#include "sdk/android/android_layer.h"
#include "sdk/services/local_services.h"
#include "sdk/store/local_store.h"

namespace {

int Fail(const std::string& reason) {
    std::fprintf(stderr, "vantrok-host: %s\n", reason.c_str());
    return 1;
}

// Below the persistent data directory: one JSON-lines file per outside service.
constexpr const char* kServiceEventsFolder = "service-events";

std::string DefaultDir(const std::string& kind, const std::string& identifier) {
    std::filesystem::path base = std::filesystem::temp_directory_path() / "vantrok";
    return (base / identifier / kind).string();
}

// --tap, --press and --drag, by game time.
void PlayScriptedInput(const app::HostOptions& options, engine::UiSystem& ui) {
    for (const app::Tap& tap : options.taps) {
        ui.scriptedInput().Tap(tap.path, engine::InputTime::Seconds(tap.seconds));
    }
    for (const engine::PressArgument& press : options.presses) {
        ui.scriptedInput().Press(press.path, engine::InputTime::Seconds(press.seconds),
                                 press.duration);
    }
    for (const engine::DragArgument& drag : options.drags) {
        ui.scriptedInput().TimedDrag(drag.from, drag.to, engine::InputTime::Seconds(drag.seconds),
                                     drag.duration);
    }
}

} // namespace

int main(int argc, char** argv) {
    int exitCode = 0;
    std::optional<app::HostOptions> parsed = app::ParseHostOptions(argc, argv, &exitCode);
    if (!parsed) {
        return exitCode;
    }
    const app::HostOptions& options = *parsed;

    engine::Log::AddSink(std::make_shared<engine::StderrLogSink>());
    if (!options.logFile.empty()) {
        auto fileSink = std::make_shared<engine::FileLogSink>(options.logFile);
        if (!fileSink->IsOpen()) {
            return Fail("cannot write the log file '" + options.logFile + "'");
        }
        engine::Log::AddSink(fileSink);
    }

    sdk::ServicesScenario scenario;
    if (!options.services.empty()) {
        engine::Result<sdk::ServicesScenario> loaded =
            sdk::ServicesScenario::Load(std::filesystem::absolute(options.services).string());
        if (!loaded) {
            return Fail(loaded.error());
        }
        scenario = *std::move(loaded);
    }

    engine::EngineDef def;
    def.app.platform = *engine::ParsePlatformProfile(options.platform);
    def.app.systemLanguage = engine::DetectSystemLanguage();
    def.fixedFrameTime = options.fixedDt;
    def.caFile = options.caFile;
    def.downloadFloorBytesPerSecond = options.downloadFloorBytesPerSecond;
    def.downloadFloorSeconds = options.downloadFloorSeconds;
    std::unique_ptr<engine::Package> package;
    if (!options.package.empty()) {
        auto opened = engine::Package::Open(std::filesystem::absolute(options.package).string());
        if (!opened) {
            return Fail(opened.error());
        }
        package = *std::move(opened);
        const engine::PackageInfo& info = package->Info();
        if (info.isArchive != (def.app.platform == engine::PlatformProfile::Android)) {
            engine::Log::Warning("The {} profile expects a package in {} form; '{}' is in {} form.",
                                 options.platform,
                                 def.app.platform == engine::PlatformProfile::Android ? "archive"
                                                                                      : "directory",
                                 info.path, info.isArchive ? "archive" : "directory");
        }
        def.app.identifier = info.identifier;
        def.app.version = info.version;
        def.app.versionCode = info.versionCode;
        def.app.dataPath = info.path;
    }
    def.app.persistentDataPath = options.persistent.empty()
                                     ? DefaultDir("persistent", def.app.identifier)
                                     : std::filesystem::absolute(options.persistent).string();
    def.app.temporaryCachePath = options.cache.empty()
                                     ? DefaultDir("cache", def.app.identifier)
                                     : std::filesystem::absolute(options.cache).string();
    for (const std::string& dir : {def.app.persistentDataPath, def.app.temporaryCachePath}) {
        if (engine::Status status = engine::CreateDirectories(dir); !status) {
            return Fail(status.error());
        }
    }
    def.settingsFile = engine::JoinPath(def.app.persistentDataPath, "settings.json");
    engine::Reachability::Set(*engine::ParseNetworkReachability(options.network));

    std::optional<sdk::StoreScenario> storeScenario;
    if (!options.store.empty()) {
        auto loaded = sdk::LoadStoreScenario(options.store);
        if (!loaded) {
            return Fail(loaded.error());
        }
        storeScenario = *std::move(loaded);
    }

    host::BindScriptClasses();
    if (!options.dumpScriptApi.empty()) {
        std::string path = std::filesystem::absolute(options.dumpScriptApi).string();
        if (engine::Status status = script::WriteScriptApi(script::Bindings::Global(), path);
            !status) {
            return Fail(status.error());
        }
        return 0;
    }

    std::string bundleCache = engine::JoinPath(def.app.temporaryCachePath, "bundles");
    std::string eventLogs = engine::JoinPath(def.app.persistentDataPath, kServiceEventsFolder);
    engine::Engine engine(std::move(def));
    // After the engine, so that assets go before the scenes that refer to them.
    engine::AssetSystem assets({.cacheDir = bundleCache});
    // The platform's store, keeping its unconfirmed purchases in the persistent data directory.
    std::shared_ptr<sdk::LocalStore> store;
    if (storeScenario) {
        store = sdk::LocalStore::Install(engine, {.scenario = std::move(*storeScenario),
                                                  .dataDir = engine.App().persistentDataPath});
    }
    // The other outside services, before any scene starts one of them.
    sdk::LocalServices services(engine, {.eventLogDir = eventLogs, .scenario = scenario});
    std::vector<engine::BackgroundSpan> backgrounds;
    for (const app::Pause& pause : options.pauses) {
        backgrounds.push_back({.at = pause.at, .duration = pause.duration});
    }
    if (package != nullptr) {
        const engine::PackageInfo& info = package->Info();
        assets.SetResourcesRoot(info.isArchive ? info.path + "!/Resources"
                                               : engine::JoinPath(info.path, "Resources"));
    }
    if (!options.runLua.empty()) {
        // A fresh engine with the start-up's managers and no launch; the file drives the rest
        // (with a package's built-in resources when one is given).
        engine::UiSystem ui(engine, {.headless = true});
        PlayScriptedInput(options, ui);
        // The Android layer without a package behind it.
        sdk::AndroidLayer android(engine, {}, scenario.device);
        engine::RunLimits limits;
        limits.frames = options.frames;
        limits.seconds = options.seconds;
        limits.paced = options.fixedDt == 0;
        limits.backgrounds = backgrounds;
        host::RunLuaOptions run;
        run.path = options.runLua;
        run.luaPaths = options.luaPaths;
        run.args = options.luaArgs;
        host::RunLuaResult result = host::RunLuaFile(engine, run, limits);
        if (!options.screenshot.empty()) {
            if (engine::Status status = ui.SaveScreenshot(options.screenshot); !status) {
                return Fail(status.error());
            }
        }
        engine.NotifyQuit();
        std::fflush(stdout);
        if (result.scriptErrors > 0) {
            // Each was printed where it was met.
            return 1;
        }
        return result.ok ? 0 : Fail(result.error);
    }
    std::string startScene;
    std::unique_ptr<sdk::AndroidLayer> android;
    if (package != nullptr) {
        // The game's Android layer, on this machine.
        android = std::make_unique<sdk::AndroidLayer>(
            engine,
            sdk::ActivitySettings{
                .packagePath = package->Info().path,
                .dataPath = engine::JoinPath(engine.App().persistentDataPath, "StreamingAssets/")},
            scenario.device);
        engine.Scenes().AddFileSource(package->SceneSource());
        startScene = package->Info().startScene;
        if (startScene.empty()) {
            return Fail("the package names no start scene");
        }
    } else {
        engine.Scenes().RegisterBuiltIn(app::kBootSceneName, app::BuildBootScene);
        startScene = app::kBootSceneName;
    }
    if (engine::Status status = engine.Scenes().LoadScene(startScene); !status) {
        return Fail(status.error());
    }

    // The UI: input, events and drawing; a window unless headless (or when none can open).
    engine::UiSystem ui(engine,
                        {.headless = options.headless,
                         .drawHeadless = !options.screenshot.empty() || !options.shots.empty()});
    if (!options.headless && ui.window() == nullptr) {
        engine::Log::Warning("No window: {}; drawing headless.", ui.windowError());
    }
    PlayScriptedInput(options, ui);

    engine::RunLimits limits;
    limits.frames = options.frames;
    limits.seconds = options.seconds;
    limits.paced = options.fixedDt == 0;
    limits.backgrounds = backgrounds;
    if (options.untilScripts) {
        // The launch is over once it has started the scripts' Main.
        limits.until = [] { return host::GameManager::initialize; };
    }
    size_t nextShot = 0;
    engine::Status shotStatus = engine::Status::Success();
    if (!options.shots.empty()) {
        // Checked after each frame: the frame just drawn is the one saved.
        limits.until = [&, until = std::move(limits.until)] {
            while (nextShot < options.shots.size() &&
                   options.shots[nextShot].at <= engine::Time::unscaledTime() + 1e-9) {
                if (engine::Status status = ui.SaveScreenshot(options.shots[nextShot].file);
                    !status && shotStatus) {
                    shotStatus = status;
                }
                ++nextShot;
            }
            return until && until();
        };
    }
    engine::RunResult result = engine.Run(limits);
    engine.NotifyQuit();
    if (android != nullptr) {
        android->Activity().WaitForExtraction();
    }
    if (!options.screenshot.empty()) {
        if (engine::Status status = ui.SaveScreenshot(options.screenshot); !status) {
            return Fail(status.error());
        }
    }
    if (!shotStatus) {
        return Fail(shotStatus.error());
    }
    if (options.untilScripts && result != engine::RunResult::Until) {
        return Fail("the launch stopped before the scripts started");
    }
    return 0;
}
