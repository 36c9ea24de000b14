// The document-start script that defines window.__CORVINA__ in pages of the
// application's own origin: invoke (commands), host (facility calls), listen
// (events), fetch (HTTP through the host, streamed; the page's own fetch for
// the direct origins) and convertFileSrc.
#pragma once

#include <string>
#include <vector>

namespace corvina::host {

// The script with the host's invocation key built in; the key travels with
// every message, and the host answers nothing without it. Requests to one of
// `direct_origins` ("http://127.0.0.1:P", which the page's policy allows) are
// the page's own fetch; all others go through the host.
std::string bridge_script(const std::string& invoke_key, const std::vector<std::string>& direct_origins = {});

}  // namespace corvina::host
