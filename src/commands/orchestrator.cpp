// Orchestrator and sandbox commands.
#include "commands/handlers.h"
#include "orchestrator/status.h"

namespace corvina::commands {

static orchestrator::OrchestratorManager& orchestrator_of(CommandCall& call) {
    return *call.app.states().get<orchestrator::OrchestratorManager>();
}

CommandResult orchestrator_status(CommandCall& call) { return orchestrator::orchestrator_status(orchestrator_of(call)); }

CommandResult orchestrator_workspace_activate(CommandCall& call) {
    return orchestrator::orchestrator_workspace_activate(orchestrator_of(call), call.args.text("workspacePath"),
                                                         call.args.opt_text("name"));
}

CommandResult orchestrator_instance_dispose(CommandCall& call) {
    auto disposed = orchestrator::orchestrator_instance_dispose(orchestrator_of(call), call.args.text("workspacePath"));
    if (!disposed) return err(disposed.error());
    return json(*disposed);
}

CommandResult orchestrator_start_detached(CommandCall&) { return not_available("orchestrator_start_detached"); }
CommandResult sandbox_stop(CommandCall&) { return not_available("sandbox_stop"); }
CommandResult sandbox_cleanup_tarnwell_containers(CommandCall&) { return not_available("sandbox_cleanup_tarnwell_containers"); }
CommandResult sandbox_doctor(CommandCall&) { return not_available("sandbox_doctor"); }
CommandResult sandbox_debug_probe(CommandCall&) { return not_available("sandbox_debug_probe"); }

}  // namespace corvina::commands
