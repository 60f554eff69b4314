/*
 * Holds scheduled notifications in a map by id, each with the absolute time at which it is due,
 * worked out from the plug-in's clock at the moment of scheduling. Cancel takes an entry out by id
 * and FireDue takes out those whose time has come; no timer or thread runs here. One mutex guards
 * the process-wide plug-in pointer, another the pending map of each instance.
 */
#include "sdk/android/local_notifications.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "engine/log.h"

namespace sdk {

namespace {

std::mutex g_installMutex;
std::shared_ptr<LocalNotificationPlugin> g_current;

int64_t SystemMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

// Holders of an earlier plug-in keep it alive through their shared pointer, but its pending
// notifications are not carried over to the new one.
std::shared_ptr<LocalNotificationPlugin> LocalNotificationPlugin::Install(Clock clock) {
    auto plugin = std::make_shared<LocalNotificationPlugin>(std::move(clock));
    std::lock_guard lock(g_installMutex);
    g_current = plugin;
    return plugin;
}

std::shared_ptr<LocalNotificationPlugin> LocalNotificationPlugin::Current() {
    std::lock_guard lock(g_installMutex);
    return g_current;
}

void LocalNotificationPlugin::Uninstall() {
    std::lock_guard lock(g_installMutex);
    g_current.reset();
}

LocalNotificationPlugin::LocalNotificationPlugin(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock(SystemMilliseconds)) {}

void LocalNotificationPlugin::Schedule(LocalNotification notification) {
    int64_t now = m_clock();
    // A negative delay counts as zero. With now 1000 and the largest int64 as delay, the delay
    // exceeds the maximum less 1000, so the time is capped. When now is zero or below the sum
    // cannot overflow, and testing now first keeps the subtraction itself from overflowing.
    int64_t delay = std::max<int64_t>(notification.delayMs, 0);
    // The farthest moment the clock can name, rather than one wrapped into the past.
    int64_t fireAt = now > 0 && delay > std::numeric_limits<int64_t>::max() - now
                         ? std::numeric_limits<int64_t>::max()
                         : now + delay;
    engine::Log::Info("Local notification {} scheduled in {} ms: '{}' - '{}'", notification.id,
                      notification.delayMs, notification.title, notification.message);
    std::lock_guard lock(m_mutex);
    int id = notification.id;
    // Replacing an id replaces its due time too, so scheduling it again restarts the wait.
    m_pending.insert_or_assign(id, Scheduled{fireAt, std::move(notification)});
}

bool LocalNotificationPlugin::Cancel(int id) {
    std::lock_guard lock(m_mutex);
    if (m_pending.erase(id) == 0) {
        engine::Log::Info("Local notification {} cancelled: none pending", id);
        return false;
    }
    engine::Log::Info("Local notification {} cancelled", id);
    return true;
}

std::vector<LocalNotification> LocalNotificationPlugin::Pending() const {
    std::lock_guard lock(m_mutex);
    std::vector<LocalNotification> pending;
    for (const auto& [id, scheduled] : m_pending) {
        pending.push_back(scheduled.notification);
    }
    return pending;
}

std::vector<LocalNotification> LocalNotificationPlugin::FireDue() {
    // One clock reading serves the whole pass, taken before the lock so that a supplied clock
    // never runs under m_mutex.
    int64_t now = m_clock();
    std::vector<Scheduled> due;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (it->second.fireAtMs <= now) {
                due.push_back(std::move(it->second));
                it = m_pending.erase(it);
            } else {
                ++it;
            }
        }
    }
    // The map yields ids in ascending order and the stable sort keeps that for equal times: ids 3,
    // 5 and 9 due at 500, 200 and 500 fire as 5, 3, 9.
    std::stable_sort(due.begin(), due.end(), [](const Scheduled& a, const Scheduled& b) {
        return a.fireAtMs < b.fireAtMs;
    });
    std::vector<LocalNotification> fired;
    for (auto& scheduled : due) {
        const auto& n = scheduled.notification;
        engine::Log::Info("Local notification {} fired on channel '{}': '{}' - '{}' (sound '{}')",
                          n.id, n.channel, n.title, n.message, n.soundName);
        fired.push_back(std::move(scheduled.notification));
    }
    return fired;
}

} // namespace sdk
