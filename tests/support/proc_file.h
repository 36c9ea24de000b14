// Reading a /proc file of a process that may end at any moment.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace corvina::testing {

// The whole text of a /proc file, or "" when the process is gone, also when it
// goes while being read (a stream would throw for that).
inline std::string read_proc_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) text.clear();  // ESRCH: the process went while being read
        break;
    }
    ::close(fd);
    return text;
}

}  // namespace corvina::testing
