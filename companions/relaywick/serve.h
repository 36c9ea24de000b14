// `relaywick serve <workspace> [--opencode-url URL]`: the router as a
// service. It answers GET /health on 127.0.0.1:$RELAYWICK_HEALTH_PORT
// (else the configured healthPort, else 3005) with a JSON report, probes
// OpenCode's health every few seconds with the credentials of
// OPENCODE_SERVER_USERNAME / OPENCODE_SERVER_PASSWORD, and keeps the runtime
// note while it runs. Chat channels are configured but not bridged: this
// router has no network access beyond loopback.
//
// Exit codes: 0 after SIGTERM/SIGINT; 1 when the health port cannot be had
// (stderr "Error: listen EADDRINUSE: address already in use 127.0.0.1:<port>");
// 2 for a bad command line, a missing workspace folder or a bad setting.
#pragma once

#include <string>
#include <vector>

namespace relaywick {

int run_serve(const std::vector<std::string>& args);

// `relaywick status [--json]`.
int run_status(const std::vector<std::string>& args);

}  // namespace relaywick
