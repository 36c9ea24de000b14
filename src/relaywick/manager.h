// RelaywickManager: the locked state of the Relaywick router and its
// supervision: start with retries on a busy health port, startup watch,
// health probe, monitor, automatic restart, stop; and the router's own
// command line (version, status, configuration).
//
// A start holds the lock through up to five attempts of up to 5 s each. The
// OpenCode credentials reach the router through its environment only. The
// monitor follows the shared supervision rules (util/supervise.h).
#pragma once

#include "lib/app.h"
#include "util/guarded.h"
#include "util/json.h"
#include "util/process.h"
#include "util/restart_policy.h"
#include "util/result.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvina::relaywick {

inline constexpr const char* kPoisoned = "relaywick mutex poisoned";
inline constexpr uint16_t kDefaultHealthPort = 3005;
inline constexpr std::chrono::milliseconds kStartupWatch{5000};

struct RelaywickState {
    std::optional<std::string> version;
    std::optional<std::string> workspace_path;
    std::optional<std::string> opencode_url;
    std::optional<std::string> opencode_username;
    std::optional<std::string> opencode_password;
    std::optional<std::string> last_stdout;
    std::optional<std::string> last_stderr;
    RestartBackoff restart;
    std::unique_ptr<ChildProcess> child;
    uint64_t spawn_id = 0;
    std::optional<uint16_t> health_port;
    bool exited = false;
    bool stopped = false;
};

using RelaywickManager = Guarded<RelaywickState>;

struct RelaywickStartArgs {
    std::string workspace_path;
    std::optional<std::string> opencode_url;
    std::optional<std::string> opencode_username;
    std::optional<std::string> opencode_password;
    std::optional<uint16_t> health_port;
};

Result<json> start_relaywick(App& app, const std::shared_ptr<RelaywickManager>& manager,
                             const RelaywickStartArgs& args, bool automatic);
void stop_relaywick(RelaywickState& s);
json relaywick_info_snapshot(RelaywickState& s);
std::optional<RelaywickStartArgs> relaywick_restart_args(const RelaywickState& s);

// GET 127.0.0.1:port/health within 2 s: its JSON when the status is 200.
std::optional<json> relaywick_health(uint16_t port);

// The router's command line: its JSON output, or "Failed to <action>: …".
Result<json> run_relaywick_command(App& app, const std::vector<std::string>& args, const std::string& action);
Result<json> relaywick_info(App& app, RelaywickManager& manager);
Result<json> relaywick_status(App& app, RelaywickManager& manager);
Result<void> relaywick_config_set(App& app, const std::string& key, const std::string& value);

// The router program: the companion beside the executable, else relaywick on PATH.
std::optional<std::filesystem::path> relaywick_program(App& app);

}  // namespace corvina::relaywick
