#include "lib/command_queue.h"

namespace corvina {

CommandQueue::CommandQueue(App& app) : m_app(app), m_thread([this] { run(); }) {}

CommandQueue::~CommandQueue() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void CommandQueue::submit(std::string name, Payload payload, ReplyFn reply) {
    // The router commands may overlap anything: they leave for the task pool
    // now rather than wait behind the command that is running.
    const CommandSpec* spec = find_command(name);
    if (spec && spec->runs == Runs::task_pool) {
        dispatch_command(m_app, name, payload, std::move(reply));
        return;
    }
    {
        std::unique_lock lock(m_mutex);
        bool idle = m_jobs.empty() && !m_running && !m_inline;
        if (!spec || spec->runs != Runs::caller_when_idle || !idle) {
            m_jobs.push_back(Job{std::move(name), std::move(payload), std::move(reply)});
            lock.unlock();
            m_cv.notify_one();
            return;
        }
        // Nothing is ahead of it: run it here. The command thread starts
        // nothing meanwhile, so a call from another thread still waits for it.
        m_inline = true;
    }
    dispatch_command(m_app, name, payload, std::move(reply));
    {
        std::lock_guard lock(m_mutex);
        m_inline = false;
    }
    m_cv.notify_one();
}

void CommandQueue::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [this] { return m_stop || (!m_jobs.empty() && !m_inline); });
            if (m_jobs.empty()) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_running = true;
        }
        auto reply = job.reply;
        if (!dispatch_command(m_app, job.name, job.payload, std::move(job.reply))) {
            reply(Reply{false, not_found_text(job.name)});
        }
        std::lock_guard lock(m_mutex);
        m_running = false;
    }
}

}  // namespace corvina
