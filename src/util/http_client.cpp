/*
 * Sends one blocking request over a new client and hands back the status and body. The URL is
 * split into the origin the client connects to and the path it asks for, the limits become pairs
 * of seconds and microseconds, and a transport failure becomes an error text with the URL.
 * http_request_ok adds only the status check.
 */
#include "util/http_client.h"

#include <httplib.h>

namespace corvina {

namespace {

struct SplitUrl {
    std::string origin;  // scheme://host:port
    std::string path;
};

Result<SplitUrl> split_url(const std::string& url) {
    auto scheme = url.find("://");
    // The whole scheme must equal "http", so "https" is refused too.
    if (scheme == std::string::npos || url.compare(0, scheme, "http") != 0) return err("Unsupported URL: " + url);
    auto slash = url.find('/', scheme + 3);
    SplitUrl s;
    s.origin = slash == std::string::npos ? url : url.substr(0, slash);
    s.path = slash == std::string::npos ? "/" : url.substr(slash);
    return s;
}

template <class D>
std::pair<time_t, time_t> parts(D d) {
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    return {static_cast<time_t>(us / 1000000), static_cast<time_t>(us % 1000000)};
}

}  // namespace

Result<HttpAnswer> http_request(const std::string& method, const std::string& url, const HttpHeaders& headers,
                                const std::string& body, HttpLimits limits) {
    auto split = split_url(url);
    if (!split) return err(split.error());
    httplib::Client client(split->origin);
    // Connecting and reading share the whole request's limit.
    auto connect = std::min(limits.connect, limits.total / 2);
    // With the default limits connecting gets 2 s and reading 30 s. With a total of 3 s each gets
    // 1.5 s, which parts turns into 1 and 500000.
    auto c = parts(connect);
    auto r = parts(std::min(limits.read, limits.total - connect));
    client.set_connection_timeout(c.first, c.second);
    client.set_read_timeout(r.first, r.second);
    client.set_write_timeout(r.first, r.second);
    httplib::Headers h;
    std::string content_type = "text/plain";
    for (const auto& [k, v] : headers) {
        // Post takes the content type as its own argument, so it is kept out of the header list.
        if (k == "Content-Type") content_type = v;
        else h.emplace(k, v);
    }
    httplib::Result res = method == "GET" ? client.Get(split->path, h)
                                          : client.Post(split->path, h, body, content_type);
    if (!res) return err(httplib::to_string(res.error()) + " (" + url + ")");
    return HttpAnswer{res->status, res->body};
}

Result<HttpAnswer> http_request_ok(const std::string& method, const std::string& url, const HttpHeaders& headers,
                                   const std::string& body, HttpLimits limits) {
    auto answer = http_request(method, url, headers, body, limits);
    if (!answer) return answer;
    if (answer->status >= 400) return err("HTTP status " + std::to_string(answer->status) + " from " + url);
    return answer;
}

}  // namespace corvina
