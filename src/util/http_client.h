// Small blocking HTTP client of the core for its companions' loopback APIs
// (health, tokens, shutdown, workspaces). Every request has connect, read
// and write deadlines, and the whole request is bounded by `total`.
#pragma once

#include "util/result.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace corvina {

struct HttpLimits {
    std::chrono::milliseconds connect{2000};
    std::chrono::milliseconds read{30000};
    std::chrono::milliseconds total{60000};
};

struct HttpAnswer {
    int status = 0;
    std::string body;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Any answer, whatever its status; an error text for a transport failure.
Result<HttpAnswer> http_request(const std::string& method, const std::string& url, const HttpHeaders& headers,
                                const std::string& body, HttpLimits limits = {});

// Like http_request, but an error status (400 and above) is an error too:
// "HTTP status 503 from http://…".
Result<HttpAnswer> http_request_ok(const std::string& method, const std::string& url, const HttpHeaders& headers,
                                   const std::string& body, HttpLimits limits = {});

}  // namespace corvina
