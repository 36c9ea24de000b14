// Orchestrator and sandbox commands.
#include "commands/handlers.h"

namespace corvina::commands {

CommandResult orchestrator_status(CommandCall&) { return not_available("orchestrator_status"); }
CommandResult orchestrator_workspace_activate(CommandCall&) { return not_available("orchestrator_workspace_activate"); }
CommandResult orchestrator_instance_dispose(CommandCall&) { return not_available("orchestrator_instance_dispose"); }
CommandResult orchestrator_start_detached(CommandCall&) { return not_available("orchestrator_start_detached"); }
CommandResult sandbox_stop(CommandCall&) { return not_available("sandbox_stop"); }
CommandResult sandbox_cleanup_tarnwell_containers(CommandCall&) { return not_available("sandbox_cleanup_tarnwell_containers"); }
CommandResult sandbox_doctor(CommandCall&) { return not_available("sandbox_doctor"); }
CommandResult sandbox_debug_probe(CommandCall&) { return not_available("sandbox_debug_probe"); }

}  // namespace corvina::commands
