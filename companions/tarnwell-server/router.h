// The server's route table: method + path pattern -> handler.
//
// Patterns are written with ":name" segments ("/workspace/:w/skills/:name").
// Paths are split at "/" before percent-decoding, so an encoded "/" inside a
// name or file path stays inside its segment.
#pragma once

#include <httplib.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tarnwell {

struct Call {
    const httplib::Request& req;
    httplib::Response& res;
    std::map<std::string, std::string> params;  // decoded ":name" segments
    std::string scoped_workspace;               // id of a "/w/<id>" prefix, else empty

    const std::string& param(const std::string& name) const { return params.at(name); }
    // Query parameter, empty when absent.
    std::string query(const std::string& name) const;
};

using Handler = std::function<void(Call&)>;

struct Route {
    std::string method;
    std::string pattern;
    Handler handler;
};

class Router {
public:
    void add(std::string method, std::string pattern, Handler handler);
    // The matching route; fills `params`. nullptr when none matches; sets
    // `path_known` when the path matches under another method.
    const Route* match(const std::string& method, const std::vector<std::string>& segments,
                       std::map<std::string, std::string>& params, bool& path_known) const;

private:
    std::vector<Route> m_routes;
    std::vector<std::vector<std::string>> m_patterns;
};

// Splits the path part of a raw request target into decoded segments.
std::vector<std::string> split_target(const std::string& target);

}  // namespace tarnwell
