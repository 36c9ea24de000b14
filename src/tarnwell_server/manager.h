// TarnwellServerManager: the locked state of the Tarnwell server.
#pragma once

#include "util/guarded.h"
#include "util/process.h"
#include "util/restart_policy.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace corvina::tarnwell_server {

inline constexpr const char* kPoisoned = "tarnwell server mutex poisoned";

struct TarnwellServerState {
    std::optional<std::string> host;
    std::optional<std::string> base_url;
    std::optional<std::string> connect_url;
    std::optional<std::string> mdns_url;
    std::optional<std::string> lan_url;
    std::optional<std::string> client_token;
    std::optional<std::string> owner_token;
    std::optional<std::string> host_token;
    std::optional<std::string> last_stdout;
    std::optional<std::string> last_stderr;
    RestartBackoff restart;
    std::unique_ptr<ChildProcess> child;
    std::optional<uint16_t> port;
    bool exited = false;
    bool stopped = false;
    bool remote_access_enabled = false;
};

using TarnwellServerManager = Guarded<TarnwellServerState>;

void stop_tarnwell_server(TarnwellServerState& s);

}  // namespace corvina::tarnwell_server
