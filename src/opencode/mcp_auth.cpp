/*
 * Runs OpenCode's sign-in for one MCP server and hands back its exit code and output. The project
 * folder, the server name, the folder's trust and the OpenCode binary are checked in that order
 * before anything is started. The folder is resolved first, then compared with the roots gathered
 * from the workspaces' settings, which are read anew for each request. A failed step ends the
 * request with its own message.
 */
#include "opencode/mcp_auth.h"

#include "engine/resolve.h"
#include "opencode/files.h"
#include "opencode/text.h"
#include "util/child_env.h"
#include "util/fs.h"
#include "util/process.h"
#include "util/utf8.h"
#include "workspace/runnable.h"
#include "workspace/state.h"
#include "workspace/tarnwell_config.h"

namespace corvina::opencode {

namespace fs = std::filesystem;

namespace {

// Whole components are compared, so /work/app2 is not inside /work/app, while a folder counts as
// inside itself. Both paths must be canonical: a ".." or a link would be compared as written.
bool inside(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

std::string deadline_text(std::chrono::milliseconds d) {
    if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
    return std::to_string(d.count()) + " ms";
}

}  // namespace

// A settings file that cannot be read or parsed fails the whole list, for the other workspaces
// too. Roots come back as text, not yet resolved, and the same one may appear twice.
Result<std::vector<std::string>> authorised_roots(App& app) {
    auto state = workspace::load_workspace_state(app);
    if (!state) return err(state.error());
    std::vector<std::string> roots;
    auto add = [&](const std::string& root) {
        std::string t = trim_text(root);
        if (!t.empty()) roots.push_back(t);
    };
    for (auto& w : state->workspaces) {
        // A workspace without an absolute folder (a remote one) authorises
        // nothing: its settings file would be looked up in the working folder.
        if (trim_text(w.path).empty() || !fs::path(w.path).is_absolute()) continue;
        fs::path file = workspace::workspace_config_path(w.path);
        if (!something_at(file)) {
            add(w.path);
            continue;
        }
        auto bytes = read_file_if_exists(file);
        // Either the read failed and brings its own error, or something was seen above but the
        // read found no file.
        if (!bytes || !*bytes) {
            return err(bytes ? "Failed to read " + path_text(file) + ": No such file or directory" : bytes.error());
        }
        auto config = workspace::parse_workspace_tarnwell_config(**bytes);
        if (!config) return err("Failed to parse " + path_text(file) + ": " + config.error());
        // Once a workspace lists roots, its own folder is no longer added by itself.
        if (config->authorized_roots.empty()) add(w.path);
        for (auto& r : config->authorized_roots) add(r);
    }
    return roots;
}

Result<fs::path> authorised_project_dir(App& app, const std::string& project_dir) {
    std::string project = trim_text(project_dir);
    if (project.empty()) return err("project_dir is required");
    if (!fs::path(project).is_absolute()) return err("project_dir must be an absolute path");
    std::error_code ec;
    // Links are resolved before the comparison and the caller gets the resolved path: a project
    // /work/app linking to /srv/data is judged, and later run, as /srv/data.
    fs::path real = fs::canonical(project, ec);
    if (ec) return err("Failed to resolve project_dir: " + cause_text(ec));
    if (!is_folder(real)) return err("project_dir must be a directory");
    auto roots = authorised_roots(app);
    if (!roots) return err(roots.error());
    if (roots->empty()) return err("No authorized roots configured");
    for (auto& root : *roots) {
        // A relative root would be read against the working folder.
        if (!fs::path(root).is_absolute()) continue;
        // A root that does not resolve is skipped; ec is set afresh by each call, so one failure
        // does not spoil the next root.
        fs::path real_root = fs::canonical(root, ec);
        if (!ec && inside(real, real_root)) return real;
    }
    return err("project_dir is not within an authorized root");
}

Result<std::string> check_mcp_server_name(const std::string& server_name) {
    std::string name = trim_text(server_name);
    if (name.empty()) return err("server_name is required");
    // A leading dash would let the name pass for an option on the command line.
    if (name[0] == '-') return err("server_name must not start with '-'");
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return err("server_name must be alphanumeric with '-' or '_'");
    }
    return name;
}

Result<ExecResult> opencode_mcp_auth(App& app, const std::string& project_dir, const std::string& server_name,
                                     std::chrono::milliseconds deadline) {
    auto project = authorised_project_dir(app, project_dir);
    if (!project) return err(project.error());
    auto name = check_mcp_server_name(server_name);
    if (!name) return err(name.error());
    // OpenCode reads the folder's configuration (and contacts the server) for a sign-in too.
    if (auto trusted = workspace::require_trusted_folder(app, *project); !trusted) return err(trusted.error());

    auto exe = app.executable_path();
    std::optional<fs::path> exe_dir;
    if (exe) exe_dir = exe->parent_path();
    auto found = engine::resolve_opencode_binary(engine::user_opencode_bin_path(), true, app.resource_dir(), exe_dir);
    if (!found.path) return err(engine::opencode_not_found_message(found.notes));

    SpawnSpec spec = command_for_program(*found.path);
    spec.args = {"mcp", "auth", *name};
    EnvBlock env = EnvBlock::current();
    for (auto& [k, v] : apply_dns_result_order()) env.set(k, v);
    spec.env = env.entries();
    spec.cwd = *project;
    auto out = run_command(spec, deadline);
    if (!out) return err("Failed to run opencode mcp auth: " + out.error());
    if (out->timed_out) {
        return err("opencode mcp auth did not finish within " + deadline_text(deadline) + " and was stopped");
    }
    // A run that ended without an exit code is reported as -1. A non-zero code is no error here:
    // the caller gets it together with the output.
    int32_t status = out->status && out->status->code ? *out->status->code : -1;
    return ExecResult{status == 0, status, utf8_lossy(out->out), utf8_lossy(out->err)};
}

}  // namespace corvina::opencode
