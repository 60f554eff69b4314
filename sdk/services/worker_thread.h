#pragma once
// One worker thread that runs the tasks posted to it in order, as the task schedulers of the
// outside client libraries run their continuations. A task's exception is logged and does not
// stop the ones after it. Stopping drops the tasks not yet started and joins.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace sdk {

class WorkerThread {
public:
    explicit WorkerThread(std::string name);
    ~WorkerThread(); // stops
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Any thread; a task posted after Stop is dropped.
    void Post(std::function<void()> task);
    void Stop();
    std::thread::id Id() const { return m_thread.get_id(); }
    // Blocks until every task posted before the call has run; for tests and shutdown.
    void Drain();

private:
    void Run(std::stop_token stop);

    std::string m_name;
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_tasks;
    bool m_busy = false;
    std::jthread m_thread; // last: joined before the queue it reads goes
};

} // namespace sdk
