// TaskPool: a pool of worker threads that grows when every worker is busy (monitor
// and restart tasks block for long),  for the asynchronous
// commands, monitor tasks and restart tasks. Tasks are detached: nothing
// waits for or cancels them.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace corvina {

class TaskPool {
public:
    TaskPool() = default;
    ~TaskPool();
    void spawn(std::function<void()> task);

    // The process-wide pool.
    static TaskPool& shared();

private:
    void worker();
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_tasks;
    std::vector<std::thread> m_threads;
    unsigned m_idle = 0;
    bool m_stop = false;
};

}  // namespace corvina
