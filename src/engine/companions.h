// What an engine start does after OpenCode runs: hand its address and
// credentials to the Tarnwell server and the Relaywick router, and the
// runtime choice between a direct child and the orchestrator daemon.
//
// A failure of the server or the router start is noted in the engine's
// error tail and never fails the engine start.
#pragma once

#include "engine/manager.h"
#include "lib/app.h"
#include "orchestrator/manager.h"
#include "relaywick/manager.h"
#include "tarnwell_server/manager.h"
#include "util/child_env.h"
#include "util/result.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvina::engine {

struct EngineManagers {
    std::shared_ptr<EngineManager> engine;
    std::shared_ptr<orchestrator::OrchestratorManager> orchestrator;
    std::shared_ptr<tarnwell_server::TarnwellServerManager> tarnwell;
    std::shared_ptr<relaywick::RelaywickManager> relaywick;

    static EngineManagers of(App& app);
};

using SchedulerRunnerSettings = tarnwell_server::SchedulerRunnerSettings;

// The running engine as the companions see it.
struct CompanionStart {
    std::string project_dir;
    std::vector<std::string> workspace_paths;
    std::string opencode_base_url;
    std::string opencode_username;
    std::string opencode_password;
    std::string opencode_bin_path;
    std::optional<uint16_t> router_health_port;
    bool remote_access = false;
    std::optional<SchedulerRunnerSettings> scheduler;
    // Variables for the companions' environment only (the program override).
    std::vector<EnvPair> child_env;
};

bool orchestrator_runtime_available();
std::optional<SchedulerRunnerSettings> resolve_orchestrator_binary(App& app, const std::string& opencode_path);
// The started companion's pid when its record names one.
Result<std::optional<uint32_t>> start_tarnwell_server_for_engine(App& app, const EngineManagers& m,
                                                            const CompanionStart& start);
Result<std::optional<uint32_t>> start_relaywick_for_engine(App& app, const EngineManagers& m, const CompanionStart& start);

// The processes one start_engine_companions call left running.
struct StartedCompanions {
    std::optional<uint32_t> server_pid;
    std::optional<uint32_t> router_pid;
};

// Router health port, then the Tarnwell server and the router side by side;
// each outcome worth telling goes to `note` (the engine's error tail), in
// that order, from the calling thread. Never fails the start. Each companion
// takes only its own lock, never the engine's.
using EngineNote = std::function<void(const std::string& note)>;
StartedCompanions start_engine_companions(App& app, const EngineManagers& m, CompanionStart start,
                                          const EngineNote& note);

// Stops the companions of one start, each only while its record still holds
// the process that start left (a later start's companions stay).
void stop_started_companions(const EngineManagers& m, const StartedCompanions& started);

}  // namespace corvina::engine
