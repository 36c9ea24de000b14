/*
 * Finds or tests a loopback TCP port by really binding and listening on it, then closing the
 * socket. The search and both tests go through one helper, so an answer holds only for that
 * moment.
 */
#include "util/ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvina {

namespace {

std::string os_error(int e) { return std::string(std::strerror(e)) + " (os error " + std::to_string(e) + ")"; }

// Binds a listener on 127.0.0.1:port; gives the bound port or an error.
Result<uint16_t> bind_loopback(uint16_t port, bool reuse_address = false) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return err(os_error(errno));
    int one = 1;
    if (reuse_address) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // Saved first, because close may change errno.
        int e = errno;
        ::close(fd);
        return err(os_error(e));
    }
    ::close(fd);
    // For port 0 the kernel has picked a number, which getsockname wrote into addr; otherwise this
    // is the port asked for.
    return static_cast<uint16_t>(ntohs(addr.sin_port));
}

}  // namespace

Result<uint16_t> find_free_port() { return bind_loopback(0); }

bool port_is_free(uint16_t port) { return bind_loopback(port).ok(); }

bool port_can_listen(uint16_t port) { return bind_loopback(port, true).ok(); }

}  // namespace corvina
