// OutputRelay: carries a child's standard output to this process's own, as it
// comes, and hands each whole line to a handler on the way (how the daemon
// hears OpenCode say that it listens).
//
// open() makes the pipe; its write end goes to the child (SpawnSpec::stdout_fd)
// and start() closes this process's copy and reads on a thread of its own
// until the child's end closes. stop() ends the thread after carrying what is
// already in the pipe, also when a process that outlived the child still
// holds the write end. The handler runs on the relay's thread. A relay serves
// one child at a time: open() again stops it and makes a new pipe for the
// next.
#pragma once

#include "common/result.h"

#include <functional>
#include <string>
#include <thread>

namespace orchestrator {

class OutputRelay {
public:
    using LineHandler = std::function<void(const std::string& line)>;

    // `out` is where the output goes: this process's own by default.
    explicit OutputRelay(LineHandler on_line, int out = 1) : m_on_line(std::move(on_line)), m_out(out) {}
    OutputRelay(const OutputRelay&) = delete;
    OutputRelay& operator=(const OutputRelay&) = delete;
    ~OutputRelay();

    // The descriptor the child writes to.
    companion::Outcome<int> open();
    void start();
    void stop();

private:
    void run();
    // Forwards one chunk and hands over the lines it completes; false at the end.
    bool carry();

    LineHandler m_on_line;
    int m_out;
    int m_read = -1;
    int m_write = -1;
    int m_wake[2] = {-1, -1};
    std::string m_line;
    std::thread m_thread;
};

}  // namespace orchestrator
