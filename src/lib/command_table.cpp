// The command table: 58 rows, arguments in decoding order. A test checks the
// names are unique and complete.
#include "commands/handlers.h"
#include "engine/manager.h"
#include "lib/dispatch.h"
#include "orchestrator/manager.h"
#include "relaywick/manager.h"
#include "tarnwell_server/manager.h"
#include "workspace/watch.h"

namespace corvina {

namespace {

// Turns a manager type into a plain function with one common signature, so that a table row can
// carry the presence check for its manager as a function pointer.
template <class T>
bool has_state(const ManagedStateRegistry& r) {
    // Only presence is reported; the object itself is not handed out here.
    return r.get<T>() != nullptr;
}

using K = ArgKind;
// Rows that need the application put this first, so the positions of the arguments after it shift
// by one. remote_create below depends on that.
const ArgSpec kApp{"app", K::app};
// These small builders fix the kind and leave only the key to the row, so a row reads as its
// argument list in order.
ArgSpec text(const char* key) { return {key, K::text}; }
// Choosing between this and text decides whether an argument is declared optional: baseUrl is
// optional when a remote workspace is updated but required when one is created.
ArgSpec opt_text(const char* key) { return {key, K::opt_text}; }
// A folder the command writes into or authorises.
ArgSpec folder(const char* key) { return {key, K::write_folder}; }
// Used where the row demands a value, such as "overwrite" in import_skill. Settings that may be
// left out, such as "preferSidecar", use opt_flag instead.
ArgSpec flag(const char* key) { return {key, K::flag}; }
ArgSpec opt_flag(const char* key) { return {key, K::opt_flag}; }
// The null third value fills the place where record rows put their reader function, as "config"
// does in workspace_tarnwell_write, so that the presence check lands in the fourth.
ArgSpec engine(const char* key) { return {key, K::state, nullptr, &has_state<engine::EngineManager>}; }
// The key is a parameter because the same manager goes by different names: "manager" in
// orchestrator_status, "orchestratorManager" where it stands beside the engine's.
ArgSpec orch(const char* key) { return {key, K::state, nullptr, &has_state<orchestrator::OrchestratorManager>}; }
ArgSpec server(const char* key) { return {key, K::state, nullptr, &has_state<tarnwell_server::TarnwellServerManager>}; }
ArgSpec router(const char* key) { return {key, K::state, nullptr, &has_state<relaywick::RelaywickManager>}; }
// Carried by workspace rows such as workspace_bootstrap, workspace_set_active and
// workspace_forget, each time under the key "watchState".
ArgSpec watch(const char* key) { return {key, K::state, nullptr, &has_state<workspace::WorkspaceWatchState>}; }

// The thirteen fields shared by creating and updating a remote workspace, all optional here.
// baseUrl must stay first, because build_table replaces it by position for the create command. A
// field added here appears in both commands.
std::vector<ArgSpec> remote_fields() {
    return {opt_text("baseUrl"),        opt_text("directory"),          opt_text("displayName"),
            {"remoteType", K::opt_remote_type}, opt_text("tarnwellHostUrl"), opt_text("tarnwellToken"),
            opt_text("tarnwellClientToken"), opt_text("tarnwellHostToken"), opt_text("tarnwellWorkspaceId"),
            opt_text("tarnwellWorkspaceName"), opt_text("sandboxBackend"), opt_text("sandboxRunId"),
            opt_text("sandboxContainerName")};
}

// Takes the first list by value and appends to that copy, so the shared lists in build_table can
// be reused from row to row. For engine_start, the application and the four managers make five
// arguments, and the seven of its own bring the total to twelve.
std::vector<ArgSpec> concat(std::vector<ArgSpec> a, const std::vector<ArgSpec>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A row holds the name, the arguments, the handler, where the command runs and what it touches;
// rows that leave out the last two take the defaults of CommandSpec. CommandQueue::submit acts on
// these values, so they are promises about the handler. Touches::engine lets readers run beside
// the command, so it fits only one that changes nothing a reader reads. Runs::task_pool gives up
// the arrival order, and Runs::caller makes the submitting thread do the work.
std::vector<CommandSpec> build_table() {
    namespace c = commands;
    // For engine_start, engine_stop and engine_restart, where the engine's own manager is plain
    // "manager". engine_stop uses the list as it is, without the application in front.
    std::vector<ArgSpec> four = {engine("manager"), orch("orchestratorManager"), server("tarnwellManager"),
                                 router("relaywickManager")};
    // The same four managers in the same order, but with the engine's under "engineManager". The
    // two commands that reset or remove state use this list; swapping it with the one above would
    // change the key of the first argument.
    std::vector<ArgSpec> four_named = {engine("engineManager"), orch("orchestratorManager"),
                                       server("tarnwellManager"), router("relaywickManager")};
    // The application takes position 0 and the shared fields positions 1 to 13.
    auto remote_create = concat({kApp}, remote_fields());
    // Position 1 is baseUrl, the first shared field after the application. Creating a remote
    // workspace requires it, so the optional entry is replaced. Putting another argument in front,
    // or reordering remote_fields, would make this overwrite the wrong one.
    remote_create[1] = text("baseUrl");
    // Appended after the replacement, so the watch state comes last, at position 14.
    remote_create.push_back(watch("watchState"));
    // Here workspaceId takes position 1 and pushes baseUrl to position 2, where it stays optional.
    // This command takes no watch state.
    auto remote_update = concat({kApp, text("workspaceId")}, remote_fields());

    // The engine's commands start, stop, restart, diagnose and describe the
    // engine and its companions; engine_start also seeds the project's
    // opencode.json, which no reader reads. The readers of skills, OpenCode
    // commands and scheduled jobs answer beside them (a skill list during an
    // engine start); engine_info stays behind the start before it.
    return {
        {"engine_start",
         concat(concat({kApp}, four),
                {text("projectDir"), opt_flag("preferSidecar"), opt_text("opencodeBinPath"),
                 opt_flag("opencodeEnableExa"), opt_flag("tarnwellRemoteAccess"), {"runtime", K::opt_runtime},
                 {"workspacePaths", K::opt_texts}}),
         &c::engine_start, Runs::command_thread, Touches::engine},
        {"engine_stop", four, &c::engine_stop, Runs::command_thread, Touches::engine},
        {"engine_info", {engine("manager"), orch("orchestratorManager")}, &c::engine_info, Runs::command_thread, Touches::engine},
        {"engine_doctor", {kApp, opt_flag("preferSidecar"), opt_text("opencodeBinPath")}, &c::engine_doctor,
         Runs::command_thread, Touches::engine},
        {"engine_install", {}, &c::engine_install},
        {"engine_restart",
         concat(concat({kApp}, four), {opt_flag("opencodeEnableExa"), opt_flag("tarnwellRemoteAccess")}),
         &c::engine_restart, Runs::command_thread, Touches::engine},
        {"orchestrator_status", {orch("manager")}, &c::orchestrator_status},
        {"orchestrator_workspace_activate", {kApp, orch("manager"), text("workspacePath"), opt_text("name")},
         &c::orchestrator_workspace_activate},
        {"orchestrator_instance_dispose", {orch("manager"), text("workspacePath")}, &c::orchestrator_instance_dispose},
        {"orchestrator_start_detached",
         {kApp, text("workspacePath"), opt_text("sandboxBackend"), opt_text("runId"), opt_text("tarnwellToken"),
          opt_text("tarnwellHostToken")},
         &c::orchestrator_start_detached},
        {"sandbox_stop", {text("containerName")}, &c::sandbox_stop},
        {"sandbox_cleanup_tarnwell_containers", {}, &c::sandbox_cleanup_tarnwell_containers},
        {"sandbox_doctor", {}, &c::sandbox_doctor},
        {"sandbox_debug_probe", {kApp}, &c::sandbox_debug_probe},
        {"tarnwell_server_info", {server("manager")}, &c::tarnwell_server_info},
        {"tarnwell_server_restart",
         {kApp, server("manager"), engine("engineManager"), router("relaywickManager"), opt_flag("remoteAccessEnabled")},
         &c::tarnwell_server_restart},
        {"relaywick_info", {kApp, router("manager")}, &c::relaywick_info, Runs::task_pool},
        {"relaywick_start",
         {kApp, router("manager"), text("workspacePath"), opt_text("opencodeUrl"), opt_text("opencodeUsername"),
          opt_text("opencodePassword"), {"healthPort", K::opt_port}},
         &c::relaywick_start},
        {"relaywick_stop", {router("manager")}, &c::relaywick_stop},
        {"relaywick_status", {kApp, router("manager")}, &c::relaywick_status, Runs::task_pool},
        {"relaywick_config_set", {kApp, text("key"), text("value")}, &c::relaywick_config_set, Runs::task_pool},
        {"workspace_bootstrap", {kApp, watch("watchState")}, &c::workspace_bootstrap},
        {"workspace_set_selected", {kApp, text("workspaceId"), watch("watchState")}, &c::workspace_set_selected},
        {"workspace_set_runtime_active", {kApp, text("workspaceId"), watch("watchState")},
         &c::workspace_set_runtime_active},
        {"workspace_set_active", {kApp, text("workspaceId"), watch("watchState")}, &c::workspace_set_active},
        {"workspace_create", {kApp, folder("folderPath"), text("name"), text("preset"), watch("watchState")},
         &c::workspace_create},
        {"workspace_create_remote", remote_create, &c::workspace_create_remote},
        {"workspace_update_display_name", {kApp, text("workspaceId"), opt_text("displayName")},
         &c::workspace_update_display_name},
        {"workspace_update_remote", remote_update, &c::workspace_update_remote},
        {"workspace_forget", {kApp, text("workspaceId"), opt_flag("undoAdd"), watch("watchState")}, &c::workspace_forget},
        {"workspace_trust", {kApp, text("workspaceId")}, &c::workspace_trust},
        {"workspace_add_authorized_root", {kApp, folder("workspacePath"), folder("folderPath")},
         &c::workspace_add_authorized_root},
        {"workspace_export_config", {kApp, text("workspaceId"), text("outputPath"), opt_text("sensitive"), {"includeFiles", K::opt_texts}},
         &c::workspace_export_config},
        {"workspace_import_config",
         {kApp, text("archivePath"), folder("targetDir"), opt_text("name"), watch("watchState")},
         &c::workspace_import_config},
        {"workspace_tarnwell_read", {kApp, text("workspacePath")}, &c::workspace_tarnwell_read},
        {"workspace_tarnwell_write",
         {kApp, folder("workspacePath"), {"config", K::record, &c::read_workspace_tarnwell_config_arg}},
         &c::workspace_tarnwell_write},
        {"opencode_command_list", {text("scope"), text("projectDir")}, &c::opencode_command_list, Runs::reader},
        {"opencode_command_write",
         {text("scope"), folder("projectDir"), {"command", K::record, &c::read_opencode_command_arg}},
         &c::opencode_command_write},
        {"opencode_command_delete", {text("scope"), folder("projectDir"), text("name")}, &c::opencode_command_delete},
        {"import_skill", {folder("projectDir"), text("sourceDir"), flag("overwrite")}, &c::import_skill},
        {"install_skill_bundle",
         {folder("projectDir"), text("name"), {"files", K::record, &c::read_skill_bundle_files_arg}, flag("overwrite"),
          text("scope")},
         &c::install_skill_bundle},
        {"install_skill_template",
         {folder("projectDir"), text("name"), text("content"), flag("overwrite"), text("scope")},
         &c::install_skill_template},
        {"list_local_skills", {text("projectDir")}, &c::list_local_skills, Runs::reader},
        {"read_local_skill", {text("projectDir"), text("name")}, &c::read_local_skill, Runs::reader},
        {"uninstall_skill", {folder("projectDir"), text("name")}, &c::uninstall_skill},
        {"write_local_skill", {folder("projectDir"), text("name"), text("content")}, &c::write_local_skill},
        {"read_opencode_config", {text("scope"), text("projectDir"), opt_text("file")}, &c::read_opencode_config},
        {"write_opencode_config", {text("scope"), folder("projectDir"), text("content"), opt_text("file")}, &c::write_opencode_config},
        {"nuke_tarnwell_and_opencode_config_and_exit", concat({kApp}, four_named),
         &c::nuke_tarnwell_and_opencode_config_and_exit},
        {"reset_tarnwell_state", concat({kApp, text("mode")}, four_named), &c::reset_tarnwell_state},
        {"reset_opencode_cache", {}, &c::reset_opencode_cache},
        // The sign-in may wait minutes for the user in a browser: it must not
        // hold up the commands behind it.
        {"opencode_mcp_auth", {kApp, text("projectDir"), text("serverName")}, &c::opencode_mcp_auth, Runs::task_pool},
        {"scheduler_list_jobs", {opt_text("scopeRoot")}, &c::scheduler_list_jobs, Runs::reader},
        {"scheduler_delete_job", {text("name"), opt_text("scopeRoot")}, &c::scheduler_delete_job},
        {"scheduler_plugin_entry", {kApp}, &c::scheduler_plugin_entry},
        {"set_window_decorations", {kApp, flag("decorations")}, &c::set_window_decorations},
        // Both answer from the build's constants, the environment and the
        // executable's path: no state, no file, no lock, nothing that waits.
        // The page reads them on every start and on the update check, and
        // has them answered at once, never behind a long command.
        {"updater_environment", {kApp}, &c::updater_environment, Runs::caller},
        {"app_build_info", {kApp}, &c::app_build_info, Runs::caller},
    };
}

}  // namespace

// Gives the one shared table. It is built on the first call, and C++ makes other threads that
// arrive meanwhile wait until it is complete. Nothing changes it afterwards, so it can be read
// without a lock, and the reference holds until the program ends.
const std::vector<CommandSpec>& command_table() {
    static const std::vector<CommandSpec> table = build_table();
    return table;
}

}  // namespace corvina
