// OpenCode configuration, resets, MCP sign-in and scheduled jobs.
#include "commands/handlers.h"
#include "opencode/config.h"
#include "opencode/files.h"
#include "opencode/mcp_auth.h"
#include "opencode/resets.h"
#include "opencode/text.h"
#include "opencode/scheduler.h"
#include "workspace/runnable.h"

namespace corvina::commands {

CommandResult read_opencode_config(CommandCall& call) {
    auto file = opencode::read_opencode_config_file(call.args.text("scope"), call.args.text("projectDir"), call.args.opt_text("file"));
    if (!file) return err(file.error());
    json answer = file->to_json();
    // Both top files are OpenCode's; the editor offers the choice when both exist.
    if (opencode::trim_text(call.args.text("scope")) == "project") answer["files"] = opencode::project_config_names(call.args.text("projectDir"));
    return answer;
}

CommandResult write_opencode_config(CommandCall& call) {
    auto written = opencode::write_opencode_config_file(call.args.text("scope"), call.args.text("projectDir"),
                                                        call.args.text("content"), call.args.opt_text("file"));
    if (!written) return err(written.error());
    return written->to_json();
}

// The page ends the application once this answered and it cleared its own
// storage; a failure leaves both running and says what was removed.
CommandResult nuke_tarnwell_and_opencode_config_and_exit(CommandCall& call) {
    auto wiped = opencode::wipe_desktop_state(call.app);
    if (!wiped) return err(wiped.error());
    return wiped->to_json();
}

CommandResult reset_tarnwell_state(CommandCall& call) {
    auto report = opencode::reset_tarnwell_state(call.app, call.args.text("mode"));
    if (!report) return err(report.error());
    return report->to_json();
}

CommandResult reset_opencode_cache(CommandCall&) { return opencode::reset_opencode_cache().to_json(); }

// The `plugin` list entry naming the scheduler plugin shipped with the
// application (the file URL of its folder, as new workspaces get it), or null
// when this copy of the application has none.
CommandResult scheduler_plugin_entry(CommandCall& call) {
    auto entries = workspace::own_plugin_entries(call.app);
    return entries.empty() ? json(nullptr) : json(entries.front());
}

CommandResult opencode_mcp_auth(CommandCall& call) {
    auto result = opencode::opencode_mcp_auth(call.app, call.args.text("projectDir"), call.args.text("serverName"));
    if (!result) return err(result.error());
    return result->to_json();
}

namespace {

// A scope root, when one is given, is a folder like any other.
std::optional<std::string> relative_scope_root(CommandCall& call) {
    auto root = call.args.opt_text("scopeRoot");
    if (!root || opencode::trim_text(*root).empty()) return std::nullopt;
    if (auto checked = opencode::folder_arg(*root, "scopeRoot"); !checked) return checked.error();
    return std::nullopt;
}

}  // namespace

CommandResult scheduler_list_jobs(CommandCall& call) {
    if (auto refused = relative_scope_root(call)) return err(*refused);
    auto jobs = opencode::collect_scheduled_jobs(call.args.opt_text("scopeRoot"));
    if (!jobs) return err(jobs.error());
    json list = json::array();
    for (auto& e : *jobs) list.push_back(e.job.to_json());
    return list;
}

CommandResult scheduler_delete_job(CommandCall& call) {
    if (auto refused = relative_scope_root(call)) return err(*refused);
    auto removed = opencode::delete_scheduled_job(call.args.text("name"), call.args.opt_text("scopeRoot"));
    if (!removed) return err(removed.error());
    return removed->to_json();
}

}  // namespace corvina::commands
