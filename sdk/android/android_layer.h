#pragma once
// The whole Android layer stand-in for one running engine: the activity (published through the
// player class), the device-facts activity and the local-notification plug-in, whose due
// notifications fire once per frame on the engine's real-time clock. Uninstalled again when
// destroyed; the engine must outlive it.

#include <memory>

#include "engine/core/engine.h"
#include "sdk/android/device_facts.h"
#include "sdk/android/local_activity.h"
#include "sdk/android/local_notifications.h"

namespace sdk {

class AndroidLayer {
public:
    // An empty packagePath means the engine's application data path (the package), an empty
    // dataPath its persistent data path followed by "/StreamingAssets/".
    AndroidLayer(engine::Engine& engine, ActivitySettings settings = {}, DeviceFacts device = {});
    ~AndroidLayer();
    AndroidLayer(const AndroidLayer&) = delete;
    AndroidLayer& operator=(const AndroidLayer&) = delete;

    LocalActivity& Activity() { return *m_activity; }
    LocalNotificationPlugin& Notifications() { return *m_notifications; }

private:
    engine::Engine& m_engine;
    std::shared_ptr<LocalActivity> m_activity;
    std::shared_ptr<LocalNotificationPlugin> m_notifications;
    engine::Engine::SystemId m_fireSystem = 0;
};

} // namespace sdk
