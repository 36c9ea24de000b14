// CommandQueue: the one command thread. Synchronous commands run here one at
// a time, in arrival order, so the UI thread keeps painting while a long
// command (an engine start) runs. The router commands never enter the queue:
// they leave for the task pool as they arrive and answer from there. Replies
// of queued commands are handed to the caller's callback on this thread.
// A command that reads only the build's constants and the environment
// (Runs::caller) is answered on the caller's thread at once, whatever runs or
// waits: no command changes what it reads, so its place in the order is
// nobody's concern, and a long command (an engine start) never holds it up.
// A reader of project files (Runs::reader) leaves for the task pool at once
// when every command running or waiting touches the engine alone
// (Touches::engine); behind any other command it waits in the queue. A queued
// command starts only once the readers that left before it have answered, so
// no write overtakes a read that came first.
#pragma once

#include "lib/dispatch.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace corvina {

class CommandQueue {
public:
    explicit CommandQueue(App& app);
    ~CommandQueue();
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    // Queues one call; `reply` is called exactly once (with the host's
    // "Command {name} not found" for an unknown name).
    void submit(std::string name, Payload payload, ReplyFn reply);

private:
    struct Job {
        std::string name;
        Payload payload;
        ReplyFn reply;
    };
    void run();
    // Under m_mutex: nothing but engine commands runs or waits.
    bool only_engine_ahead() const;

    App& m_app;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Job> m_jobs;
    const CommandSpec* m_running = nullptr;  // the command thread's job
    int m_readers = 0;                       // readers out on the task pool
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace corvina
