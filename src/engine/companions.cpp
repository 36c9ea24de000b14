#include "engine/companions.h"

#include "util/ports.h"

namespace corvina::engine {

EngineManagers EngineManagers::of(App& app) {
    auto& s = app.states();
    return {s.get<EngineManager>(), s.get<orchestrator::OrchestratorManager>(),
            s.get<tarnwell_server::TarnwellServerManager>(), s.get<relaywick::RelaywickManager>()};
}

bool orchestrator_runtime_available() { return false; }

std::optional<SchedulerRunnerSettings> resolve_orchestrator_binary(App&, const std::string&) { return std::nullopt; }

Result<void> start_tarnwell_server_for_engine(App&, const EngineManagers&, const CompanionStart&) {
    return err("the Tarnwell server cannot be started by this build yet");
}

Result<void> start_relaywick_for_engine(App&, const EngineManagers&, const CompanionStart&) {
    return err("the Relaywick router cannot be started by this build yet");
}

void start_engine_companions(App& app, const EngineManagers& m, EngineState& engine, CompanionStart start) {
    start.scheduler = resolve_orchestrator_binary(app, engine.opencode_bin_path.value_or(""));
    if (auto port = find_free_port()) {
        start.router_health_port = *port;
        append_engine_note(engine, "Relaywick health port: " + std::to_string(*port));
    }
    if (auto r = start_tarnwell_server_for_engine(app, m, start); !r) {
        append_engine_note(engine, "Corvina server: " + r.error());
    }
    if (auto r = start_relaywick_for_engine(app, m, start); !r) {
        append_engine_note(engine, "Relaywick: " + r.error());
    }
}

}  // namespace corvina::engine
