#pragma once
// The named manager "TimeManager": timers that call back after an interval of scaled game time,
// a given number of times or until removed. Callbacks run in Update, in the order the timers
// were added; a callback may add and remove timers. A callback that throws is logged.

#include <cstdint>
#include <functional>
#include <vector>

#include "host/core/base.h"

namespace host {

class TimerManager : public Manager {
    VANTROK_OBJECT(TimerManager, Manager)
    // `repeat` calls (0 or less: until removed), the first one `interval` seconds from now.
    // Returns the timer's id, never 0.
    int AddTimer(double interval, int repeat, std::function<void()> callback);
    // False when no such timer runs.
    bool RemoveTimer(int id);
    void RemoveAll();
    bool HasTimer(int id) const;
    size_t Count() const { return m_timers.size(); }

    void Update() override;

private:
    struct Timer {
        int id;
        double interval;
        double due;
        int left; // 0 or less: unlimited
        std::function<void()> callback;
    };

    std::vector<Timer> m_timers;
    double m_elapsed = 0;
    int m_nextId = 1;
};

} // namespace host
