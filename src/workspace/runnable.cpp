#include "workspace/runnable.h"

#include "workspace/config_consent.h"
#include "workspace/opencode_seed.h"
#include "workspace/state.h"
#include "workspace/text.h"

namespace corvina::workspace {

namespace fs = std::filesystem;

std::vector<std::string> runnable_items_in(const fs::path& folder, const std::vector<std::string>& own_plugins) {
    // The folder was empty before the import: everything it holds is new.
    return consent_items(FolderConfig{}, read_folder_config(folder), process_reference_context(folder, own_plugins));
}

std::vector<std::string> own_plugin_entries(App& app) {
    auto exe = app.executable_path();
    auto dir = find_scheduler_plugin(app.resource_dir(), exe ? std::optional<fs::path>(exe->parent_path()) : std::nullopt);
    if (!dir) return {};
    return {scheduler_plugin_entry(*dir)};
}

// Whether OpenCode, started in `folder`, reads the configuration of `other`:
// it walks up from the folder to the root of its git worktree (outside git,
// to "/") for opencode.json(c) and .opencode/ folders.
static bool reads_configuration_of(const fs::path& folder, const fs::path& other) {
    std::error_code ec;
    for (fs::path here = folder;; here = here.parent_path()) {
        if (here == other) return true;
        // The worktree's root is read, nothing above it.
        if (fs::exists(fs::symlink_status(here / ".git", ec)) || here == here.parent_path()) return false;
    }
}

static const WorkspaceInfo* waiting_workspace(const WorkspaceState& state, const std::string& folder) {
    const fs::path wanted = fs::path(normalize_workspace_path(folder)).lexically_normal();
    for (const auto& w : state.workspaces) {
        if (w.is_remote() || !w.pending_trust) continue;
        if (w.path == folder || reads_configuration_of(wanted, fs::path(normalize_workspace_path(w.path)).lexically_normal())) return &w;
    }
    return nullptr;
}

Result<void> require_trusted_folder(App& app, const std::string& folder) {
    if (is_blank(folder)) return {};
    auto state = load_workspace_state(app);
    // Without the list nothing tells which folders wait for trust.
    if (!state) return err("Cannot tell whether " + folder + " is trusted: " + state.error());
    const WorkspaceInfo* w = waiting_workspace(*state, folder);
    if (!w) return {};
    std::string items;
    for (size_t i = 0; i < w->pending_trust->size() && i < 5; ++i) items += (i ? "; " : "") + (*w->pending_trust)[i];
    if (w->pending_trust->size() > 5) items += "; …";
    bool same = normalize_workspace_path(w->path) == normalize_workspace_path(folder);
    std::string whose = same ? "Workspace " + w->path
                             : "Workspace " + w->path + ", whose configuration OpenCode also reads for " + normalize_workspace_path(folder) + ",";
    return err(whose + " is not trusted yet: it brings commands that would run (" + items +
               "). Trust it (信任并启动) before starting its engine.");
}

bool folder_waits_for_trust(App& app, const std::string& folder) {
    if (is_blank(folder)) return false;
    auto state = load_workspace_state(app);
    return !state || waiting_workspace(*state, folder) != nullptr;
}

}  // namespace corvina::workspace
