// Workspace registry commands: decode the arguments, call the registry,
// answer its result as JSON.
#include "commands/handlers.h"
#include "workspace/archive.h"
#include "workspace/list_commands.h"
#include "workspace/tarnwell_config.h"
#include "workspace/watch.h"

namespace corvina::commands {

namespace ws = corvina::workspace;

namespace {

// One watch state is shared by the commands that bootstrap, change the runtime-active workspace,
// create a local one or forget one. It must be registered before they run, since the pointer is
// dereferenced untested.
ws::WorkspaceWatchState& watch_state(CommandCall& call) { return *call.app.states().get<ws::WorkspaceWatchState>(); }

// Registry commands answer with a workspace list rather than with the single entry they touched,
// so the page can replace what it shows from one reply.
CommandResult list_reply(const Result<ws::WorkspaceList>& list) {
    if (!list) return err(list.error());
    return ws::to_json(*list);
}

// Skill commands have a helper of the same name; the unnamed namespace gives each source its own,
// so the two do not clash when linked.
CommandResult exec_reply(const Result<ExecResult>& result) {
    if (!result) return err(result.error());
    return result->to_json();
}

// Gathers the optional description of a remote workspace for both creation and update. A field
// whose argument is absent stays unset, which lets the registry tell a missing argument from a
// given one.
ws::RemoteFields remote_fields(const Args& a) {
    ws::RemoteFields f;
    f.base_url = a.opt_text("baseUrl");
    f.directory = a.opt_text("directory");
    f.display_name = a.opt_text("displayName");
    // Converted only when given, because the conversion needs a text; without the argument the
    // field keeps the default of RemoteFields.
    if (auto t = a.opt_text("remoteType")) f.remote_type = ws::remote_type_from_text(*t);
    f.tarnwell_host_url = a.opt_text("tarnwellHostUrl");
    f.tarnwell_token = a.opt_text("tarnwellToken");
    f.tarnwell_client_token = a.opt_text("tarnwellClientToken");
    f.tarnwell_host_token = a.opt_text("tarnwellHostToken");
    f.tarnwell_workspace_id = a.opt_text("tarnwellWorkspaceId");
    f.tarnwell_workspace_name = a.opt_text("tarnwellWorkspaceName");
    f.sandbox_backend = a.opt_text("sandboxBackend");
    f.sandbox_run_id = a.opt_text("sandboxRunId");
    f.sandbox_container_name = a.opt_text("sandboxContainerName");
    return f;
}

}  // namespace

CommandResult workspace_bootstrap(CommandCall& call) {
    return list_reply(ws::bootstrap_workspaces(call.app, watch_state(call)));
}

// Selecting and making runtime-active are separate registry calls. This one is not given the watch
// state, while workspace_set_runtime_active is.
CommandResult workspace_set_selected(CommandCall& call) {
    return list_reply(ws::set_selected_workspace(call.app, call.args.text("workspaceId")));
}

CommandResult workspace_set_runtime_active(CommandCall& call) {
    return list_reply(ws::set_runtime_active_workspace(call.app, call.args.text("workspaceId"), watch_state(call)));
}

// A second name for the same command: it delegates, so arguments, effects and errors cannot drift
// apart.
CommandResult workspace_set_active(CommandCall& call) { return workspace_set_runtime_active(call); }

CommandResult workspace_create(CommandCall& call) {
    auto& a = call.args;
    return list_reply(
        ws::create_local_workspace(call.app, a.text("folderPath"), a.text("name"), a.text("preset"), watch_state(call)));
}

// The base URL is read twice from the same argument, once as the call's own parameter and once as
// an optional field inside remote_fields.
CommandResult workspace_create_remote(CommandCall& call) {
    return list_reply(ws::create_remote_workspace(call.app, call.args.text("baseUrl"), remote_fields(call.args)));
}

CommandResult workspace_update_display_name(CommandCall& call) {
    auto& a = call.args;
    return list_reply(ws::update_workspace_display_name(call.app, a.text("workspaceId"), a.opt_text("displayName")));
}

// Here the workspace id identifies the entry, and a base URL arrives only through the optional
// fields, so an update may leave it out.
CommandResult workspace_update_remote(CommandCall& call) {
    return list_reply(ws::update_remote_workspace(call.app, call.args.text("workspaceId"), remote_fields(call.args)));
}

// Without undoAdd this is an ordinary removal: the missing flag counts as false.
CommandResult workspace_forget(CommandCall& call) {
    return list_reply(ws::forget_workspace(call.app, call.args.text("workspaceId"), watch_state(call),
                                           call.args.opt_flag("undoAdd").value_or(false)));
}

CommandResult workspace_trust(CommandCall& call) {
    return list_reply(ws::trust_workspace(call.app, call.args.text("workspaceId")));
}

// Works from the two paths alone, without the application, so the reply is an ExecResult and not a
// workspace list.
CommandResult workspace_add_authorized_root(CommandCall& call) {
    return exec_reply(ws::add_authorized_root(call.args.text("workspacePath"), call.args.text("folderPath")));
}

// A missing includeFiles becomes an empty list, so the export cannot tell it from an empty array.
// A missing "sensitive" is passed on as unset, and its meaning is left to the export.
CommandResult workspace_export_config(CommandCall& call) {
    auto result = ws::export_workspace_config(call.app, call.args.text("workspaceId"), call.args.text("outputPath"),
                                              call.args.opt_text("sensitive"), call.args.opt_texts("includeFiles").value_or(std::vector<std::string>{}));
    if (!result) return err(result.error());
    return ws::to_json(*result);
}

// Takes a target folder besides the archive path, and answers like the other registry changes with
// a workspace list. The name may be left out.
CommandResult workspace_import_config(CommandCall& call) {
    auto& a = call.args;
    return list_reply(ws::import_workspace_config(call.app, a.text("archivePath"), a.text("targetDir"), a.opt_text("name")));
}

CommandResult workspace_tarnwell_read(CommandCall& call) {
    auto config = ws::read_workspace_tarnwell(call.args.text("workspacePath"));
    if (!config) return err(config.error());
    return ws::to_json(*config);
}

CommandResult workspace_tarnwell_write(CommandCall& call) {
    // The argument was checked while decoding, so it reads here.
    auto config = ws::workspace_tarnwell_config_from_json(call.args.raw("config"));
    // Tested all the same, because the result is dereferenced below and must hold a value.
    if (!config) return err(config.error());
    return exec_reply(ws::write_workspace_tarnwell(call.args.text("workspacePath"), *config));
}

// Returns the decoder's error text, or nullopt when the value is acceptable.
// workspace_tarnwell_write relies on this being the decoder it uses itself; a looser check here
// would only move the refusal into the command.
std::optional<std::string> read_workspace_tarnwell_config_arg(const json& v) {
    auto config = ws::workspace_tarnwell_config_from_json(v);
    if (!config) return config.error();
    return std::nullopt;
}

}  // namespace corvina::commands
