// The /echo… routes of the companion tests' OpenCode stand-ins (the
// fake-opencode program and the in-process upstream): every method answers
// the request as it arrived, so a test sees what a pass-through forwarded.
#pragma once

#include "common/http.h"

namespace companion_test {

inline void add_echo_routes(httplib::Server& server) {
    auto echo = [](const httplib::Request& req, httplib::Response& res) {
        companion::reply_json(res, 200,
                              companion::json{{"method", req.method},
                                              {"target", req.target},
                                              {"body", req.body},
                                              {"contentType", req.get_header_value("Content-Type")},
                                              {"authorization", req.get_header_value("Authorization")},
                                              {"hostToken", req.get_header_value("X-Tarnwell-Host-Token")},
                                              {"directory", req.get_header_value("x-opencode-directory")}});
    };
    server.Get(R"(/echo.*)", echo);
    server.Post(R"(/echo.*)", echo);
    server.Put(R"(/echo.*)", echo);
    server.Patch(R"(/echo.*)", echo);
    server.Delete(R"(/echo.*)", echo);
}

}  // namespace companion_test
