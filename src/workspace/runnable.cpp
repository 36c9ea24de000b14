#include "workspace/runnable.h"

#include "util/fs.h"
#include "util/runnable_config.h"
#include "workspace/json5_reader.h"
#include "workspace/opencode_seed.h"
#include "workspace/state.h"
#include "workspace/text.h"

#include <algorithm>
#include <set>

namespace corvina::workspace {

namespace fs = std::filesystem;

namespace {

// Listing stops here; a folder with more asks for trust all the same.
constexpr size_t kMaxItems = 200;

void items_of_config(const json& config, const std::vector<std::string>& own, std::vector<std::string>& out) {
    auto items = runnable_items_of_config(config, own);
    out.insert(out.end(), items.begin(), items.end());
}

bool exists_no_follow(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

void config_file(const fs::path& folder, const std::string& rel, const std::vector<std::string>& own,
                 std::vector<std::string>& out) {
    fs::path file = folder / rel;
    if (!exists_no_follow(file)) return;
    auto text = read_file_if_exists(file);
    if (!text) {
        out.push_back("Unreadable configuration " + rel);
        return;
    }
    if (!*text) return;  // a link to nothing: OpenCode reads nothing there either
    auto parsed = parse_json5(**text);
    if (!parsed) {
        out.push_back("Unreadable configuration " + rel);
        return;
    }
    items_of_config(*parsed, own, out);
}

// Every file under one of the code folders, however deep; symbolic links to
// folders are not entered.
void code_files(const fs::path& folder, const std::string& rel_dir, const char* label, std::vector<std::string>& out) {
    fs::path dir = folder / rel_dir;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(dir, ec))) return;
    std::vector<std::string> found;
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        out.push_back(std::string(label) + " folder " + rel_dir + " (unreadable)");
        return;
    }
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        auto status = it->symlink_status(ec);
        if (ec || fs::is_directory(status)) continue;
        found.push_back(rel_dir + "/" + it->path().lexically_relative(dir).generic_string());
        if (found.size() > kMaxItems) break;
    }
    if (ec && found.empty()) out.push_back(std::string(label) + " folder " + rel_dir + " (unreadable)");
    std::sort(found.begin(), found.end());
    for (auto& f : found) out.push_back(std::string(label) + " file " + f);
}

}  // namespace

std::vector<std::string> runnable_items_in(const fs::path& folder, const std::vector<std::string>& own_plugins) {
    std::vector<std::string> out;
    for (const char* rel : {"opencode.json", "opencode.jsonc", ".opencode/opencode.json", ".opencode/opencode.jsonc"}) {
        config_file(folder, rel, own_plugins, out);
    }
    for (const char* rel : {".opencode/plugin", ".opencode/plugins"}) code_files(folder, rel, "Plugin", out);
    for (const char* rel : {".opencode/tool", ".opencode/tools"}) code_files(folder, rel, "Tool", out);
    // The same item named by two files is listed once, in first-seen order.
    std::vector<std::string> unique;
    std::set<std::string> seen;
    for (auto& item : out) {
        if (seen.insert(item).second) unique.push_back(std::move(item));
    }
    if (unique.size() > kMaxItems) {
        size_t more = unique.size() - kMaxItems;
        unique.resize(kMaxItems);
        unique.push_back("… " + std::to_string(more) + " more");
    }
    return unique;
}

std::vector<std::string> own_plugin_entries(App& app) {
    auto exe = app.executable_path();
    auto dir = find_scheduler_plugin(app.resource_dir(), exe ? std::optional<fs::path>(exe->parent_path()) : std::nullopt);
    if (!dir) return {};
    return {scheduler_plugin_entry(*dir)};
}

static const WorkspaceInfo* waiting_workspace(const WorkspaceState& state, const std::string& folder) {
    std::string wanted = normalize_workspace_path(folder);
    for (const auto& w : state.workspaces) {
        if (w.is_remote() || !w.pending_trust) continue;
        if (w.path == wanted || normalize_workspace_path(w.path) == wanted) return &w;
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
    return err("Workspace " + w->path + " is not trusted yet: it brings commands that would run (" + items +
               "). Trust it (信任并启动) before starting its engine.");
}

bool folder_waits_for_trust(App& app, const std::string& folder) {
    if (is_blank(folder)) return false;
    auto state = load_workspace_state(app);
    return !state || waiting_workspace(*state, folder) != nullptr;
}

}  // namespace corvina::workspace
