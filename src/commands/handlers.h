// The bodies of the 56 commands, by area. Each takes the decoded arguments
// and answers a JSON result or an error text; they lock the states they need
// themselves.
#pragma once

#include "lib/dispatch.h"

namespace corvina::commands {

// engine (engine.cpp)
CommandResult engine_start(CommandCall&);
// Keeps the engine lock until it returns and takes the Tarnwell and Relaywick locks one after the
// other inside it, so code that holds either of those must not wait for the engine lock. A
// poisoned engine lock ends the command before anything is stopped, while a poisoned lock of the
// other two only skips that stop.
CommandResult engine_stop(CommandCall&);
// In the orchestrator runtime the project folder comes from the active workspace, else the engine
// state, else the auth file. While the daemon answers running false with lastError null, baseUrl
// and port are null even if it reports port 4096, but pid is still given. The engine lock is held
// during the status fetch.
CommandResult engine_info(CommandCall&);
// A missing preferSidecar counts as false.
CommandResult engine_doctor(CommandCall&);
// Installs nothing and answers a normal result with ok false and status -1, so callers must check
// ok rather than wait for an error.
CommandResult engine_install(CommandCall&);
// Copies the last start's settings and releases the engine lock before starting again. The Exa and
// remote access flags are not carried over: left out of the call, they become false. The workspace
// paths shrink to the project folder alone, and without a project folder the command fails.
CommandResult engine_restart(CommandCall&);

// orchestrator and sandbox (orchestrator.cpp)
CommandResult orchestrator_status(CommandCall&);
CommandResult orchestrator_workspace_activate(CommandCall&);
CommandResult orchestrator_instance_dispose(CommandCall&);
CommandResult orchestrator_start_detached(CommandCall&);
CommandResult sandbox_stop(CommandCall&);
CommandResult sandbox_cleanup_tarnwell_containers(CommandCall&);
CommandResult sandbox_doctor(CommandCall&);
CommandResult sandbox_debug_probe(CommandCall&);

// Tarnwell server (tarnwell_server.cpp)
CommandResult tarnwell_server_info(CommandCall&);
CommandResult tarnwell_server_restart(CommandCall&);

// Relaywick router (relaywick.cpp)
CommandResult relaywick_info(CommandCall&);
CommandResult relaywick_start(CommandCall&);
CommandResult relaywick_stop(CommandCall&);
CommandResult relaywick_status(CommandCall&);
CommandResult relaywick_config_set(CommandCall&);

// workspace registry (workspace.cpp)
CommandResult workspace_bootstrap(CommandCall&);
CommandResult workspace_set_selected(CommandCall&);
CommandResult workspace_set_runtime_active(CommandCall&);
CommandResult workspace_set_active(CommandCall&);
CommandResult workspace_create(CommandCall&);
CommandResult workspace_create_remote(CommandCall&);
CommandResult workspace_update_display_name(CommandCall&);
CommandResult workspace_update_remote(CommandCall&);
CommandResult workspace_forget(CommandCall&);
CommandResult workspace_trust(CommandCall&);
CommandResult workspace_add_authorized_root(CommandCall&);
CommandResult workspace_export_config(CommandCall&);
CommandResult workspace_import_config(CommandCall&);
CommandResult workspace_tarnwell_read(CommandCall&);
CommandResult workspace_tarnwell_write(CommandCall&);
std::optional<std::string> read_workspace_tarnwell_config_arg(const json&);

// OpenCode commands and skills (skills.cpp)
CommandResult opencode_command_list(CommandCall&);
CommandResult opencode_command_write(CommandCall&);
CommandResult opencode_command_delete(CommandCall&);
CommandResult import_skill(CommandCall&);
CommandResult install_skill_bundle(CommandCall&);
CommandResult install_skill_template(CommandCall&);
CommandResult list_local_skills(CommandCall&);
CommandResult read_local_skill(CommandCall&);
CommandResult uninstall_skill(CommandCall&);
CommandResult write_local_skill(CommandCall&);
std::optional<std::string> read_opencode_command_arg(const json&);
std::optional<std::string> read_skill_bundle_files_arg(const json&);

// OpenCode configuration, resets, MCP sign-in, scheduled jobs (misc.cpp)
CommandResult read_opencode_config(CommandCall&);
CommandResult write_opencode_config(CommandCall&);
CommandResult nuke_tarnwell_and_opencode_config_and_exit(CommandCall&);
CommandResult reset_tarnwell_state(CommandCall&);
CommandResult reset_opencode_cache(CommandCall&);
CommandResult opencode_mcp_auth(CommandCall&);
CommandResult scheduler_list_jobs(CommandCall&);
CommandResult scheduler_delete_job(CommandCall&);
CommandResult scheduler_plugin_entry(CommandCall&);

// shell (shell.cpp)
CommandResult set_window_decorations(CommandCall&);
CommandResult updater_environment(CommandCall&);
CommandResult app_build_info(CommandCall&);

}  // namespace corvina::commands
