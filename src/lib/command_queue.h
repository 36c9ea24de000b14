// CommandQueue: the one command thread. Synchronous commands run here one at
// a time, in arrival order, so the UI thread keeps painting while a long
// command (an engine start) runs. The router commands never enter the queue:
// they leave for the task pool as they arrive and answer from there. Replies
// of queued commands are handed to the caller's callback on this thread.
// A command that reads only the build's constants and the environment
// (Runs::caller) is answered on the caller's thread at once, whatever runs or
// waits: no command changes what it reads, so its place in the order is
// nobody's concern, and a long command (an engine start) never holds it up.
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

    App& m_app;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Job> m_jobs;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace corvina
