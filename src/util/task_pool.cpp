/*
 * Runs queued tasks on a growing set of threads; the mutex guards the queue, the idle count and
 * the stop flag.
 */
#include "util/task_pool.h"

namespace corvina {

TaskPool::~TaskPool() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_cv.notify_all();
    for (auto& t : m_threads) t.join();
}

void TaskPool::spawn(std::function<void()> task) {
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
        // Compares with the queue length because a notified worker counts as idle until it wakes:
        // one idle worker and two queued tasks start a thread.
        if (m_idle < m_tasks.size()) m_threads.emplace_back([this] { worker(); });
    }
    m_cv.notify_one();
}

void TaskPool::worker() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            ++m_idle;
            m_cv.wait(lock, [this] { return m_stop || !m_tasks.empty(); });
            --m_idle;
            // Stopping still drains the queue first.
            if (m_stop && m_tasks.empty()) return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}

TaskPool& TaskPool::shared() {
    // Never destroyed: detached tasks may still run while the process exits.
    static TaskPool* pool = new TaskPool();
    return *pool;
}

}  // namespace corvina
