// The document-start script that defines window.__CORVINA__ in pages of the
// application's own origin: invoke (commands), host (facility calls), listen
// (events), fetch (HTTP through the host, streamed) and convertFileSrc.
#pragma once

#include <string>

namespace corvina::host {

// The script with the host's invocation key built in; the key travels with
// every message, and the host answers nothing without it.
std::string bridge_script(const std::string& invoke_key);

}  // namespace corvina::host
