/*
 * Turns the first stop signal into one callback on a detached thread, and lets a callback stop a
 * server whose pointer is shared under a mutex with the thread that listens.
 */
#include "common/signals.h"

#include <httplib.h>

#include <chrono>
#include <csignal>
#include <pthread.h>
#include <thread>

namespace companion {

void install_stop_signals(std::function<void(int)> on_stop) {
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    // Threads started later inherit this mask, which leaves the signals for sigwait in the
    // watcher.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set, on_stop = std::move(on_stop)] {
        int sig = 0;
        while (sigwait(&set, &sig) != 0) {
        }
        on_stop(sig);
    }).detach();
}

void ServerStopper::request() {
    std::lock_guard lock(m_mutex);
    m_requested = true;
    if (!m_server) return;
    // The server may be between bind and listen; wait briefly for it to run.
    for (int i = 0; i < 500 && !m_server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    m_server->stop();
}

void ServerStopper::run(httplib::Server& server) {
    {
        std::lock_guard lock(m_mutex);
        if (m_requested) return;
        m_server = &server;
    }
    server.listen_after_bind();
    // Waits for a request() still inside stop(), so the server can't be destroyed during that
    // call.
    std::lock_guard lock(m_mutex);
    m_server = nullptr;
}

}  // namespace companion
