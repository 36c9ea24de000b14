// Loopback servers for the desktop tests and benchmarks.
//
// ChunkServer: a raw HTTP/1.1 server whose every response is an endless
// chunked stream, one chunk per interval, noting when each client hangs up.
// With `wait_for_acks`, chunk i+1 is sent only once the client has fetched
// /ack i+1 times (the client's word that it holds chunk i): a client that
// gets chunk i+1 was handed chunk i before the server sent more.
// HttpServer: a cpp-httplib server on a free loopback port, run on its own
// thread for the life of the object.
// SilentServer: takes connections and never answers, so a request to it
// waits for its head for as long as the server lasts.
#pragma once

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace corvina::desktop {

class ChunkServer {
public:
    using Clock = std::chrono::steady_clock;
    // `chunk(i)` gives the text of chunk i; sent every `interval`.
    ChunkServer(std::chrono::milliseconds interval, std::function<std::string(int)> chunk, bool wait_for_acks = false);
    ~ChunkServer();

    int port() const { return m_port; }
    std::string url(const std::string& path = "/stream") const;
    int connections() const { return m_connections; }
    // When the first client to hang up did so (nothing while none has).
    std::optional<Clock::time_point> first_disconnect() const;

private:
    void serve();
    void stream_to(int fd);

    int m_listen = -1;
    int m_port = 0;
    bool wait_for_ack(int fd, int chunk);

    std::chrono::milliseconds m_interval;
    std::function<std::string(int)> m_chunk;
    bool m_wait_for_acks = false;
    std::atomic<int> m_acks{0};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    std::optional<Clock::time_point> m_disconnect;
    std::vector<std::thread> m_threads;
    std::thread m_accept;
};

class HttpServer {
public:
    explicit HttpServer(std::function<void(httplib::Server&)> routes, int port = 0);
    ~HttpServer();
    int port() const { return m_port; }
    bool listening() const { return m_port > 0; }
    std::string url(const std::string& path) const;

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

class SilentServer {
public:
    SilentServer() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(addr);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), size) != 0 || ::listen(m_fd, 16) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
            throw std::runtime_error("the silent server cannot listen");
        }
        m_port = ntohs(addr.sin_port);
    }
    ~SilentServer() { ::close(m_fd); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/never"; }

private:
    int m_fd = -1;
    int m_port = 0;
};

}  // namespace corvina::desktop
