// Engine commands: start, stop, status, diagnostics, install hint, restart.
#include "commands/handlers.h"
#include "engine/manager.h"
#include "orchestrator/manager.h"
#include "relaywick/manager.h"
#include "tarnwell_server/manager.h"

namespace corvina::commands {

CommandResult engine_start(CommandCall&) { return not_available("engine_start"); }

CommandResult engine_stop(CommandCall& call) {
    auto& states = call.app.states();
    auto engine = states.get<engine::EngineManager>();
    auto e = engine->lock();
    if (e.poisoned()) return err(engine::kPoisoned);
    {
        auto o = states.get<orchestrator::OrchestratorManager>()->lock();
        if (!o.poisoned()) orchestrator::stop_orchestrator(*o);
    }
    engine::stop_engine(*e);
    {
        auto t = states.get<tarnwell_server::TarnwellServerManager>()->lock();
        if (!t.poisoned()) tarnwell_server::stop_tarnwell_server(*t);
    }
    {
        auto r = states.get<relaywick::RelaywickManager>()->lock();
        if (!r.poisoned()) relaywick::stop_relaywick(*r);
    }
    return engine::engine_info_snapshot(*e);
}

CommandResult engine_info(CommandCall& call) {
    auto e = call.app.states().get<engine::EngineManager>()->lock();
    if (e.poisoned()) return err(engine::kPoisoned);
    return engine::engine_info_snapshot(*e);
}

CommandResult engine_doctor(CommandCall&) { return not_available("engine_doctor"); }

CommandResult engine_install(CommandCall&) {
    ExecResult r;
    r.ok = false;
    r.status = -1;
    r.err =
        "Guided install is not supported on Linux yet. Install the Corvina-pinned OpenCode version manually, "
        "then restart Corvina.";
    return r.to_json();
}

CommandResult engine_restart(CommandCall&) { return not_available("engine_restart"); }

}  // namespace corvina::commands
