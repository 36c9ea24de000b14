// EngineManager: the locked state of the OpenCode engine. Its lock is the
// outer one: code holding it may take the orchestrator's, the Tarnwell
// server's or the router's lock, one at a time, never the other way round.
#pragma once

#include "util/guarded.h"
#include "util/json.h"
#include "util/process.h"
#include "util/restart_policy.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvina::engine {

inline constexpr const char* kRuntimeDirect = "direct";
inline constexpr const char* kRuntimeOrchestrator = "tarnwell-orchestrator";
inline constexpr const char* kPoisoned = "engine mutex poisoned";

struct EngineState {
    std::vector<std::string> workspace_paths;
    std::optional<std::string> project_dir;
    std::optional<std::string> opencode_bin_path;
    std::optional<std::string> hostname;
    std::optional<std::string> base_url;
    std::optional<std::string> opencode_username;
    std::optional<std::string> opencode_password;
    std::optional<std::string> last_stdout;
    std::optional<std::string> last_stderr;
    RestartBackoff restart;
    std::unique_ptr<ChildProcess> child;
    std::optional<uint16_t> port;
    std::string runtime = kRuntimeDirect;
    bool exited = false;
    bool stopped = false;
    bool prefer_sidecar = false;
    bool opencode_enable_exa = false;
    bool tarnwell_remote_access = false;
};

using EngineManager = Guarded<EngineState>;

// Stops the child (if any) and clears the record; the caller holds the lock.
void stop_engine(EngineState& s);

// EngineInfo of the locked record; a child seen to have exited is released.
json engine_info_snapshot(EngineState& s);

}  // namespace corvina::engine
