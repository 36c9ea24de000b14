// Orchestrator and sandbox commands.
#include "commands/handlers.h"
#include "orchestrator/detached.h"
#include "orchestrator/probe.h"
#include "orchestrator/sandbox.h"
#include "orchestrator/status.h"
#include "workspace/state.h"
#include "workspace/runnable.h"

namespace corvina::commands {

// The pointer is dereferenced without a test, so the manager must be registered in the application
// state before one of these commands runs. The reference does not keep the manager alive; the
// state does.
static orchestrator::OrchestratorManager& orchestrator_of(CommandCall& call) {
    return *call.app.states().get<orchestrator::OrchestratorManager>();
}

CommandResult orchestrator_status(CommandCall& call) { return orchestrator::orchestrator_status(orchestrator_of(call)); }

// The daemon would take a relative folder against its own working folder.
CommandResult orchestrator_workspace_activate(CommandCall& call) {
    auto folder = workspace::absolute_path_arg(call.args.text("workspacePath"), "workspacePath");
    if (!folder) return err(folder.error());
    // Trust is asked for the folder as returned by the path check, and before the daemon is
    // called, so a refused folder never reaches the daemon.
    if (auto trusted = workspace::require_trusted_folder(call.app, *folder); !trusted) return err(trusted.error());
    return orchestrator::orchestrator_workspace_activate(orchestrator_of(call), *folder, call.args.opt_text("name"));
}

CommandResult orchestrator_instance_dispose(CommandCall& call) {
    // A relative path is refused here as in activation, but this command makes no trust check of
    // its own.
    auto folder = workspace::absolute_path_arg(call.args.text("workspacePath"), "workspacePath");
    if (!folder) return err(folder.error());
    auto disposed = orchestrator::orchestrator_instance_dispose(orchestrator_of(call), *folder);
    if (!disposed) return err(disposed.error());
    return json(*disposed);
}

CommandResult orchestrator_start_detached(CommandCall& call) {
    orchestrator::DetachedStartArgs a;
    a.workspace_path = call.args.text("workspacePath");
    // Trust is settled before the optional arguments are read and before the start, so a refusal
    // leaves nothing running.
    if (auto trusted = workspace::require_trusted_folder(call.app, a.workspace_path); !trusted) return err(trusted.error());
    a.sandbox_backend = call.args.opt_text("sandboxBackend");
    a.run_id = call.args.opt_text("runId");
    a.tarnwell_token = call.args.opt_text("tarnwellToken");
    a.tarnwell_host_token = call.args.opt_text("tarnwellHostToken");
    auto host = orchestrator::start_detached_orchestrator(call.app, a);
    if (!host) return err(host.error());
    return host->to_json();
}

CommandResult sandbox_stop(CommandCall& call) {
    // The exit signal goes along by address, so the callee sees its live state rather than a copy
    // taken when the command began.
    return orchestrator::sandbox_stop(call.args.text("containerName"), &call.app.exiting());
}

CommandResult sandbox_cleanup_tarnwell_containers(CommandCall& call) {
    auto result = orchestrator::sandbox_cleanup_containers(&call.app.exiting());
    if (!result) return err(result.error());
    return result->to_json();
}

// There is no error branch: the doctor hands back a report in every case, and what went wrong has
// to be read from that report.
CommandResult sandbox_doctor(CommandCall& call) { return orchestrator::run_sandbox_doctor(&call.app.exiting()).to_json(); }

CommandResult sandbox_debug_probe(CommandCall& call) { return orchestrator::run_sandbox_probe(call.app).to_json(); }

}  // namespace corvina::commands
