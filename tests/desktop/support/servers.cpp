/*
 * Runs loopback HTTP servers inside the test process. The raw chunk server has one accepting
 * thread that hands each connection to a thread of its own, which reads the request head and then
 * either counts an ack or streams chunks until the client hangs up or the server stops. Acks
 * arrive on other connections than the stream they release, so one atomic count is shared by all
 * of them. Waits for input are polls of at most 100 ms, so the stop flag is seen soon and the
 * destructor can join.
 */
#include "support/servers.h"

#include "support/process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace corvina::desktop {

namespace {

// One send may take only part of the data, so it loops until all is written. MSG_NOSIGNAL turns a
// write to a closed peer into false here, where SIGPIPE would end the whole test process.
bool send_all(int fd, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Chunked encoding gives sizes in hex: 26 bytes become "1a". Size 0 marks the end of the body, so
// chunk texts must not be empty.
std::string hex(size_t n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%zx", n);
    return buf;
}

}  // namespace

ChunkServer::ChunkServer(std::chrono::milliseconds interval, std::function<std::string(int)> chunk, bool wait_for_acks)
    : m_interval(interval), m_chunk(std::move(chunk)), m_wait_for_acks(wait_for_acks) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port was left 0, so the kernel picks a free one and getsockname reads it back.
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listen, 16) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        throw std::runtime_error("chunk server: cannot listen");
    }
    m_port = ntohs(addr.sin_port);
    m_accept = std::thread([this] { serve(); });
}

ChunkServer::~ChunkServer() {
    m_stop = true;
    // The accepting thread is joined first because it alone appends to m_threads; after that the
    // list can be walked without a lock.
    m_accept.join();
    for (auto& t : m_threads) t.join();
    ::close(m_listen);
}

std::string ChunkServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::optional<ChunkServer::Clock::time_point> ChunkServer::first_disconnect() const {
    std::lock_guard lock(m_mutex);
    return m_disconnect;
}

void ChunkServer::serve() {
    while (!m_stop) {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++m_connections;
        m_threads.emplace_back([this, fd] { stream_to(fd); });
    }
}

// Waits out the interval (and, when acks are awaited, the client's ack of
// `chunk`), noticing at once when the client hangs up. False once it has.
bool ChunkServer::wait_for_ack(int fd, int chunk) {
    char buf[4096];
    auto until = Clock::now() + m_interval;
    // Chunk 0 is released by the first ack, chunk 1 by the second. Once the interval is over, a
    // missing ack keeps the loop going in 1 ms polls.
    while (!m_stop && (Clock::now() < until || (m_wait_for_acks && m_acks.load() <= chunk))) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        pollfd p{fd, POLLIN | POLLRDHUP, 0};
        if (::poll(&p, 1, static_cast<int>(std::max<long>(1, std::min<long>(left, 50)))) > 0) {
            // Reading drains what the client sent, so the next poll does not wake for the same
            // bytes.
            ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0 || (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return false;
        }
    }
    return true;
}

void ChunkServer::stream_to(int fd) {
    // The request head is read; only /ack is told apart. A stream never ends.
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos && !m_stop) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
    }
    // The match must lie before the first line break, so a header containing " /ack" does not
    // count as one.
    if (head.find(" /ack") != std::string::npos && head.find(" /ack") < head.find("\r\n")) {
        ++m_acks;
        send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
        ::close(fd);
        return;
    }
    bool open = send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nX-Stream: chunks\r\n"
                             "Cache-Control: no-store\r\nTransfer-Encoding: chunked\r\n\r\n");
    for (int i = 0; open && !m_stop; ++i) {
        std::string text = m_chunk(i);
        open = send_all(fd, hex(text.size()) + "\r\n" + text + "\r\n") && wait_for_ack(fd, i);
    }
    // A stream cut short by the server's own stop is not a hang-up, and later hang-ups leave the
    // first time in place.
    if (!m_stop) {
        std::lock_guard lock(m_mutex);
        if (!m_disconnect) m_disconnect = Clock::now();
    }
    ::close(fd);
}

HttpServer::HttpServer(std::function<void(httplib::Server&)> routes, int port) {
    routes(m_server);
    // A fixed port is this test's alone: without SO_REUSEPORT (which the
    // library sets) a second test run on the machine would bind it too, and
    // the kernel would share the requests between the two.
    m_server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    if (port == 0) {
        m_port = m_server.bind_to_any_port("127.0.0.1");
    } else if (m_server.bind_to_port("127.0.0.1", port)) {
        m_port = port;
    }
    // A failed bind leaves port 0 and no thread: listening() is then false and the destructor has
    // nothing to join.
    if (m_port <= 0) {
        m_port = 0;
        return;
    }
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // httplib's stop() acts on a running server, so the constructor waits for that state before
    // the object can be destroyed.
    wait_until([&] { return m_server.is_running(); }, 5s, 5ms);
}

HttpServer::~HttpServer() {
    m_server.stop();
    if (m_thread.joinable()) m_thread.join();
}

std::string HttpServer::url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

}  // namespace corvina::desktop
