// OpenCode configuration, resets, MCP sign-in and scheduled jobs.
#include "commands/handlers.h"

namespace corvina::commands {

CommandResult read_opencode_config(CommandCall&) { return not_available("read_opencode_config"); }
CommandResult write_opencode_config(CommandCall&) { return not_available("write_opencode_config"); }
CommandResult nuke_tarnwell_and_opencode_config_and_exit(CommandCall&) { return not_available("nuke_tarnwell_and_opencode_config_and_exit"); }
CommandResult reset_tarnwell_state(CommandCall&) { return not_available("reset_tarnwell_state"); }
CommandResult reset_opencode_cache(CommandCall&) { return not_available("reset_opencode_cache"); }
CommandResult opencode_mcp_auth(CommandCall&) { return not_available("opencode_mcp_auth"); }
CommandResult scheduler_list_jobs(CommandCall&) { return not_available("scheduler_list_jobs"); }
CommandResult scheduler_delete_job(CommandCall&) { return not_available("scheduler_delete_job"); }

}  // namespace corvina::commands
