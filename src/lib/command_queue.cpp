/*
 * Routes each command to the caller's thread, the task pool or the single command thread. One
 * mutex guards the waiting jobs, the running command and the count of readers; one condition
 * variable signals new work, finished readers and shutdown.
 */
#include "lib/command_queue.h"

#include "util/task_pool.h"

namespace corvina {

CommandQueue::CommandQueue(App& app) : m_app(app), m_thread([this] { run(); }) {}

// Jobs still queued are run before the thread ends. The wait for readers follows because their
// tasks hold this object's address.
CommandQueue::~CommandQueue() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable()) m_thread.join();
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [this] { return m_readers == 0; });
}

bool CommandQueue::only_engine_ahead() const {
    auto engine = [](const CommandSpec* spec) { return spec && spec->touches == Touches::engine; };
    if (m_running && !engine(m_running)) return false;
    for (const auto& job : m_jobs) {
        // An unknown name has no spec and counts as a command that is not the engine's.
        if (!engine(find_command(job.name))) return false;
    }
    return true;
}

void CommandQueue::submit(std::string name, Payload payload, ReplyFn reply) {
    // The router commands may overlap anything: they leave for the task pool
    // now rather than wait behind the command that is running; the readers of
    // constants answer here and now.
    const CommandSpec* spec = find_command(name);
    if (spec && (spec->runs == Runs::task_pool || spec->runs == Runs::caller)) {
        dispatch_command(m_app, name, payload, std::move(reply));
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        bool beside = spec && spec->runs == Runs::reader && only_engine_ahead();
        if (!beside) {
            m_jobs.push_back(Job{std::move(name), std::move(payload), std::move(reply)});
            m_cv.notify_all();
            return;
        }
        // Counted under the same lock as the check, so the command thread cannot start a queued
        // command in between.
        ++m_readers;
    }
    TaskPool::shared().spawn([this, name = std::move(name), payload = std::move(payload), reply = std::move(reply)] {
        dispatch_command(m_app, name, payload, reply);
        std::lock_guard lock(m_mutex);
        --m_readers;
        m_cv.notify_all();
    });
}

void CommandQueue::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [this] { return m_stop || (!m_jobs.empty() && m_readers == 0); });
            if (m_jobs.empty()) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_running = find_command(job.name);
        }
        // The original is moved into the dispatch, so this copy remains to answer an unknown name.
        auto reply = job.reply;
        if (!dispatch_command(m_app, job.name, job.payload, std::move(job.reply))) {
            reply(Reply{false, not_found_text(job.name)});
        }
        std::lock_guard lock(m_mutex);
        m_running = nullptr;
    }
}

}  // namespace corvina
