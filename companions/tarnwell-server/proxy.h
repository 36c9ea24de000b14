// The pass-through to OpenCode behind "/opencode/…" and "/w/<id>/opencode/…".
//
// The caller has already shown a Tarnwell token. The request goes to
// --opencode-base-url with its method, the rest of its path, its query and
// body unchanged; its Authorization and X-Tarnwell-Host-Token headers are
// dropped and OpenCode's own Basic credentials (TARNWELL_OPENCODE_USERNAME /
// TARNWELL_OPENCODE_PASSWORD) are sent instead, so Tarnwell tokens never
// reach OpenCode and OpenCode's password never reaches the client. When the
// request names no directory (neither an x-opencode-directory header nor a
// "directory" query parameter), the workspace's folder is sent as
// x-opencode-directory.
//
// The answer streams back as it arrives: every chunk OpenCode writes (the
// /event server-sent events above all) is written on to the client at once.
// A client that goes away ends the upstream request. Multipart bodies are not
// passed through (415).
#pragma once

#include "common/result.h"
#include "tarnwell-server/server.h"

#include <httplib.h>

#include <string>

namespace tarnwell {

void forward_to_opencode(Services& services, const httplib::Request& req, httplib::Response& res,
                         const std::string& target, const std::string& directory);

struct UpstreamAnswer {
    int status = 0;
    std::string body;
};

// One small request to OpenCode with a deadline, answer read whole.
companion::Outcome<UpstreamAnswer> call_opencode(Services& services, const std::string& method, const std::string& target,
                                                 const std::string& directory, const std::string& body = "");

}  // namespace tarnwell
