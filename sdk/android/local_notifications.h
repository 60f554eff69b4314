#pragma once
// The local-notification plug-in, as a local stand-in: notifications are kept with every field
// they were scheduled with, can be cancelled by id, and are logged when they would fire. Firing
// follows the plug-in's clock (wall time by default, as on a device, where they fire with the
// game closed); whoever drives the frame loop calls FireDue.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sdk {

struct NotificationColor {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 255;
};

struct NotificationAction {
    std::string identifier;
    std::string title;
};

struct LocalNotification {
    int id = 0;
    int64_t delayMs = 0; // from the moment it is scheduled
    std::string title;
    std::string message;
    NotificationColor backgroundColor;
    bool sound = true;
    bool vibrate = true;
    bool lights = true;
    std::string bigIcon; // empty: none
    std::string soundName;
    std::string channel = "default";
    std::vector<NotificationAction> actions;
};

class LocalNotificationPlugin {
public:
    // Milliseconds on any fixed origin.
    using Clock = std::function<int64_t()>;

    // The process's plug-in, replacing an earlier one; an empty clock means the system clock.
    static std::shared_ptr<LocalNotificationPlugin> Install(Clock clock = {});
    // Null when none is installed.
    static std::shared_ptr<LocalNotificationPlugin> Current();
    static void Uninstall();

    explicit LocalNotificationPlugin(Clock clock = {});

    // Schedules it to fire delayMs from now; a pending one with the same id is replaced.
    void Schedule(LocalNotification notification);
    // Drops the pending notification with that id; false when there is none.
    bool Cancel(int id);
    // Pending notifications by id.
    std::vector<LocalNotification> Pending() const;
    // Logs and drops every pending notification whose time has come, earliest first.
    std::vector<LocalNotification> FireDue();

private:
    struct Scheduled {
        int64_t fireAtMs = 0;
        LocalNotification notification;
    };

    Clock m_clock;
    mutable std::mutex m_mutex;
    std::map<int, Scheduled> m_pending;
};

} // namespace sdk
