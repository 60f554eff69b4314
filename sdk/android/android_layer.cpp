/*
 * Installs the activity, the device facts and the notification plug-in for one engine, adds a
 * post-frame system that fires due notifications, and undoes all of it in reverse order on
 * destruction.
 */
#include "sdk/android/android_layer.h"

#include <cmath>

#include "engine/files/file_util.h"
#include "sdk/android/device_activity.h"

namespace sdk {

AndroidLayer::AndroidLayer(engine::Engine& engine, ActivitySettings settings, DeviceFacts device)
    : m_engine(engine) {
    if (settings.packagePath.empty()) {
        settings.packagePath = engine.App().dataPath;
    }
    if (settings.dataPath.empty()) {
        settings.dataPath = engine::JoinPath(engine.App().persistentDataPath, "StreamingAssets/");
    }
    m_activity = LocalActivity::Install(std::move(settings));
    DeviceActivity::Install(device);
    // The plug-in counts in whole milliseconds, so a real time of 2.5 s reaches it as 2500.
    m_notifications = LocalNotificationPlugin::Install([&engine] {
        return static_cast<int64_t>(std::llround(engine.clock().realtimeSinceStartup * 1000.0));
    });
    m_fireSystem =
        engine.AddSystem(engine::FramePhase::PostFrame,
                         [notifications = m_notifications] { notifications->FireDue(); });
}

AndroidLayer::~AndroidLayer() {
    // Removed first, so that no frame fires notifications on a plug-in already uninstalled.
    m_engine.RemoveSystem(m_fireSystem);
    LocalNotificationPlugin::Uninstall();
    DeviceActivity::Uninstall();
    LocalActivity::Uninstall();
}

} // namespace sdk
