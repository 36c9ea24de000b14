#include "util/opencode_listen.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace corvina {

std::optional<uint16_t> opencode_listening_port(std::string_view line) {
    if (!line.starts_with(kOpencodeListeningPrefix)) return std::nullopt;
    std::string_view url = line.substr(kOpencodeListeningPrefix.size());
    while (!url.empty() && std::isspace(static_cast<unsigned char>(url.back()))) url.remove_suffix(1);
    if (!url.starts_with("http://")) return std::nullopt;
    url.remove_prefix(7);
    url = url.substr(0, url.find('/'));
    size_t colon = url.rfind(':');
    // "[::1]:PORT": the port follows the bracket, never a colon inside it.
    if (colon == std::string_view::npos || colon + 1 == url.size() || url.find(']', colon) != std::string_view::npos)
        return std::nullopt;
    uint32_t port = 0;
    for (char c : url.substr(colon + 1)) {
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + static_cast<uint32_t>(c - '0');
        if (port > 65535) return std::nullopt;
    }
    if (port == 0) return std::nullopt;
    return static_cast<uint16_t>(port);
}

bool opencode_could_not_listen(std::string_view output) {
    std::string lower(output);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // OpenCode's own name for a server that could not listen, and the
    // system's words for the cause that matters here.
    for (std::string_view sign : {"serveerror", "eaddrinuse", "address already in use"}) {
        if (lower.find(sign) != std::string::npos) return true;
    }
    return false;
}

}  // namespace corvina
