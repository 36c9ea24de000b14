#include "workspace/watch.h"

#include "util/fs.h"
#include "workspace/text.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>

namespace corvina::workspace {

namespace fs = std::filesystem;

namespace {

// Marks the watcher lock unusable when an exception leaves watch_workspace
// half-way through replacing the watcher.
class PoisonOnUnwind {
public:
    explicit PoisonOnUnwind(Guarded<std::unique_ptr<FsWatcher>>::Lock& lock)
        : m_lock(lock), m_exceptions(std::uncaught_exceptions()) {}
    ~PoisonOnUnwind() {
        if (std::uncaught_exceptions() > m_exceptions) m_lock.poison();
    }

private:
    Guarded<std::unique_ptr<FsWatcher>>::Lock& m_lock;
    int m_exceptions;
};

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

std::optional<std::string> classify(std::string_view m) {
    if (m.ends_with("/tarnwell.json")) return std::nullopt;
    if (contains(m, "/.opencode/skills/") || m.ends_with("/.opencode/skills")) return "skills";
    if (contains(m, "/.opencode/agents/") || contains(m, "/.opencode/agent/")) return "agents";
    if (contains(m, "/.opencode/commands/") || contains(m, "/.opencode/command/")) return "commands";
    if (contains(m, "/.opencode/plugins/")) return "plugins";
    if (m.ends_with("/opencode.json") || m.ends_with("/opencode.jsonc")) return "config";
    if (m.ends_with("/agents.md") && !contains(m, "/.opencode/")) return "agents";
    return std::nullopt;
}

bool is_noise(std::string_view lower) {
    for (std::string_view suffix : {".ds_store", "desktop.ini", ".localized", ".db", ".db-journal", ".db-wal", ".db-shm"}) {
        if (lower.ends_with(suffix)) return true;
    }
    return false;
}

bool kept_kind(FsEventKind k) {
    return k == FsEventKind::create || k == FsEventKind::remove || k == FsEventKind::modify_any ||
           k == FsEventKind::modify_data || k == FsEventKind::modify_name;
}

// True when the path is a link: a symbolic one, or a name added to a file
// that has others.
bool is_link(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && (S_ISLNK(st.st_mode) || st.st_nlink > 1);
}

// A configuration file is read once its writer is done with it: a creation or
// a write may be followed by more bytes, and a close or a rename ends them. A
// link is complete when it is made.
bool config_kind(FsEventKind k, const fs::path& p) {
    if (k == FsEventKind::create) return is_link(p);
    return k == FsEventKind::close_write || k == FsEventKind::remove || k == FsEventKind::modify_any ||
           k == FsEventKind::modify_name;
}

// The file's bytes now (none when absent), or an error when unreadable.
using ConfigBytes = Result<std::optional<std::string>>;

// True when the configuration file at `key` holds other bytes than those
// recorded for it; an unreadable file counts as changed.
bool config_changed(ConfigContents& configs, const std::string& key, const ConfigBytes& now) {
    if (!now) return true;
    auto known = configs.lock();
    auto it = known->find(key);
    return it == known->end() || it->second != *now;
}

void record_config(ConfigContents& configs, const std::string& key, const ConfigBytes& now) {
    auto known = configs.lock();
    if (now) {
        (*known)[key] = *now;
    } else {
        known->erase(key);
    }
}

bool is_folder(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::optional<std::string> reload_reason(std::string_view path) {
    std::string matching(path);
    std::replace(matching.begin(), matching.end(), '\\', '/');
    auto reason = classify(lower_for_match(matching));
    if (!reason || is_noise(lower_for_match(path))) return std::nullopt;
    return reason;
}

bool should_emit_reload(LastEmission& last, MonoTime now) {
    auto cell = last.lock();
    if (*cell && now - **cell < kReloadWindow) return false;
    *cell = now;
    return true;
}

void remember_config_files(ConfigContents& configs, const fs::path& root) {
    for (const fs::path& dir : {root, root / ".opencode"}) {
        for (const char* name : {"opencode.json", "opencode.jsonc"}) {
            const fs::path path = dir / name;
            record_config(configs, path_text(path), read_file_if_exists(path));
        }
    }
}

void on_workspace_fs_event(App& app, LastEmission& last, ConfigContents& configs, const FsEvent& event) {
    if (event.error) return;
    for (auto& path : event.paths) {
        if (is_folder(path)) continue;
        std::string text = path_text(path);
        auto reason = reload_reason(text);
        if (!reason) continue;
        std::optional<ConfigBytes> config;
        if (*reason == "config") {
            if (!config_kind(event.kind, path)) continue;
            config = read_file_if_exists(path);
            if (!config_changed(configs, text, *config)) continue;
        } else if (!kept_kind(event.kind)) {
            continue;
        }
        if (should_emit_reload(last)) {
            if (config) record_config(configs, text, *config);
            json payload = json::object();
            payload["path"] = text;
            payload["reason"] = *reason;
            (void)emit_json_event(app, kReloadRequiredEvent, payload);
        }
        return;
    }
}

static void clear_root(WorkspaceWatchState& state) {
    auto root = state.root.lock();  // a poisoned root lock is used all the same
    *root = std::nullopt;
}

void stop_workspace_watcher(WorkspaceWatchState& state) {
    auto watcher = state.watcher.lock();
    watcher->reset();
    clear_root(state);
}

Result<void> watch_workspace(App& app, WorkspaceWatchState& state, const WorkspaceState& list) {
    const WorkspaceInfo* watched = find_workspace(list, list.watched_workspace_id);
    auto watcher = state.watcher.lock();
    if (watcher.poisoned()) return err("Failed to lock workspace watcher");
    PoisonOnUnwind guard(watcher);
    watcher->reset();
    clear_root(state);

    if (!watched || watched->is_remote() || is_blank(watched->path)) return {};
    const std::string root = trim_ws(watched->path);

    // Read before the watches exist: a write under way now may leave partial
    // bytes here, and its close then counts once.
    auto configs = std::make_shared<ConfigContents>();
    remember_config_files(*configs, root);
    auto created = FsWatcher::create([&app, last = state.last_emit, configs](const FsEvent& event) {
        on_workspace_fs_event(app, *last, *configs, event);
    });
    if (!created) return err("Failed to create workspace watcher: " + created.error());
    std::unique_ptr<FsWatcher> fresh = std::move(*created);
    if (auto watched_root = fresh->watch(root, false); !watched_root) {
        return err("Failed to watch workspace root: " + watched_root.error());
    }
    const fs::path opencode = fs::path(root) / ".opencode";
    struct stat st {};
    if (::stat(opencode.c_str(), &st) == 0) {
        if (auto watched_dir = fresh->watch(opencode, true); !watched_dir) {
            return err("Failed to watch .opencode: " + watched_dir.error());
        }
    }
    *state.root.lock() = root;
    *watcher = std::move(fresh);
    return {};
}

}  // namespace corvina::workspace
