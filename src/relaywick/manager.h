// RelaywickManager: the locked state of the Relaywick router.
#pragma once

#include "util/guarded.h"
#include "util/process.h"
#include "util/restart_policy.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace corvina::relaywick {

inline constexpr const char* kPoisoned = "relaywick mutex poisoned";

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
    std::optional<uint16_t> health_port;
    bool exited = false;
    bool stopped = false;
};

using RelaywickManager = Guarded<RelaywickState>;

void stop_relaywick(RelaywickState& s);

}  // namespace corvina::relaywick
