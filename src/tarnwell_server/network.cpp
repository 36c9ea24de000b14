/*
 * Asks the kernel for a free TCP port and builds the http addresses under which other machines can
 * reach a given port here. remote_access_urls gathers two facts, the host name and the IPv4
 * address of a default-route interface, and remote_access_urls_from turns them into addresses
 * without querying the system. Either fact may be missing: an empty name or an absent address just
 * leaves its address out. No state is kept between calls.
 */
#include "tarnwell_server/network.h"

#include "tarnwell_server/manager.h"
#include "util/env.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace corvina::tarnwell_server {

Result<uint16_t> os_assigned_port(const std::string& host) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV makes "0" a plain port number, so no service name is looked up.
    hints.ai_flags = AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    if (int rc = ::getaddrinfo(host.c_str(), "0", &hints, &found); rc != 0) return err(::gai_strerror(rc));
    int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    if (fd < 0) {
        ::freeaddrinfo(found);
        return err(std::strerror(errno));
    }
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    bool ok = ::bind(fd, found->ai_addr, found->ai_addrlen) == 0 &&
              ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    // Saved here because close and freeaddrinfo may overwrite errno before the message is built.
    int e = errno;
    ::close(fd);
    ::freeaddrinfo(found);
    if (!ok) return err(std::strerror(e));
    // The host may have resolved to IPv6 or IPv4, and each address type keeps its port in a
    // different struct, in network byte order.
    if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

std::string machine_host_name() {
    // The zeroed buffer and the size less one keep a terminator at the end even if a long name is
    // cut.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

static std::set<std::string> default_route_interfaces() {
    std::set<std::string> names;
    std::ifstream in("/proc/net/route");
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string iface, destination;
        if (fields >> iface >> destination && destination == "00000000") names.insert(iface);
    }
    return names;
}

std::optional<std::string> default_route_ipv4() {
    auto names = default_route_interfaces();
    if (names.empty()) return std::nullopt;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return std::nullopt;
    std::optional<std::string> found;
    for (ifaddrs* a = list; a && !found; a = a->ifa_next) {
        // getifaddrs lists an interface once per address, and ifa_addr may be null, so that is
        // tested before the family is read.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !names.count(a->ifa_name)) continue;
        char text[INET_ADDRSTRLEN] = {};
        auto* in = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) found = text;
    }
    ::freeifaddrs(list);
    return found;
}

RemoteAccessUrls remote_access_urls_from(const std::string& host_name, const std::optional<std::string>& lan_address,
                                         uint16_t port) {
    RemoteAccessUrls urls;
    std::string name = trim(host_name);
    if (!name.empty()) {
        while (name.size() >= 6 && name.compare(name.size() - 6, 6, ".local") == 0) name.resize(name.size() - 6);
        urls.mdns_url = "http://" + name + ".local:" + std::to_string(port);
    }
    if (lan_address) urls.lan_url = "http://" + *lan_address + ":" + std::to_string(port);
    // The numeric address wins because it needs no mDNS lookup on the other machine; with neither
    // fact this stays empty.
    urls.connect_url = urls.lan_url ? urls.lan_url : urls.mdns_url;
    return urls;
}

RemoteAccessUrls remote_access_urls(uint16_t port) {
    return remote_access_urls_from(machine_host_name(), default_route_ipv4(), port);
}

}  // namespace corvina::tarnwell_server
