// Package version check: the first step after the network check, and the question to the content
// server whether this package is still the current one.

#include <memory>

#include <fmt/format.h>

#include "engine/core/application.h"
#include "engine/core/engine.h"
#include "engine/core/time.h"
#include "engine/json_fields.h"
#include "engine/log.h"
#include "engine/web/web_request.h"
#include "host/core/app_const.h"
#include "host/launch/launch_stages.h"
#include "host/scripthost/util.h"

namespace host {

using engine::Log;

engine::Result<NewVersionJsonParse>
NewVersionJsonParse::CreateFromJSON(std::string_view jsonString) {
    auto json = engine::JsonFields::ParseObject(jsonString, {});
    if (!json) {
        return json.status();
    }
    // Fields are read by name; one that is missing or not a string reads as empty.
    engine::JsonFields fields(*json);
    // The force flag is therefore recognised only as the string "1"; a JSON number 1 reads as
    // empty and the update stays optional.
    auto field = [&](const char* name) { return fields.String(name, "").value_or(""); };
    return NewVersionJsonParse{field("url"), field("version"), field("forceupdate")};
}

// The result is a folder name in the server's URLs, so it has to match the layout there. The macOS
// editor and iOS share one folder, and a platform without a case asks under "unknown".
std::string GetPlatform() {
    switch (Util::Paths().platform) {
    case Platform::Android:
        return "android";
    case Platform::OsxEditor:
    case Platform::Ios:
        return "macosx";
    case Platform::WindowsEditor:
        return "windows";
    default:
        return "unknown";
    }
}

LaunchStages::LaunchStages(LaunchView& view) : m_view(view) {}

std::string LaunchStages::T(std::string_view key) const {
    return LaunchText(m_view.Texts(), key);
}

// The package version is stored before either branch, because the manifest and patch URLs are
// built from it. With hot fixes disabled the server is not asked at all.
engine::Routine LaunchStages::Init() {
    co_await engine::WaitGameSeconds{1};
    AppConst::version = engine::Application::version();
    m_view.KeepAcrossLoads();
    if (m_view.IsDisableHotFix()) {
        CheckExtractResource();
    } else {
        // Started as a routine of its own, so the sleep and frame rate settings below take effect
        // without waiting for the server.
        m_view.StartRoutine(CheckPackageVersion());
    }
    engine::Screen::SetSleepTimeout(engine::SleepTimeout::NeverSleep);
    engine::Application::SetTargetFrameRate(AppConst::GameFrameRate);
}

// Asks the server for the current package version and goes on to the extraction check when it
// matches or when the player puts the update off.
engine::Routine LaunchStages::CheckPackageVersion() {
    const std::string url = updateUrl + "/patch/" + GetPlatform() + "/appversion.json";
    Log::Info("checkversion file url = {}", url);
    auto request = engine::Engine::Current()->Web().Get(url, RecordRequest());
    co_await engine::EndOfFrame{};
    double elapsed = 0;
    bool timedOut = false;
    // Polled instead of awaited so that a silent server can be given up. Time is summed from frame
    // times: with a timeOut of 5 and frames of 0.1 s, that is after about 50 frames.
    while (!request->IsDone()) {
        if (elapsed > timeOut) {
            Log::Info("超时le ");
            timedOut = true;
            break;
        }
        co_await engine::EndOfFrame{};
        elapsed += engine::Time::deltaTime();
    }

    if (timedOut || !request->Succeeded()) {
        if (!timedOut) {
            Log::Warning("{}", request->Error());
        }
        // Abandoned: dropping the request cancels its transfer.
        request.reset();
        // Compares the count before the increment. Counting from 0, the first and second failures
        // retry at once in a new routine, and the third shows the dialog and resets the count.
        const int32_t tries = tryConnectTimes++;
        if (tries == 2) {
            m_view.ShowDialog(T(launch_keys::kVersionCheckFailed), T(launch_keys::kConfirmButton),
                              [this] { m_view.Reload(); }, "", {});
            tryConnectTimes = 0;
        } else {
            m_view.StartRoutine(CheckPackageVersion());
        }
        co_return;
    }

    const std::string text = request->Text();
    Log::Info("{}", text);
    // Screens out an empty reply or one without the url field, such as an error page, before it is
    // parsed.
    if (text.empty() || text.find("url") == std::string::npos) {
        Log::Error("app version check error!");
        co_return;
    }
    auto record = NewVersionJsonParse::CreateFromJSON(text);
    if (!record) {
        Log::Error("Failed to parse the package version record '{}': {}.", url, record.error());
        co_return;
    }
    // Kept in a member because the store button is pressed after this routine and its record are
    // gone.
    storeUrl = record->url;
    const std::string& packageVersion = engine::Application::version();
    // This is string equality, not an ordering: a package newer than the server's record also gets
    // the dialog, and "1.2" differs from "1.2.0".
    if (record->version == packageVersion) {
        CheckExtractResource();
        co_return;
    }
    Log::Info("jsonParse.content = {}", record->version);
    Log::Info("Application.version = {}", packageVersion);
    auto openStore = [this] { engine::Application::OpenURL(storeUrl); };
    // A forced update gets no second button, so the dialog offers no way past the store. Otherwise
    // the second button continues with the installed package.
    if (record->forceupdate == "1") {
        m_view.ShowDialog(T(launch_keys::kNewerPackage), T(launch_keys::kStoreButton), openStore,
                          "", {});
    } else {
        m_view.ShowDialog(T(launch_keys::kNewerPackage), T(launch_keys::kStoreButton), openStore,
                          T(launch_keys::kSecondButton), [this] {
                              m_view.HideDialog();
                              CheckExtractResource();
                          });
    }
}

} // namespace host
