/*
 * Carries out the commands on the stored workspace list: opening it, choosing, adding, editing,
 * trusting and forgetting entries. Apart from bootstrap, a command loads the list from disk,
 * checks its arguments, changes that copy in memory, saves it and answers with the whole list, so
 * a refused command simply drops its copy. WorkspaceWatchState carries what outlives a call: the
 * notice about a corrupt list moved aside, and a record for each folder added in this run.
 * create_local_workspace files that record and forget_workspace consumes it to undo the add.
 * Wherever both ids are repaired, the selection comes first, because the watched id falls back to
 * it.
 */
#include "workspace/list_commands.h"

#include "util/disk_space.h"
#include "util/env.h"
#include "util/write_folders.h"
#include "workspace/add_journal.h"
#include "workspace/opencode_seed.h"
#include "workspace/tarnwell_config.h"
#include "workspace/text.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace corvina::workspace {

namespace fs = std::filesystem;

namespace {

bool has_http_scheme(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

// An address reaches requests and command lines: no control characters.
bool has_control_char(std::string_view text) {
    // The cast matters where char is signed: the UTF-8 byte 0xC3 would be -61 there, count as
    // below 0x20 and get addresses with accented letters refused.
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// The pointer leads into the vector of `s`, so it holds only until an entry is added to or erased
// from that list. Null means no entry has this id.
WorkspaceInfo* find_mutable(WorkspaceState& s, std::string_view id) {
    for (auto& w : s.workspaces) {
        if (w.id == id) return &w;
    }
    return nullptr;
}

// For changes that leave the watched workspace alone: the watcher is not restarted. When the save
// fails the caller gets the error instead of a list that never reached the disk.
Result<WorkspaceList> save_and_answer(App& app, const WorkspaceState& s) {
    if (auto saved = save_workspace_state(app, s); !saved) return err(saved.error());
    return workspace_list_result(s);
}

// Save (when `changed`), restart the watcher on the list, then answer.
Result<WorkspaceList> save_watch_and_answer(App& app, WorkspaceWatchState& watch, const WorkspaceState& s,
                                            bool changed = true) {
    if (changed) {
        if (auto saved = save_workspace_state(app, s); !saved) return err(saved.error());
    }
    // The save comes before the watcher, so an error here reaches the caller although the new list
    // is already on disk. With `changed` false the watcher is still restarted; only the write is
    // skipped.
    if (auto watching = watch_workspace(app, watch, s); !watching) return err(watching.error());
    return workspace_list_result(s);
}

Result<void> make_dirs(const fs::path& dir, const std::string& failure_prefix) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return err(failure_prefix + ec.message());
    return {};
}

}  // namespace

// The line and its newline go out in one write, so lines logged from several threads do not mix.
// The flush is needed because stdout is usually buffered in blocks when it is a pipe or a file,
// and lines would show up late.
void log_line(const std::string& line) {
    std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Takes the entry by value, so erasing from the list cannot destroy the entry being added. An
// entry with the same id is dropped first, which keeps ids unique; the new one goes to the end,
// even when it replaces one from the middle.
void replace_and_select(WorkspaceState& state, WorkspaceInfo workspace) {
    std::erase_if(state.workspaces, [&](const WorkspaceInfo& w) { return w.id == workspace.id; });
    // The id has to be copied before the next line moves the entry away.
    state.selected_workspace_id = workspace.id;
    state.workspaces.push_back(std::move(workspace));
}

// Answers a notice only for a disk measured as full. A failed measurement is logged and gives
// none, so it is not mistaken for a full disk.
std::optional<DiskFullNotice> disk_full_notice(const fs::path& data_dir) {
    auto space = measure_disk_space(data_dir);
    if (!space) log_line("[workspace] " + space.error());
    if (!space || !space->full) return std::nullopt;
    log_line("[workspace] the disk of " + data_dir.string() + " is full");
    return DiskFullNotice{data_dir.string(), space->available_bytes};
}

// Bootstrap only reads: its repairs are answered, and reach the file with
// the next command that saves the list. A list file that cannot be used
// leaves the page an empty list and a notice instead of a failure: a corrupt
// one is moved aside (never deleted) so the next save cannot overwrite it,
// one that cannot be read is left where it is (every command that would
// save the list fails on it first).
Result<WorkspaceList> bootstrap_workspaces(App& app, WorkspaceWatchState& watch) {
    log_line("[workspace] bootstrap");
    auto path = workspace_state_path(app);
    if (!path) return err(path.error());
    // Set by the load to tell a damaged list, which is moved aside below, from one that could not
    // be read, which stays in place.
    bool corrupt = false;
    auto loaded = load_workspace_state_at(*path, corrupt);
    std::optional<ListNotice> notice;
    WorkspaceState s;
    if (loaded) {
        s = std::move(*loaded);
        auto kept = watch.set_aside.lock();
        std::error_code ec;
        // A notice from an earlier set-aside is answered again for as long as no list file exists,
        // so reloading the page does not lose it. Once a file is there the notice is dropped. A
        // failing exists check counts as no file and keeps the notice.
        if (fs::exists(*path, ec)) kept->reset();
        notice = *kept;
    } else if (corrupt) {
        auto moved = set_aside_list_file(*path, now_ms());
        if (moved) {
            // Also stored in the watch state, since a later bootstrap no longer finds the corrupt
            // file that would explain the empty list.
            notice = ListNotice{"setAside", path->string(), moved->string(), loaded.error()};
            *watch.set_aside.lock() = notice;
            log_line("[workspace] corrupt list moved aside to " + moved->string());
        } else {
            // The file could not be moved, so the notice names no new place and joins both errors.
            // Nothing is remembered in the watch state: the next bootstrap meets the same file and
            // tries again.
            notice = ListNotice{"corrupt", path->string(), std::nullopt, loaded.error() + "; " + moved.error()};
        }
    } else {
        notice = ListNotice{"unreadable", path->string(), std::nullopt, loaded.error()};
    }
    // Repairs ids that name no listed workspace, the selection first because the watched id falls
    // back to it. With a and b listed, selected x and watched y, both end up as a. After a failed
    // load `s` is empty and both ids end up empty.
    if (s.workspaces.empty()) {
        s.selected_workspace_id.clear();
    } else if (!find_workspace(s, s.selected_workspace_id)) {
        s.selected_workspace_id = s.workspaces.front().id;
    }
    if (s.workspaces.empty() || !find_workspace(s, s.watched_workspace_id)) s.watched_workspace_id = s.selected_workspace_id;
    if (auto watching = watch_workspace(app, watch, s); !watching) return err(watching.error());
    auto answer = workspace_list_result(s);
    answer.notice = std::move(notice);
    // Measured where the list file lives, as that is the disk the next save has to write to.
    answer.disk_full = disk_full_notice(path->parent_path());
    return answer;
}

// Moves the selection only; the watched workspace and its watcher stay as they are. The list is
// loaded before the id is checked, so a list that cannot be loaded is reported ahead of a bad id.
Result<WorkspaceList> set_selected_workspace(App& app, const std::string& workspace_id) {
    log_line("[workspace] set_selected request: " + workspace_id);
    auto loaded = load_workspace_state(app);
    if (!loaded) return err(loaded.error());
    std::string id = trim_ws(workspace_id);
    if (id.empty()) return err("workspaceId is required");
    if (!find_workspace(*loaded, id)) return err("Unknown workspaceId");
    // Choosing the workspace already selected writes nothing: a full disk
    // must not keep a listed workspace from opening.
    const bool changed = loaded->selected_workspace_id != id;
    loaded->selected_workspace_id = id;
    auto answer = changed ? save_and_answer(app, *loaded) : Result<WorkspaceList>(workspace_list_result(*loaded));
    if (answer) log_line("[workspace] set_selected complete: " + id);
    return answer;
}

Result<WorkspaceList> set_runtime_active_workspace(App& app, const std::string& workspace_id, WorkspaceWatchState& watch) {
    log_line("[workspace] set_runtime_active request: " + workspace_id);
    auto loaded = load_workspace_state(app);
    if (!loaded) return err(loaded.error());
    std::string id = trim_ws(workspace_id);
    // Unlike the selection, the watched id may be blank: "  " trims to an empty id, which is
    // stored and means that no workspace is active. Only a non-empty id has to be listed.
    if (!id.empty() && !find_workspace(*loaded, id)) return err("Unknown workspaceId");
    // Starting the workspace already watched writes nothing (see above).
    const bool changed = loaded->watched_workspace_id != id;
    loaded->watched_workspace_id = id;
    auto answer = save_watch_and_answer(app, watch, *loaded, changed);
    if (answer) log_line("[workspace] set_runtime_active complete: " + (id.empty() ? std::string("(cleared)") : id));
    return answer;
}

// The entry naming the scheduler plugin shipped beside the application; none,
// and the plugin list left alone, when this installation holds no copy.
static std::optional<std::string> scheduler_plugin_entry_of(App& app) {
    // When the path of the executable is unknown, the search goes on with the resource folder
    // alone.
    auto exe = app.executable_path();
    auto dir = find_scheduler_plugin(app.resource_dir(), exe ? std::optional<fs::path>(exe->parent_path()) : std::nullopt);
    if (!dir) {
        std::fprintf(stderr, "[workspace] scheduler plugin not found beside the application; plugin list left alone\n");
        return std::nullopt;
    }
    return scheduler_plugin_entry(*dir);
}

// Works in three stages: check the arguments, create folders and files through a journal, then put
// the entry into the list. The new workspace becomes the selected one but is not watched by this
// call; `watch` is used only to store the record that lets the add be undone.
Result<WorkspaceList> create_local_workspace(App& app, const std::string& folder_path, const std::string& name,
                                             const std::string& preset, WorkspaceWatchState& watch) {
    log_line("[workspace] create local request");
    if (is_blank(folder_path)) return err("folderPath is required");
    const std::string trimmed_name = trim_ws(name);
    if (trimmed_name.empty()) return err("name is required");
    std::string chosen_preset = trim_ws(preset);
    if (chosen_preset.empty()) chosen_preset = "starter";
    auto folder = absolute_path_arg(folder_path, "folderPath");
    if (!folder) return err(folder.error());
    if (auto refused = refuse_unsafe_write_folder(*folder, "folderPath"); !refused) return err(refused.error());
    // The list is read before the folder is touched: an add it refuses
    // leaves the folder as it was. So does an add that fails later on: the
    // journal takes back what it made unless the add is kept.
    auto loaded = load_workspace_state(app);
    if (!loaded) return err(loaded.error());

    // Until it is stored in recent_adds at the end, this is the only owner, so an early return
    // destroys the record and its journal, which then takes back what was made. Steps that create
    // something in the folder therefore have to go through the journal.
    auto add = std::make_shared<RecentAdd>();
    AddJournal& journal = add->journal;
    if (auto made = journal.make_dirs(*folder, "Failed to create workspace folder: "); !made) return err(made.error());
    // The id is computed from the normalized path, so two spellings that normalize alike meet in
    // one entry instead of listing the folder twice.
    const std::string path = normalize_workspace_path(*folder);
    const std::string id = stable_workspace_id(path);
    const uint64_t created_at = now_epoch_ms();
    const fs::path dir(path);
    if (auto made = journal.make_dirs(dir / ".opencode", "Failed to create .opencode: "); !made) return err(made.error());
    if (auto made = journal.make_dirs(dir / ".opencode" / "skills", "Failed to create .opencode/skills: "); !made) {
        return err(made.error());
    }
    const fs::path config = opencode_config_file(dir);
    if (auto noted = journal.before_write(config); !noted) return err(noted.error());
    auto seeded = seed_opencode_config(dir, chosen_preset, scheduler_plugin_entry_of(app));
    // Called before the result is checked, so the journal has also noted a write that failed
    // halfway when the error return below triggers the undo.
    journal.after_write(config);
    if (!seeded) return err(seeded.error());
    struct stat st {};
    const fs::path settings = workspace_config_path(dir);
    // lstat does not follow links, so a dangling link counts as an existing file and is not
    // written through. Only ENOENT means the settings are absent; after another error, such as
    // EACCES, the file is left alone. errno is read only when lstat has failed.
    if (::lstat(settings.c_str(), &st) != 0 && errno == ENOENT) {
        if (auto noted = journal.before_write(settings); !noted) return err(noted.error());
        auto saved = save_workspace_config(dir, default_workspace_config(path, chosen_preset, now_ms()));
        journal.after_write(settings);
        if (!saved) return err(saved.error());
    }

    WorkspaceInfo w;
    w.id = id;
    w.name = trimmed_name;
    w.path = path;
    w.preset = chosen_preset;
    w.created_at = created_at;
    // `listed` points into the list that replace_and_select changes, so the old entry and its
    // pending trust are copied out before that call.
    if (const WorkspaceInfo* listed = find_workspace(*loaded, id)) {
        add->replaced = *listed;
        // Adding a folder again does not trust what it brought.
        w.pending_trust = listed->pending_trust;
    }
    // Both ids are noted before replace_and_select overwrites the selection; take_back_add returns
    // to them when the add is undone.
    add->selected_before = loaded->selected_workspace_id;
    add->watched_before = loaded->watched_workspace_id;
    replace_and_select(*loaded, std::move(w));
    auto answer = save_and_answer(app, *loaded);
    if (!answer) return answer;
    // Comes only after the list is saved: a failed save returns above and the folder changes are
    // taken back. From here the journal no longer undoes on its own, but stays within reach of
    // forget_workspace through recent_adds. Adding the same folder again replaces the record, so
    // an undo covers the latest add.
    journal.keep();
    (*watch.recent_adds.lock())[id] = std::move(add);
    log_line("[workspace] create local complete: " + id);
    return answer;
}

// Checks all addresses and builds the entry before the list is loaded, so a bad argument is
// reported without touching the list.
Result<WorkspaceList> create_remote_workspace(App& app, const std::string& base_url, const RemoteFields& f) {
    log_line("[workspace] create remote request");
    const std::string base = trim_ws(base_url);
    if (base.empty()) return err("baseUrl is required");
    if (!has_http_scheme(base)) return err("baseUrl must start with http:// or https://");
    if (has_control_char(base)) return err("baseUrl must not contain control characters");
    const auto directory = trimmed_non_blank(f.directory);
    const auto display_name = trimmed_non_blank(f.display_name);
    const auto host_url = trimmed_non_blank(f.tarnwell_host_url);
    // A remote type left unset counts as opencode, here and in the stored entry.
    const bool tarnwell = f.remote_type == RemoteType::tarnwell;
    std::string id;
    if (tarnwell) {
        if (!host_url) return err("tarnwellHostUrl is required for Corvina remote");
        if (!has_http_scheme(*host_url)) return err("tarnwellHostUrl must start with http:// or https://");
        if (has_control_char(*host_url)) return err("tarnwellHostUrl must not contain control characters");
        id = tarnwell_workspace_id(*host_url, f.tarnwell_workspace_id);
    } else {
        // The same address and directory give the same id, so adding that pair again replaces the
        // entry rather than adding a second one.
        id = remote_workspace_id(base, directory);
    }

    WorkspaceInfo w;
    w.id = id;
    // The first name that is not blank wins: the workspace name, then the display name, then the
    // address. With a blank workspace name and display name "Build box" the entry is called "Build
    // box"; with neither it shows the host URL for a tarnwell remote and the base URL otherwise.
    if (f.tarnwell_workspace_name && !is_blank(*f.tarnwell_workspace_name)) {
        w.name = *f.tarnwell_workspace_name;
    } else if (display_name) {
        w.name = *display_name;
    } else {
        w.name = tarnwell ? *host_url : base;
    }
    // For a remote entry `path` mirrors `directory`, empty when there is none; apply_remote_update
    // keeps the two in step.
    w.path = directory.value_or("");
    w.preset = "remote";
    w.created_at = now_epoch_ms();
    w.workspace_type = WorkspaceType::remote;
    w.remote_type = tarnwell ? RemoteType::tarnwell : RemoteType::opencode;
    w.base_url = base;
    w.directory = directory;
    w.display_name = display_name;
    w.tarnwell_host_url = host_url;
    w.tarnwell_token = trimmed_non_blank(f.tarnwell_token);
    w.tarnwell_client_token = trimmed_non_blank(f.tarnwell_client_token);
    w.tarnwell_host_token = trimmed_non_blank(f.tarnwell_host_token);
    w.tarnwell_workspace_id = f.tarnwell_workspace_id;
    w.tarnwell_workspace_name = f.tarnwell_workspace_name;
    w.sandbox_backend = trimmed_non_blank(f.sandbox_backend);
    w.sandbox_run_id = trimmed_non_blank(f.sandbox_run_id);
    w.sandbox_container_name = trimmed_non_blank(f.sandbox_container_name);

    auto loaded = load_workspace_state(app);
    if (!loaded) return err(loaded.error());
    // An entry with the same id is replaced whole: tokens and sandbox fields this request leaves
    // out are not carried over from it.
    replace_and_select(*loaded, std::move(w));
    auto answer = save_and_answer(app, *loaded);
    if (answer) log_line("[workspace] create remote complete: " + id);
    return answer;
}

// Applies the update arguments in order; the first invalid one fails it.
static Result<void> apply_remote_update(WorkspaceInfo& w, const RemoteFields& f) {
    // Keeps three cases apart: an absent argument gives nullopt and changes nothing, a blank one
    // gives an empty string, anything else its trimmed text. What an empty string does is decided
    // field by field below. trimmed_non_blank would not serve here, as it merges the first two
    // cases.
    auto given = [](const std::optional<std::string>& v) { return v ? std::optional<std::string>(trim_ws(*v)) : std::nullopt; };
    // A blank address is ignored like an absent one, so an update cannot leave the entry without
    // its base URL.
    if (auto v = given(f.base_url); v && !v->empty()) {
        if (!has_http_scheme(*v)) return err("baseUrl must start with http:// or https://");
        if (has_control_char(*v)) return err("baseUrl must not contain control characters");
        w.base_url = *v;
    }
    // A blank directory is a real change: it clears `directory` and empties `path`.
    if (auto v = given(f.directory)) {
        w.directory = v->empty() ? std::nullopt : v;
        w.path = *v;
    }
    if (auto v = given(f.display_name); v && !v->empty()) {
        w.display_name = *v;
        w.name = *v;
    }
    if (f.remote_type) w.remote_type = f.remote_type;
    if (auto v = given(f.tarnwell_host_url); v && !v->empty()) {
        if (!has_http_scheme(*v)) return err("tarnwellHostUrl must start with http:// or https://");
        if (has_control_char(*v)) return err("tarnwellHostUrl must not contain control characters");
        w.tarnwell_host_url = *v;
    }
    // For these fields blank means clear: a token given as " " becomes unset, while one left out
    // of the request stays as stored.
    const std::pair<const std::optional<std::string>*, std::optional<std::string>*> clearable[] = {
        {&f.tarnwell_token, &w.tarnwell_token},
        {&f.tarnwell_client_token, &w.tarnwell_client_token},
        {&f.tarnwell_host_token, &w.tarnwell_host_token},
        {&f.tarnwell_workspace_id, &w.tarnwell_workspace_id},
    };
    for (auto [arg, field] : clearable) {
        if (auto v = given(*arg)) *field = v->empty() ? std::nullopt : v;
    }
    if (auto v = given(f.tarnwell_workspace_name); v && !v->empty()) {
        w.tarnwell_workspace_name = *v;
        // Tested after the display name was applied above, so a display name, whether stored
        // earlier or given in this same request, keeps deciding `name`.
        if (!w.display_name) w.name = *v;
    }
    // For these fields a blank argument keeps the stored value, so an update can replace but not
    // clear them.
    const std::pair<const std::optional<std::string>*, std::optional<std::string>*> kept[] = {
        {&f.sandbox_backend, &w.sandbox_backend},
        {&f.sandbox_run_id, &w.sandbox_run_id},
        {&f.sandbox_container_name, &w.sandbox_container_name},
    };
    for (auto [arg, field] : kept) {
        if (auto v = given(*arg); v && !v->empty()) *field = *v;
    }
    return {};
}

// The entry keeps its id even when the address or directory it was derived from changes, so a
// selected or watched id that names it stays valid.
Result<WorkspaceList> update_remote_workspace(App& app, const std::string& workspace_id, const RemoteFields& f) {
    log_line("[workspace] update remote request: " + workspace_id);
    auto loaded = load_workspace_state(app);
    if (!loaded) return err(loaded.error());
    const std::string id = trim_ws(workspace_id);
    if (id.empty()) return err("workspaceId is required");
    WorkspaceInfo* w = find_mutable(*loaded, id);
    if (!w) return err("Unknown workspaceId");
    if (!w->is_remote()) return err("workspaceId is not remote");
    // A failure may come after some fields have been changed, but only in the loaded copy, which
    // is dropped here without being saved.
    if (auto applied = apply_remote_update(*w, f); !applied) return err(applied.error());
    auto answer = save_and_answer(app, *loaded);
    if (answer) log_line("[workspace] update remote complete: " + id);
    return answer;
}

Result<WorkspaceList> update_workspace_display_name(App& app, const std::string& workspace_id,
                                                    const std::optional<std::string>& display_name) {
    log_line("[workspace] update display name request: " + workspace_id);
    auto loaded = load_workspace_state(app);
    if (!loaded) return err(loaded.error());
    const std::string id = trim_ws(workspace_id);
    if (id.empty()) return err("workspaceId is required");
    WorkspaceInfo* w = find_mutable(*loaded, id);
    if (!w) return err("Unknown workspaceId");
    // A blank or absent name clears the display name. `name` is left as it is, and local and
    // remote entries are treated alike.
    w->display_name = trimmed_non_blank(display_name);
    auto answer = save_and_answer(app, *loaded);
    if (answer) log_line("[workspace] update display name complete: " + id);
    return answer;
}

// Takes back the add of this run: what it made in the folder, and the list
// as it was (an entry it replaced comes back, so do the selection and watch).
static void take_back_add(WorkspaceState& s, const std::string& id, RecentAdd& add) {
    // Problems in undoing the folder changes are logged and do not stop the entry from leaving the
    // list.
    for (const auto& problem : add.journal.undo()) log_line("[workspace] " + problem);
    std::erase_if(s.workspaces, [&](const WorkspaceInfo& w) { return w.id == id; });
    if (add.replaced) {
        s.workspaces.push_back(*add.replaced);
        return;
    }
    // The ids noted at the time of the add may have been forgotten since, so each is looked up
    // before it is restored.
    auto listed = [&](const std::string& other) { return find_workspace(s, other) != nullptr; };
    // Acts only while the undone entry is still selected; a choice made after the add stands. Say
    // c was added while a was selected, next to b: undoing c selects a again, or b if a has been
    // forgotten meanwhile, or nothing when the list is empty.
    if (s.selected_workspace_id == id) {
        s.selected_workspace_id = listed(add.selected_before) ? add.selected_before
                                  : s.workspaces.empty()      ? ""
                                                              : s.workspaces.front().id;
    }
    // Runs after the selection is settled, since it falls back to the new selection.
    if (s.watched_workspace_id == id)
        s.watched_workspace_id = listed(add.watched_before) ? add.watched_before : s.selected_workspace_id;
}

// Removes an entry in one of two ways. With `undo_add` and a record from this run, take_back_add
// also reverts what the add made in the folder; otherwise only the list changes and the folder is
// not touched.
Result<WorkspaceList> forget_workspace(App& app, const std::string& workspace_id, WorkspaceWatchState& watch,
                                       bool undo_add) {
    log_line("[workspace] forget request: " + workspace_id);
    auto loaded = load_workspace_state(app);
    if (!loaded) return err(loaded.error());
    WorkspaceState& s = *loaded;
    const std::string id = trim_ws(workspace_id);
    if (id.empty()) return err("workspaceId is required");
    if (!find_workspace(s, id)) return err("Unknown workspaceId");
    std::shared_ptr<RecentAdd> add;
    if (undo_add) {
        // The lock lasts only for this block, so it is not held during the file work of the undo.
        // Moving the record out and erasing it makes sure one add is undone at most once.
        auto adds = watch.recent_adds.lock();
        if (auto it = adds->find(id); it != adds->end()) {
            add = std::move(it->second);
            adds->erase(it);
        }
    }
    if (add) {
        take_back_add(s, id, *add);
    } else {
        std::erase_if(s.workspaces, [&](const WorkspaceInfo& w) { return w.id == id; });
        // The selection moves to the first remaining entry, and the watched id follows it.
        // Forgetting a, both selected and watched, from a list of a and b leaves b in both roles.
        if (s.selected_workspace_id == id) s.selected_workspace_id = s.workspaces.empty() ? "" : s.workspaces.front().id;
        if (s.watched_workspace_id == id) s.watched_workspace_id = s.selected_workspace_id;
    }
    // With no entry left, this also clears an id that named neither the removed entry nor a listed
    // one, which the branches above leave alone.
    if (s.workspaces.empty()) {
        s.selected_workspace_id.clear();
        s.watched_workspace_id.clear();
    }
    // The watcher is restarted along with the save because the watched workspace may be the one
    // just removed.
    auto answer = save_watch_and_answer(app, watch, s);
    if (answer) log_line("[workspace] forget complete");
    return answer;
}

Result<WorkspaceList> trust_workspace(App& app, const std::string& workspace_id) {
    log_line("[workspace] trust request: " + workspace_id);
    auto loaded = load_workspace_state(app);
    if (!loaded) return err(loaded.error());
    const std::string id = trim_ws(workspace_id);
    if (id.empty()) return err("workspaceId is required");
    auto it = std::find_if(loaded->workspaces.begin(), loaded->workspaces.end(), [&](const WorkspaceInfo& w) { return w.id == id; });
    if (it == loaded->workspaces.end()) return err("Unknown workspaceId");
    // An empty pending_trust marks the entry as trusted. Adding the folder again copies this field
    // from the listed entry, so the decision made here survives a second add.
    it->pending_trust.reset();
    auto answer = save_and_answer(app, *loaded);
    if (answer) log_line("[workspace] trust complete: " + id);
    return answer;
}

}  // namespace corvina::workspace
