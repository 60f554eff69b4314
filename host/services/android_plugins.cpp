/*
 * Forwards host requests to the Android activity by method name and converts the answers to C++
 * types. The activity is looked up anew for each request. Content extraction spans several calls:
 * checkObbFile confirms the archive, unZipFile starts the work, and the caller then polls
 * getUnzipState, with getZipedFileNum for progress and getUnzipError after a failure.
 * Notifications bypass the activity and go to their own plug-in, where the id given at scheduling
 * is the one used to cancel.
 */
#include "host/services/android_plugins.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "engine/log.h"
#include "host/core/app_const.h"
#include "host/scripthost/util.h"
#include "sdk/android/local_notifications.h"

namespace host {

namespace {

constexpr const char* kArchiveName = "StreamingAssets.zip";

// Guards the getters that have a neutral answer off Android; the other calls go straight to the
// activity.
bool OnAndroid() {
    return ApplicationPaths().platform == Platform::Android;
}

// Wraps the activity as an argument, for methods that take it as their first parameter besides
// being called on it or on its class.
sdk::AndroidValue Self(const sdk::AndroidRef& activity) {
    return sdk::AndroidValue(activity);
}

// Throws the same exception type as a failed activity call, so callers handle both alike; `call`
// only names the request in the message.
std::shared_ptr<sdk::LocalNotificationPlugin> NotificationPlugin(std::string_view call) {
    auto plugin = sdk::LocalNotificationPlugin::Current();
    if (!plugin) {
        throw sdk::AndroidCallError(
            fmt::format("Failed to call '{}': no local-notification plug-in is loaded.", call));
    }
    return plugin;
}

} // namespace

// Not cached, so a call made after the system has replaced the activity reaches the new one.
sdk::AndroidRef AndroidPlugins::CurrentActivity() {
    return sdk::AndroidClasses::Find(sdk::kPlayerClassName)
        ->Get("currentActivity")
        .AsObject("the player's currentActivity");
}

// Uses the name of the activity's own class, so the lookup follows whichever activity class is
// running.
sdk::AndroidRef AndroidPlugins::ActivityClass(const sdk::AndroidRef& activity) {
    return sdk::AndroidClasses::Find(activity->ClassName());
}

// Only success is remembered. After a false answer, or an exception, the next call asks the
// activity again, so an archive that arrives later is noticed.
bool AndroidPlugins::checkObbFile() {
    if (!obbFileCorrect) {
        auto activity = CurrentActivity();
        obbFileCorrect =
            activity->Call("checkObbFile", {Self(activity), kArchiveName}).AsBool("checkObbFile");
    }
    return obbFileCorrect;
}

void AndroidPlugins::unZipFile(const std::string& fileName) {
    // SplitObb is only logged here; it doesn't decide whether the extraction starts.
    engine::Log::Info("SplitObb = {}", PackageConfig::SplitObb);
    auto activity = CurrentActivity();
    activity->Call("unzipFromObbFile", {Self(activity), fileName});
}

int32_t AndroidPlugins::getZipedFileNum() {
    return static_cast<int32_t>(
        CurrentActivity()->Call("getZipedFileNum").AsInt("getZipedFileNum"));
}

AndroidPlugins::UnzipState AndroidPlugins::getUnzipState() {
    // Kept at 64 bits for the switch, so a large value can't be narrowed into a 0 or 1 by
    // accident.
    const int64_t state = CurrentActivity()->Call("getUnzipState").AsInt("getUnzipState");
    switch (state) {
    case 0:
        return UnzipState::Running;
    case 1:
        return UnzipState::Finished;
    // Any other number, 2 or an unknown 7 alike, counts as failed, so a caller polling for the end
    // doesn't wait on a state it can't interpret.
    default:
        return UnzipState::Failed;
    }
}

std::string AndroidPlugins::getUnzipError() {
    return CurrentActivity()->Call("getUnzipError").AsString("getUnzipError");
}

// Asks the package manager about the package's own name and reads versionCode from the answer. The
// platform check comes first because everything after it needs an activity.
int32_t AndroidPlugins::getVersionCode() {
    if (!OnAndroid()) {
        return 0;
    }
    auto activity = CurrentActivity();
    auto packageName = activity->Call("getPackageName");
    auto info = activity->Call("getPackageManager")
                    .AsObject("getPackageManager")
                    ->Call("getPackageInfo", {packageName, 0})
                    .AsObject("getPackageInfo");
    return static_cast<int32_t>(info->Get("versionCode").AsInt("versionCode"));
}

void AndroidPlugins::copyString(const std::string& content) {
    auto activity = CurrentActivity();
    activity->Call("copyTextToClipboard", {Self(activity), content});
}

std::string AndroidPlugins::getClipboardContent() {
    auto activity = CurrentActivity();
    return activity->Call("getClipboardContent", {Self(activity)}).AsString("getClipboardContent");
}

std::string AndroidPlugins::getMacAddress() {
    return CurrentActivity()->Call("getDeviceMacAddress").AsString("getDeviceMacAddress");
}

void AndroidPlugins::detectNotchScreen() {
    engine::Log::Info("call detectNotchScreen from csharp");
    auto activity = CurrentActivity();
    ActivityClass(activity)->Call("detectNotchScreen", {Self(activity)});
}

int32_t AndroidPlugins::getNotchHeight() {
    // Logged before the platform check, so the line appears off Android too.
    engine::Log::Info("call getNotchHeight from csharp");
    if (!OnAndroid()) {
        return 0;
    }
    return static_cast<int32_t>(
        ActivityClass(CurrentActivity())->Call("getNotchHeight").AsInt("getNotchHeight"));
}

void AndroidPlugins::showNewVersionDialog(const std::string& url, const std::string& title,
                                          const std::string& content, const std::string& confirmBtn,
                                          const std::string& cancelBtn) {
    auto activity = CurrentActivity();
    // Arguments are matched by position, so their order has to stay that of the activity's method.
    activity->Call("showNewVersionDialog",
                   {Self(activity), url, title, content, confirmBtn, cancelBtn});
}

void AndroidPlugins::showObbCheckErrorDialog(const std::string& url, const std::string& title,
                                             const std::string& content,
                                             const std::string& confirmBtn) {
    auto activity = CurrentActivity();
    activity->Call("showObbCheckErrorDialog", {Self(activity), url, title, content, confirmBtn});
}

void AndroidPlugins::notificationMessage(int32_t id, int64_t delayTime, const std::string& title,
                                         const std::string& message, const std::string& sound) {
    // A delay too long for milliseconds stays the longest one rather than wrapping to the past.
    constexpr int64_t kMaxMs = std::numeric_limits<int64_t>::max();
    // 9223372036854775, the largest number of seconds whose product with 1000 still fits in 64
    // bits.
    constexpr int64_t kMaxSeconds = kMaxMs / 1000;
    // 90 seconds become 90000 ms. The test for the upper end precedes the multiplication, since
    // signed overflow is undefined; the lower end is clamped for the same reason. Moderate
    // negative delays are passed on as negative.
    int64_t delayMs = delayTime > kMaxSeconds ? kMaxMs : std::max(delayTime, -kMaxSeconds) * 1000;
    // Callers choose the id, delay, texts and sound name; the rest is fixed for every
    // notification: opaque black background, sound, vibration and lights on, the "default" channel
    // and no action buttons.
    NotificationPlugin("notificationMessage")
        ->Schedule({.id = id,
                    .delayMs = delayMs,
                    .title = title,
                    .message = message,
                    .backgroundColor = {.r = 0, .g = 0, .b = 0, .a = 255},
                    .sound = true,
                    .vibrate = true,
                    .lights = true,
                    .bigIcon = "",
                    .soundName = sound,
                    .channel = "default",
                    .actions = {}});
}

void AndroidPlugins::clearNotification(int32_t id) {
    NotificationPlugin("clearNotification")->Cancel(id);
}

} // namespace host
