#include "tarnwell-orchestrator/output_relay.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace orchestrator {

namespace {

// A line is looked at only up to this length; the bytes all pass anyway.
constexpr size_t kLineLimit = 4096;

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

void write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nobody reads our output any more: drop it
        data += n;
        size -= static_cast<size_t>(n);
    }
}

}  // namespace

OutputRelay::~OutputRelay() {
    stop();
    close_fd(m_read);
    close_fd(m_write);
}

companion::Outcome<int> OutputRelay::open() {
    // The pipe of a child before goes: each child gets a relay of its own.
    stop();
    close_fd(m_read);
    close_fd(m_write);
    close_fd(m_wake[0]);
    close_fd(m_wake[1]);
    m_line.clear();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return companion::fail(std::string("pipe: ") + std::strerror(errno));
    if (::pipe2(m_wake, O_CLOEXEC) != 0) {
        int err = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return companion::fail(std::string("pipe: ") + std::strerror(err));
    }
    m_read = fds[0];
    m_write = fds[1];
    return m_write;
}

void OutputRelay::start() {
    close_fd(m_write);
    if (m_read >= 0) m_thread = std::thread([this] { run(); });
}

void OutputRelay::stop() {
    if (!m_thread.joinable()) return;
    char wake = 1;
    ssize_t ignored = ::write(m_wake[1], &wake, 1);
    (void)ignored;
    m_thread.join();
    close_fd(m_wake[0]);
    close_fd(m_wake[1]);
}

bool OutputRelay::carry() {
    char buffer[8192];
    ssize_t n = ::read(m_read, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) return false;
    write_all(m_out, buffer, static_cast<size_t>(n));
    for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] != '\n') {
            if (m_line.size() < kLineLimit) m_line += buffer[i];
            continue;
        }
        if (m_on_line) m_on_line(m_line);
        m_line.clear();
    }
    return true;
}

void OutputRelay::run() {
    for (;;) {
        pollfd fds[2] = {{m_read, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents != 0) {
            if (!carry()) return;
            continue;
        }
        if (fds[1].revents != 0) break;
    }
    // Stopped: what is already in the pipe still goes out.
    ::fcntl(m_read, F_SETFL, ::fcntl(m_read, F_GETFL) | O_NONBLOCK);
    while (carry()) {
    }
}

}  // namespace orchestrator
