// What an engine start does after OpenCode runs: hand its address and
// credentials to the Tarnwell server and the Relaywick router, and the
// runtime choice between a direct child and the orchestrator daemon.
//
// The server, router and orchestrator starts are seams that this build does
// not fill yet: each reports that it is unavailable, the start notes that in
// the engine's error tail and goes on, and the orchestrator runtime falls
// back to the direct one.
#pragma once

#include "engine/manager.h"
#include "lib/app.h"
#include "orchestrator/manager.h"
#include "relaywick/manager.h"
#include "tarnwell_server/manager.h"
#include "util/child_env.h"
#include "util/result.h"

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

// The orchestrator program and data folder the Tarnwell server runs
// scheduled jobs with.
struct SchedulerRunnerSettings {
    std::string command;
    std::vector<std::string> args;
    std::string data_dir;
    std::string opencode_path;
};

// The running engine as the companions see it.
struct CompanionStart {
    std::string project_dir;
    std::vector<std::string> workspace_paths;
    std::string opencode_base_url;
    std::string opencode_username;
    std::string opencode_password;
    std::optional<uint16_t> router_health_port;
    bool remote_access = false;
    std::optional<SchedulerRunnerSettings> scheduler;
    // Variables for the companions' environment only (the program override).
    std::vector<EnvPair> child_env;
};

inline constexpr const char* kOrchestratorUnavailable =
    "The orchestrator runtime is not available in this build; OpenCode was started directly.";

bool orchestrator_runtime_available();
std::optional<SchedulerRunnerSettings> resolve_orchestrator_binary(App& app, const std::string& opencode_path);
Result<void> start_tarnwell_server_for_engine(App& app, const EngineManagers& m, const CompanionStart& start);
Result<void> start_relaywick_for_engine(App& app, const EngineManagers& m, const CompanionStart& start);

// Router health port, Tarnwell server and router, in this order; each outcome
// worth telling goes into the engine's error tail. Never fails the start. The
// caller holds the engine lock; the companions' locks are taken one at a time.
void start_engine_companions(App& app, const EngineManagers& m, EngineState& engine, CompanionStart start);

}  // namespace corvina::engine
