/*
 * Runs posted closures one at a time, in posting order, on a thread of its own. Post queues under
 * m_mutex and wakes Run, which takes the front task and executes it with the lock released. m_busy
 * covers the time when a task has left the queue but has not finished, so that Drain does not take
 * an empty queue for finished work.
 */
#include "sdk/services/worker_thread.h"

#include "engine/log.h"

namespace sdk {

WorkerThread::WorkerThread(std::string name)
    : m_name(std::move(name)), m_thread([this](std::stop_token stop) { Run(std::move(stop)); }) {}

WorkerThread::~WorkerThread() {
    Stop();
}

void WorkerThread::Post(std::function<void()> task) {
    {
        std::lock_guard lock(m_mutex);
        if (m_thread.get_stop_token().stop_requested()) {
            return;
        }
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void WorkerThread::Stop() {
    m_thread.request_stop();
    // A task may call Stop itself; a thread cannot join itself, so the join is skipped then.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) {
        m_thread.join();
    }
    std::lock_guard lock(m_mutex);
    m_tasks.clear();
    m_idle.notify_all();
}

void WorkerThread::Drain() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] {
        return (m_tasks.empty() && !m_busy) || m_thread.get_stop_token().stop_requested();
    });
}

void WorkerThread::Run(std::stop_token stop) {
    while (true) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            if (!m_wake.wait(lock, stop, [this] { return !m_tasks.empty(); })) {
                return;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
            m_busy = true;
        }
        try {
            // Runs unlocked, so that a task can post further tasks without a deadlock.
            task();
        } catch (const std::exception& error) {
            engine::Log::Error("Failed to run a task on the {} thread: {}", m_name, error.what());
        }
        std::lock_guard lock(m_mutex);
        m_busy = false;
        if (m_tasks.empty()) {
            m_idle.notify_all();
        }
    }
}

} // namespace sdk
