#include "host/scripthost/timer_manager.h"

#include <algorithm>

#include "engine/core/time.h"
#include "engine/log.h"
#include "host/core/manager_name.h"

namespace host {

VANTROK_REGISTER_TYPE(TimerManager) {}

int TimerManager::AddTimer(double interval, int repeat, std::function<void()> callback) {
    int id = m_nextId++;
    interval = std::max(interval, 0.0);
    m_timers.push_back({id, interval, m_elapsed + interval, repeat, std::move(callback)});
    return id;
}

bool TimerManager::RemoveTimer(int id) {
    return std::erase_if(m_timers, [id](const Timer& timer) { return timer.id == id; }) > 0;
}

void TimerManager::RemoveAll() {
    m_timers.clear();
}

bool TimerManager::HasTimer(int id) const {
    return std::any_of(m_timers.begin(), m_timers.end(),
                       [id](const Timer& timer) { return timer.id == id; });
}

void TimerManager::Update() {
    m_elapsed += engine::Time::deltaTime();
    // Callbacks may change the list: walk the ids that were due when the frame began, and
    // fire each timer at most once per frame.
    // A callback may also destroy this manager at once.
    engine::Ref<TimerManager> self(this);
    std::vector<int> due;
    for (const Timer& timer : m_timers) {
        if (timer.due <= m_elapsed) {
            due.push_back(timer.id);
        }
    }
    for (int id : due) {
        auto it = std::find_if(m_timers.begin(), m_timers.end(),
                               [id](const Timer& timer) { return timer.id == id; });
        if (it == m_timers.end()) {
            continue;
        }
        auto callback = it->callback;
        bool last = it->left == 1;
        if (last) {
            m_timers.erase(it);
        } else {
            if (it->left > 1) {
                --it->left;
            }
            it->due = m_elapsed + it->interval;
        }
        if (callback) {
            // One failing callback must not hold back the timers after it, frame after frame.
            try {
                callback();
            } catch (const std::exception& error) {
                engine::Log::Error("Failed to run timer {}: {}", id, error.what());
            }
            if (!self) {
                return;
            }
        }
    }
}

// Base's accessor lives beside the manager it returns.
TimerManager* Base::TimerManager() {
    return Cached(m_TimerMgr, ManagerName::Timer);
}

} // namespace host
