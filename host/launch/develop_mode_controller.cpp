/*
 * Decides at launch whether the app runs in development mode and whether hot updates are disabled,
 * using small switch files in the package content directory. The first Awake starts two coroutines
 * that read them; a later Awake reuses the stored results. Development mode adds diagnostic
 * objects and compares the package's build number with the one stored in the persistent directory.
 * updateBuildAppVersion writes that stored number, which a later launch reads back.
 */
#include "host/launch/develop_mode_controller.h"

#include <optional>
#include <string_view>

#include "engine/core/application.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/files/file_util.h"
#include "engine/log.h"
#include "engine/text_lines.h"
#include "engine/web/web_request.h"
#include "host/core/app_const.h"
#include "host/launch/launch_widgets.h"
#include "host/scripthost/util.h"
#include "host/services/android_plugins.h"
#include "host/services/appsflyer_controller.h"
#include "host/services/bugly_controller.h"
#include "host/services/log_viewer.h"
#include "host/services/test_fps_log.h"

namespace host {

namespace {

// The text of a file of the package content directory, read by web request; empty when the
// request fails (a missing switch file counts as absent).
engine::Routine ReadContentFile(std::string name, std::string* text) {
    // The coroutine holds its own copy of `name` and its own share of the request across the wait.
    // `text` is only a pointer, so its target must live until the routine ends; the callers here
    // await it with a local or a member.
    std::shared_ptr<engine::WebRequest> request = engine::Engine::Current()->Web().Get(
        Util::AppContentPath() + name, {.maxBytes = AppConst::MaxRecordBytes});
    co_await request;
    *text = request->Succeeded() ? request->Text() : std::string();
}

// Blanks and line breaks around the number are not part of it: the record files are saved by
// editors and build scripts.
std::optional<long long> ParseRecordNumber(std::string_view text) {
    // " 120\n" gives 120; text that is not a number gives no value.
    return engine::ParseDecimal<long long>(engine::TrimBlanks(text));
}

// The object survives scene changes when an engine is running. The result can be null, so callers
// that use it must check.
engine::GameObject* CreateKept(const char* name) {
    engine::GameObject* object = engine::GameObject::Create(name);
    if (engine::Engine* engine = engine::Engine::Current(); engine && object) {
        engine->Scenes().DontDestroyOnLoad(object);
    }
    return object;
}

} // namespace

VANTROK_REGISTER_TYPE(DevelopModeController) {}

// Null until the development switch file has been found, and again once the object is gone.
engine::GameObject* DevelopModeController::TestAgent() {
    return s_testAgent.Get();
}

// With `inited` cleared as well, the next Awake takes the first-launch path again.
void DevelopModeController::ResetForTests() {
    developModeInfo.clear();
    isDevelopMode = false;
    inited = false;
    disableHotFix = false;
    buildAppVersionEqualed = false;
    newBuildAppVersion.clear();
    strOpenUpdate.clear();
    appInfoContent.clear();
    s_testAgent = nullptr;
}

void DevelopModeController::Awake() {
    // Leaving before `inited` is set lets a later Awake still do the whole initialisation.
    if (!AndroidPlugins::checkObbFile()) {
        return;
    }
    if (!inited) {
        BuglyController::init();
        inited = true;
        MyAppsflyerSDK::init();
        if (gameObject()->parentObject() == nullptr) {
            engine::Engine::Current()->Scenes().DontDestroyOnLoad(gameObject());
        }
        // The two readers wait on separate requests and may finish in either order, so neither may
        // depend on what the other stores.
        StartCoroutine(ReadDevelopMode());
        StartCoroutine(ReadHotFix());
        return;
    }
    // A repeated Awake reads no files and takes the build version as equal without comparing the
    // records.
    buildAppVersionEqualed = true;
    if (isDevelopMode) {
        CreateFpsOverlay();
    }
    // Empty means ReadHotFix has not finished yet; it sets the label itself through updateAppInfo.
    if (!appInfoContent.empty()) {
        launch_widgets::SetLabel(launch_widgets::FindObject(kAppInfoPath), appInfoContent);
    }
}

engine::Routine DevelopModeController::ReadDevelopMode() {
    std::string text;
    co_await ReadContentFile("developmode.txt", &text);
    // Any content turns development mode on; a missing or empty file, or a failed request, leaves
    // it off.
    if (!text.empty()) {
        isDevelopMode = true;
        developModeInfo = text;
        ShowDevelopModeLine(developModeInfo);
        engine::Log::Info("developModeInfo = {}", developModeInfo);
        CreateFpsOverlay();
        s_testAgent = CreateKept("TestAutomationAgent");
        // The file's text doubles as an option list: this substring, in lower case and at any
        // position, adds the profiler object.
        if (text.find("uwa") != std::string::npos) {
            CreateKept("ProfilerAgent");
        }
        ConfigureLogViewer();
        // The build's own version record, compared with the one stored by the last extraction.
        co_await ReadBuildAppVersion();
        co_return;
    }
    engine::Log::Info("not develop mode!");
    engine::PlatformProfile platform = engine::Application::platform();
    // Editors get the diagnostic tools without the switch file, but isDevelopMode stays false.
    if (platform == engine::PlatformProfile::OsxEditor ||
        platform == engine::PlatformProfile::WindowsEditor) {
        CreateFpsOverlay();
        ConfigureLogViewer();
    }
}

engine::Routine DevelopModeController::ReadHotFix() {
    std::string text;
    co_await ReadContentFile("disablehotfix.txt", &text);
    // Only the presence of content counts: a file holding "0" disables hot updates too.
    if (!text.empty()) {
        disableHotFix = true;
        engine::Log::Info("disable hotfix!");
    } else {
        engine::Log::Info("enable hotfix!");
    }
    std::string versionFile = Util::DataPath() + "version.txt";
    // Stays in use when there is no version file or it cannot be read.
    std::string version = "0.1";
    if (engine::IsRegularFile(versionFile)) {
        if (engine::Result<std::string> installed = engine::ReadFileText(versionFile)) {
            version = *installed;
        } else {
            engine::Log::Error("{}", installed.error());
        }
    }
    // Must be set before updateAppInfo, which puts it at the end of the label.
    strOpenUpdate.assign(1, disableHotFix ? '0' : '1');
    updateAppInfo(version);
}

engine::Routine DevelopModeController::ReadBuildAppVersion() {
    co_await ReadContentFile("buildappversion.txt", &newBuildAppVersion);
    engine::Log::Info("newbuildappversion ={}", newBuildAppVersion);
    // Replaces the line that ReadDevelopMode showed before this record was read.
    ShowDevelopModeLine(developModeInfo + "-" + newBuildAppVersion);
    std::string stored;
    std::string path = engine::JoinPath(Util::Paths().persistentDataPath, "buildappversion.txt");
    if (engine::IsRegularFile(path)) {
        // An unreadable record is treated like a missing one: it yields no number below.
        stored = engine::ReadFileText(path).value_or("");
    }
    engine::Log::Info("oldbuildappversion ={}", stored);
    std::optional<long long> oldNumber = ParseRecordNumber(stored);
    std::optional<long long> newNumber = ParseRecordNumber(newBuildAppVersion);
    // A higher stored number also counts: stored 120 against new 118 sets the flag, stored 118
    // against new 120 does not. If either number is missing, the flag stays as it was.
    if (oldNumber && newNumber && *oldNumber >= *newNumber) {
        buildAppVersionEqualed = true;
    }
}

void DevelopModeController::updateAppInfo(const std::string& hotUpdateVersion) {
    // Version 1.2.0 with code 45, hot update version 0.1 and hot updates enabled gives
    // "v1.2.0-45-0.1-1".
    appInfoContent = "v" + engine::Application::version() + "-" +
                     std::to_string(AndroidPlugins::getVersionCode()) + "-" + hotUpdateVersion +
                     "-" + strOpenUpdate;
    engine::Log::Info("App info: {}", appInfoContent);
    launch_widgets::SetLabel(launch_widgets::FindObject(kAppInfoPath), appInfoContent);
}

void DevelopModeController::updateBuildAppVersion() {
    // The new build version is read only in development mode, so otherwise there is no record to
    // store.
    if (developModeInfo.empty()) {
        return;
    }
    std::string path = engine::JoinPath(Util::Paths().persistentDataPath, "buildappversion.txt");
    // The atomic write keeps an interrupted save from leaving half a number for the next
    // comparison.
    if (engine::Status status = engine::WriteFileAtomic(path, newBuildAppVersion); !status) {
        engine::Log::Error("{}", status.error());
    }
}

void DevelopModeController::CreateFpsOverlay() {
    if (engine::GameObject* object = CreateKept("TestFpsLog")) {
        object->AddComponent<TestFpsLog>();
    }
}

void DevelopModeController::ConfigureLogViewer() {
    engine::GameObject* reporter = engine::GameObject::Find("Reporter");
    // The viewer is optional: a scene without a "Reporter" object simply goes without it.
    if (reporter == nullptr) {
        return;
    }
    LogViewer* viewer = reporter->GetComponent<LogViewer>();
    // An existing viewer is reused, so calling this again does not add a second one.
    if (viewer == nullptr) {
        viewer = reporter->AddComponent<LogViewer>();
    }
    viewer->showOnError = true;
    viewer->numOfCircleToShow = 2;
}

void DevelopModeController::ShowDevelopModeLine(const std::string& text) {
    launch_widgets::SetLabel(launch_widgets::FindObject(kDevelopModeInfoPath), text);
}

} // namespace host
