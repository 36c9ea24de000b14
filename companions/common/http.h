// Small HTTP helpers over cpp-httplib for the stand-in programs: JSON
// answers and the {"code","message"} error shape, bearer tokens, loopback
// checks, CORS for configured origins, listening with an honest error text
// ("address already in use"), free ports, URLs and health polling.
#pragma once

#include "common/json.h"
#include "common/result.h"

#include <httplib.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace companion {

// 127.0.0.0/8, ::1 and IPv4-mapped loopback addresses.
bool is_loopback_address(const std::string& address);
// A host text that resolves to loopback only ("localhost", "127.0.0.1", "::1").
bool is_loopback_host(const std::string& host);

void reply_json(httplib::Response& res, int status, const json& body);
void reply_error(httplib::Response& res, int status, const std::string& code, const std::string& message,
                 const json& details = nullptr);

// The token of "Authorization: Bearer <token>", when present.
std::optional<std::string> bearer_token(const httplib::Request& req);

// Allowed browser origins; "*" allows any.
class Cors {
public:
    explicit Cors(std::vector<std::string> origins = {});
    // Adds the CORS headers for the request's Origin when it is allowed.
    void apply(const httplib::Request& req, httplib::Response& res) const;
    bool enabled() const { return !m_origins.empty(); }

private:
    bool allows(const std::string& origin) const;
    std::vector<std::string> m_origins;
};

// Splits "a,b" lists and trims the entries.
std::vector<std::string> split_list(const std::vector<std::string>& values);

// Makes `server` listen with address reuse only. The library's default is
// SO_REUSEPORT alone, which lets a second server of the same user listen on a
// taken port, and refuses a port whose closed connections are in TIME_WAIT
// for a minute.
void reuse_address_only(httplib::Server& server);

// A server whose worker pool also carries long-lived streams. Its listener
// uses address reuse only: it never shares its port with a running server.
std::unique_ptr<httplib::Server> make_server(size_t threads = 48);

// Binds `server` to host:port. The error text holds the system's words, e.g.
// "listen EADDRINUSE: address already in use 127.0.0.1:3005".
Outcome<int> bind_server(httplib::Server& server, const std::string& host, int port);

// A port that was free on 127.0.0.1 a moment ago.
Outcome<int> find_free_port();

struct Url {
    std::string scheme;  // "http" or "https"
    std::string host;
    int port = 0;
    std::string path;  // without trailing "/", may be empty
    std::string origin() const;
};
Outcome<Url> parse_url(const std::string& text);

// A client for the URL's origin with connect and read deadlines.
std::unique_ptr<httplib::Client> make_client(const Url& url, std::chrono::milliseconds connect,
                                             std::chrono::milliseconds read);

// GETs url+path until it answers 2xx or the deadline passes.
bool wait_http_ok(const Url& url, const std::string& path, const httplib::Headers& headers,
                  std::chrono::milliseconds deadline, const std::function<bool()>& keep_going = nullptr);

std::string basic_auth_value(const std::string& user, const std::string& password);

std::string percent_decode(const std::string& text);
std::string percent_encode(const std::string& text);

}  // namespace companion
