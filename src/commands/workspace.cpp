// Workspace registry commands.
#include "commands/handlers.h"

namespace corvina::commands {

CommandResult workspace_bootstrap(CommandCall&) { return not_available("workspace_bootstrap"); }
CommandResult workspace_set_selected(CommandCall&) { return not_available("workspace_set_selected"); }
CommandResult workspace_set_runtime_active(CommandCall&) { return not_available("workspace_set_runtime_active"); }
CommandResult workspace_set_active(CommandCall&) { return not_available("workspace_set_active"); }
CommandResult workspace_create(CommandCall&) { return not_available("workspace_create"); }
CommandResult workspace_create_remote(CommandCall&) { return not_available("workspace_create_remote"); }
CommandResult workspace_update_display_name(CommandCall&) { return not_available("workspace_update_display_name"); }
CommandResult workspace_update_remote(CommandCall&) { return not_available("workspace_update_remote"); }
CommandResult workspace_forget(CommandCall&) { return not_available("workspace_forget"); }
CommandResult workspace_add_authorized_root(CommandCall&) { return not_available("workspace_add_authorized_root"); }
CommandResult workspace_export_config(CommandCall&) { return not_available("workspace_export_config"); }
CommandResult workspace_import_config(CommandCall&) { return not_available("workspace_import_config"); }
CommandResult workspace_tarnwell_read(CommandCall&) { return not_available("workspace_tarnwell_read"); }
CommandResult workspace_tarnwell_write(CommandCall&) { return not_available("workspace_tarnwell_write"); }

std::optional<std::string> read_workspace_tarnwell_config_arg(const json& v) {
    if (!v.is_object()) return invalid_type(v, "struct WorkspaceTarnwellConfig");
    return std::nullopt;
}

}  // namespace corvina::commands
