// TarnwellServerManager: the locked state of the local Tarnwell server and
// its supervision: start (port choice, command line, tokens, health wait,
// owner token, remote-access addresses), monitor, automatic restart, stop.
//
// A start holds the lock from its stop of the old server to its answer,
// including the 10 s health wait and the owner-token request. Tokens reach
// the server through its environment only and are never logged. The monitor
// follows the shared supervision rules (util/supervise.h).
#pragma once

#include "lib/app.h"
#include "util/guarded.h"
#include "util/json.h"
#include "util/process.h"
#include "util/restart_policy.h"
#include "util/result.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvina::tarnwell_server {

inline constexpr const char* kPoisoned = "tarnwell server mutex poisoned";

// The orchestrator program and data folder the server runs scheduled jobs with.
struct SchedulerRunnerSettings {
    std::string command;  // empty: none found
    std::vector<std::string> args;
    std::string data_dir;
    std::string opencode_path;  // empty: none
};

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
    uint64_t spawn_id = 0;
    std::optional<uint16_t> port;
    bool exited = false;
    bool stopped = false;
    bool remote_access_enabled = false;
};

using TarnwellServerManager = Guarded<TarnwellServerState>;

struct ServerStart {
    std::vector<std::string> workspace_paths;
    std::optional<std::string> opencode_base_url;
    std::optional<std::string> opencode_username;
    std::optional<std::string> opencode_password;
    std::optional<uint16_t> router_health_port;
    bool remote_access = false;
    std::optional<SchedulerRunnerSettings> scheduler;
};

Result<json> start_tarnwell_server(App& app, const std::shared_ptr<TarnwellServerManager>& manager,
                                   const ServerStart& start, bool automatic);
Result<json> restart_tarnwell_server(App& app, std::optional<bool> remote_access, bool automatic);

void stop_tarnwell_server(TarnwellServerState& s);
json tarnwell_server_info_snapshot(TarnwellServerState& s);

struct RemoteAccessUrls {
    std::optional<std::string> connect_url;
    std::optional<std::string> mdns_url;
    std::optional<std::string> lan_url;
};
RemoteAccessUrls remote_access_urls(uint16_t port);
// The rules of remote_access_urls over given facts (host name, first address
// of an adapter with a default route).
RemoteAccessUrls remote_access_urls_from(const std::string& host_name, const std::optional<std::string>& lan_address,
                                         uint16_t port);

// GET base/health until a 2xx answer or 10 s; false at once when `cancel`
// is raised.
bool wait_for_tarnwell_server(const std::string& base_url, Cancel* cancel = nullptr);
std::optional<std::string> request_owner_token(bool healthy, const std::string& base_url,
                                               const std::string& host_token);

}  // namespace corvina::tarnwell_server
