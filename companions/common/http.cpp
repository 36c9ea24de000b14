/*
 * Builds the server and client sides of HTTP on cpp-httplib. On the server side, make_server
 * configures an instance, bind_server attaches it to a port, and handlers use the reply, token and
 * Cors helpers per request. On the client side, parse_url splits a text into a Url, make_client
 * connects to its origin, and wait_http_ok polls through such a client. The encoding helpers at
 * the end are pure functions on strings. Cors holds its origin list from construction on; the free
 * functions share no state.
 */
#include "common/http.h"

#include "common/args.h"
#include "common/files.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace companion {

bool is_loopback_address(const std::string& address) {
    std::string a = address;
    if (a.rfind("::ffff:", 0) == 0) a = a.substr(7);
    in_addr v4{};
    if (::inet_pton(AF_INET, a.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, a.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

// No name lookup takes place: apart from the exact, lower-case "localhost", a host name is not a
// numeric address and yields false.
bool is_loopback_host(const std::string& host) { return host == "localhost" || is_loopback_address(host); }

void reply_json(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(compact_json(body), "application/json");
}

void reply_error(httplib::Response& res, int status, const std::string& code, const std::string& message,
                 const json& details) {
    json body = {{"code", code}, {"message", message}};
    // A null details value leaves the member out instead of sending "details": null.
    if (!details.is_null()) body["details"] = details;
    reply_json(res, status, body);
}

std::optional<std::string> bearer_token(const httplib::Request& req) {
    if (!req.has_header("Authorization")) return std::nullopt;
    std::string value = req.get_header_value("Authorization");
    // 7 is the length of "bearer " with its blank. The scheme is compared in lower case, so
    // "BEARER abc" yields "abc", while "Basic abc" yields nothing.
    if (value.size() < 7) return std::nullopt;
    std::string scheme = value.substr(0, 7);
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "bearer ") return std::nullopt;
    std::string token = trim(value.substr(7));
    // A header with the scheme but only blanks after it counts as having no token.
    if (token.empty()) return std::nullopt;
    return token;
}

Cors::Cors(std::vector<std::string> origins) : m_origins(std::move(origins)) {}

bool Cors::allows(const std::string& origin) const {
    for (const auto& o : m_origins)
        if (o == "*" || o == origin) return true;
    return false;
}

// Leaves the response untouched when the request has no Origin or the origin is not in the list;
// the browser then withholds the answer from the page.
void Cors::apply(const httplib::Request& req, httplib::Response& res) const {
    if (!req.has_header("Origin")) return;
    std::string origin = req.get_header_value("Origin");
    if (!allows(origin)) return;
    // The request's own origin is echoed, even when the list holds "*". The answer therefore
    // depends on the Origin header, and Vary tells caches not to reuse it for another origin.
    res.set_header("Access-Control-Allow-Origin", origin);
    res.set_header("Vary", "Origin");
    res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
    // A preflight names the headers it wants to send, and these are granted as asked. Without that
    // header the fixed list is sent.
    std::string requested = req.get_header_value("Access-Control-Request-Headers");
    res.set_header("Access-Control-Allow-Headers",
                   requested.empty() ? "Authorization, Content-Type, X-Tarnwell-Host-Token, x-opencode-directory"
                                     : requested);
    res.set_header("Access-Control-Max-Age", "600");
}

std::vector<std::string> split_list(const std::vector<std::string>& values) {
    std::vector<std::string> out;
    for (const auto& v : values) {
        size_t start = 0;
        // The bound includes v.size() so that an empty tail after a last comma is still visited
        // and then dropped: "a, b,,c," gives a, b and c.
        while (start <= v.size()) {
            size_t comma = v.find(',', start);
            std::string item = trim(v.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (!item.empty()) out.push_back(item);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    return out;
}

void reuse_address_only(httplib::Server& server) {
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
}

std::unique_ptr<httplib::Server> make_server(size_t threads) {
    auto server = std::make_unique<httplib::Server>();
    reuse_address_only(*server);
    // The server takes ownership of the pool made here. A worker stays with its connection while
    // that is kept alive, so the thread count limits how many connections are served at once.
    server->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server->set_keep_alive_max_count(1000);
    server->set_read_timeout(std::chrono::seconds(30));
    server->set_write_timeout(std::chrono::seconds(30));
    // The limit for a request body is 64 MiB.
    server->set_payload_max_length(64ull * 1024 * 1024);
    return server;
}

namespace {

// Binds a throw-away socket the way the server will, to learn the system's
// reason when the port cannot be had.
Outcome<void> probe_bind(const std::string& host, int port) {
    // A colon can only occur in an IPv6 literal here, since the port is passed separately.
    bool v6 = host.find(':') != std::string::npos;
    int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail("socket: " + errno_text(errno));
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    int rc;
    if (v6) {
        sockaddr_in6 addr{};
        addr.sin6_family = AF_INET6;
        addr.sin6_port = htons(static_cast<uint16_t>(port));
        if (::inet_pton(AF_INET6, host.c_str(), &addr.sin6_addr) != 1) {
            ::close(fd);
            return fail("listen: invalid address " + host);
        }
        rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } else {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        // inet_pton reads numeric addresses and does no lookup, so "localhost" is translated by
        // hand. Other host names end as an invalid address.
        std::string h = host == "localhost" ? "127.0.0.1" : host;
        if (::inet_pton(AF_INET, h.c_str(), &addr.sin_addr) != 1) {
            ::close(fd);
            return fail("listen: invalid address " + host);
        }
        rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    // Saved before close can change it; the value matters only when rc is not 0.
    int err = errno;
    ::close(fd);
    if (rc == 0) return {};
    std::string where = host + ":" + std::to_string(port);
    if (err == EADDRINUSE) return fail("listen EADDRINUSE: address already in use " + where);
    if (err == EACCES) return fail("listen EACCES: permission denied " + where);
    return fail("listen: " + errno_text(err) + " " + where);
}

}  // namespace

// With a fixed port, the probe runs first because httplib reports failure without a reason. With
// port 0 the system picks one, and the return value is the way to learn which. The server is bound
// afterwards but does not yet handle requests; the caller still has to start it.
Outcome<int> bind_server(httplib::Server& server, const std::string& host, int port) {
    if (port != 0) {
        auto probe = probe_bind(host, port);
        if (!probe) return fail(probe.error());
        if (!server.bind_to_port(host.c_str(), port)) {
            // Another process can take the port between the probe and the real bind. A second
            // probe fetches the reason; if it succeeds, the cause has gone and a general text is
            // used.
            auto again = probe_bind(host, port);
            return fail(again ? "listen: cannot bind " + host + ":" + std::to_string(port) : again.error());
        }
        return port;
    }
    int chosen = server.bind_to_any_port(host.c_str());
    if (chosen <= 0) return fail("listen: cannot bind " + host + " to any port");
    return chosen;
}

// Binds to port 0 so that the kernel picks a port, then reads the choice back with getsockname.
// Closing the socket gives up the port, so another process may take it before the caller binds.
Outcome<int> find_free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail("socket: " + errno_text(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        int err = errno;
        ::close(fd);
        return fail("Failed to allocate free port: " + errno_text(err));
    }
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        int err = errno;
        ::close(fd);
        return fail("Failed to read allocated port: " + errno_text(err));
    }
    ::close(fd);
    return static_cast<int>(ntohs(addr.sin_port));
}

std::string Url::origin() const {
    bool default_port = (scheme == "http" && port == 80) || (scheme == "https" && port == 443);
    std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return scheme + "://" + h + (default_port ? "" : ":" + std::to_string(port));
}

Outcome<Url> parse_url(const std::string& text) {
    std::string t = trim(text);
    Url url;
    size_t sep = t.find("://");
    if (sep == std::string::npos) return fail("not an absolute URL: " + t);
    url.scheme = t.substr(0, sep);
    for (auto& c : url.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (url.scheme != "http" && url.scheme != "https") return fail("URL must use http or https: " + t);
    std::string rest = t.substr(sep + 3);
    size_t slash = rest.find_first_of("/?#");
    // Without a path, query or fragment, slash is npos and substr takes the whole rest.
    std::string authority = rest.substr(0, slash);
    std::string path = slash == std::string::npos ? "" : rest.substr(slash);
    if (authority.find('@') != std::string::npos) return fail("URL must not carry credentials");
    std::string port_text;
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        if (close == std::string::npos) return fail("invalid URL host: " + t);
        // For "[::1]:3005" the bracket closes at 4, so the host is the 3 characters from 1 and the
        // port text starts at 6. The host is stored without brackets; origin() adds them again.
        url.host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') return fail("invalid URL host: " + t);
            port_text = authority.substr(close + 2);
        }
    } else {
        size_t colon = authority.rfind(':');
        url.host = authority.substr(0, colon);
        if (colon != std::string::npos) port_text = authority.substr(colon + 1);
    }
    if (url.host.empty()) return fail("URL has no host: " + t);
    if (port_text.empty()) {
        url.port = url.scheme == "https" ? 443 : 80;
    } else {
        auto port = parse_port(port_text);
        if (!port || *port == 0) return fail("invalid URL port: " + t);
        url.port = *port;
    }
    // Query and fragment are dropped, and so are trailing slashes, so that callers can append
    // "/name" without doubling the slash. A bare "/" becomes empty.
    size_t cut = path.find_first_of("?#");
    if (cut != std::string::npos) path = path.substr(0, cut);
    while (!path.empty() && path.back() == '/') path.pop_back();
    url.path = path;
    return url;
}

std::unique_ptr<httplib::Client> make_client(const Url& url, std::chrono::milliseconds connect,
                                             std::chrono::milliseconds read) {
    // The client knows the origin only; callers must put url.path in front of their request paths,
    // as wait_http_ok does.
    auto client = std::make_unique<httplib::Client>(url.origin());
    client->set_connection_timeout(connect);
    client->set_read_timeout(read);
    client->set_write_timeout(read);
    // Paths are sent as given, so the caller must have escaped them; encoding here would turn
    // "%2F" into "%252F".
    client->set_url_encode(false);
    return client;
}

bool wait_http_ok(const Url& url, const std::string& path, const httplib::Headers& headers,
                  std::chrono::milliseconds deadline, const std::function<bool()>& keep_going) {
    // The steady clock keeps the deadline right when the system time is changed. It is checked
    // between requests, so a request already under way can run past it, and a deadline of zero
    // sends none.
    auto end = std::chrono::steady_clock::now() + deadline;
    auto client = make_client(url, std::chrono::milliseconds(500), std::chrono::milliseconds(2000));
    while (std::chrono::steady_clock::now() < end) {
        // Asked before each request, so a caller can end the wait early, for example when the
        // process it waits for has died.
        if (keep_going && !keep_going()) return false;
        auto res = client->Get((url.path + path).c_str(), headers);
        if (res && res->status >= 200 && res->status < 300) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

std::string basic_auth_value(const std::string& user, const std::string& password) {
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string in = user + ":" + password;
    std::string out;
    size_t i = 0;
    // Base64: 3 bytes form 24 bits, read as four 6-bit table indexes. User "a" and password "b"
    // give "a:b", bits 0x613A62, indexes 24, 19, 41 and 34, hence "YTpi".
    while (i + 2 < in.size()) {
        unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                     static_cast<unsigned char>(in[i + 2]);
        out += {table[v >> 18], table[(v >> 12) & 63], table[(v >> 6) & 63], table[v & 63]};
        i += 3;
    }
    // A remainder of one byte gives two characters and "==", two bytes give three and "=". Empty
    // user and password leave ":" and give "Og==".
    if (i + 1 == in.size()) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        out += {table[v >> 18], table[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
        out += {table[v >> 18], table[(v >> 12) & 63], table[(v >> 6) & 63], '='};
    }
    return "Basic " + out;
}

std::string percent_decode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Malformed escapes are copied as they stand: "100%" and "%zz" come back unchanged.
        // Checking both digits first also keeps stoi from throwing. "+" is not turned into a
        // blank.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string percent_encode(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // Works on unsigned bytes, so that c >> 4 stays within 0 to 15 for non-ASCII text: the bytes
    // C3 A9 become "%C3%A9". "/" is escaped too, so encode single path segments, not whole paths.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out += {'%', digits[c >> 4], digits[c & 15]};
        }
    }
    return out;
}

}  // namespace companion
