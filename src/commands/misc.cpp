// OpenCode configuration, resets, MCP sign-in and scheduled jobs.
#include "commands/handlers.h"
#include "opencode/config.h"

namespace corvina::commands {

CommandResult read_opencode_config(CommandCall& call) {
    auto file = opencode::read_opencode_config_file(call.args.text("scope"), call.args.text("projectDir"));
    if (!file) return err(file.error());
    return file->to_json();
}

CommandResult write_opencode_config(CommandCall& call) {
    auto written = opencode::write_opencode_config_file(call.args.text("scope"), call.args.text("projectDir"),
                                                        call.args.text("content"));
    if (!written) return err(written.error());
    return written->to_json();
}

CommandResult nuke_tarnwell_and_opencode_config_and_exit(CommandCall&) { return not_available("nuke_tarnwell_and_opencode_config_and_exit"); }
CommandResult reset_tarnwell_state(CommandCall&) { return not_available("reset_tarnwell_state"); }
CommandResult reset_opencode_cache(CommandCall&) { return not_available("reset_opencode_cache"); }
CommandResult opencode_mcp_auth(CommandCall&) { return not_available("opencode_mcp_auth"); }
CommandResult scheduler_list_jobs(CommandCall&) { return not_available("scheduler_list_jobs"); }
CommandResult scheduler_delete_job(CommandCall&) { return not_available("scheduler_delete_job"); }

}  // namespace corvina::commands
