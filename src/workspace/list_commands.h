// The workspace list commands: each logs its request line, loads the list,
// validates, changes and saves it whole, restarts the watcher where it
// applies, logs its completion line and answers the resulting list. A
// failure before the save leaves the file as it was; a watcher failure comes
// after the save, so the list stays changed.
#pragma once

#include "lib/app.h"
#include "workspace/state.h"
#include "workspace/watch.h"

#include <optional>
#include <string>

namespace corvina::workspace {

// The optional fields of a remote workspace, as the commands receive them.
struct RemoteFields {
    std::optional<std::string> base_url;
    std::optional<std::string> directory;
    std::optional<std::string> display_name;
    std::optional<RemoteType> remote_type;
    std::optional<std::string> tarnwell_host_url;
    std::optional<std::string> tarnwell_token;
    std::optional<std::string> tarnwell_client_token;
    std::optional<std::string> tarnwell_host_token;
    std::optional<std::string> tarnwell_workspace_id;
    std::optional<std::string> tarnwell_workspace_name;
    std::optional<std::string> sandbox_backend;
    std::optional<std::string> sandbox_run_id;
    std::optional<std::string> sandbox_container_name;
};

// One plain line on standard output.
void log_line(const std::string& line);

Result<WorkspaceList> bootstrap_workspaces(App& app, WorkspaceWatchState& watch);
Result<WorkspaceList> set_selected_workspace(App& app, const std::string& workspace_id);
Result<WorkspaceList> set_runtime_active_workspace(App& app, const std::string& workspace_id, WorkspaceWatchState& watch);
// A failed add leaves the folder and the list as they were; a kept one is
// remembered in `watch` so that forget_workspace can take it back.
Result<WorkspaceList> create_local_workspace(App& app, const std::string& folder_path, const std::string& name,
                                             const std::string& preset, WorkspaceWatchState& watch);
Result<WorkspaceList> create_remote_workspace(App& app, const std::string& base_url, const RemoteFields& fields);
Result<WorkspaceList> update_remote_workspace(App& app, const std::string& workspace_id, const RemoteFields& fields);
Result<WorkspaceList> update_workspace_display_name(App& app, const std::string& workspace_id,
                                                    const std::optional<std::string>& display_name);
// `undo_add`: when the workspace was added in this run, that add is taken
// back: what it made in the folder goes (what anyone changed since stays),
// an entry it replaced comes back, and the selection returns to where it was.
Result<WorkspaceList> forget_workspace(App& app, const std::string& workspace_id, WorkspaceWatchState& watch,
                                       bool undo_add = false);
// The user trusts what the workspace's folder runs: its engine may start.
Result<WorkspaceList> trust_workspace(App& app, const std::string& workspace_id);

// Removes every entry with the workspace's id, appends it and selects it.
void replace_and_select(WorkspaceState& state, WorkspaceInfo workspace);

}  // namespace corvina::workspace
