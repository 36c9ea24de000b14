// Orderly ends for the stand-in programs: SIGTERM, SIGINT and SIGHUP are
// blocked in every thread and taken by one watcher thread, which runs the
// program's stop routine once; SIGPIPE is ignored so a vanished client never
// kills a server. Call install_stop_signals() first thing in main, before any
// other thread exists.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

namespace httplib {
class Server;
}

namespace companion {

void install_stop_signals(std::function<void(int signal)> on_stop);

// Stops one server from any thread, also when the request comes before the
// server has begun to listen: run() then returns at once.
class ServerStopper {
public:
    void request();
    bool requested() const { return m_requested.load(); }
    // Listens on the already bound server unless a stop came first.
    void run(httplib::Server& server);

private:
    std::mutex m_mutex;
    std::atomic<bool> m_requested{false};
    httplib::Server* m_server = nullptr;
};

}  // namespace companion
