#include "support/display.h"

#include "support/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <memory>
#include <stdexcept>

namespace corvina::desktop {

namespace {

struct Display {
    Child xvfb;
    std::string name;
};

std::unique_ptr<Display>& display() {
    static std::unique_ptr<Display> d;
    return d;
}

// Xvfb picks a free display number and writes it to the descriptor. Only
// Xvfb holds the pipe's other end, so the read ends with the number or, if
// Xvfb ends without one, with the pipe's end: however long a busy machine
// takes to start it, no clock decides.
std::string read_display_number(int fd) {
    std::string number;
    for (;;) {
        char buf[16];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        number.append(buf, static_cast<size_t>(n));
        if (number.find('\n') != std::string::npos) break;
    }
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    return number;
}

}  // namespace

const std::string& virtual_display() {
    auto& d = display();
    if (d) return d->name;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    auto made = std::make_unique<Display>();
    SpawnOptions options;
    options.keep_fds = {fds[1]};
    made->xvfb = Child({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1400x1000x24",
                        "-nolisten", "tcp", "-noreset"},
                       {{"PATH", "/usr/bin:/bin"}}, options);
    ::close(fds[1]);
    std::string number = read_display_number(fds[0]);
    ::close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    made->name = ":" + number;
    d = std::move(made);
    std::atexit(stop_virtual_display);
    return d->name;
}

void stop_virtual_display() {
    auto& d = display();
    if (d) d->xvfb.stop();
    d.reset();
}

}  // namespace corvina::desktop
