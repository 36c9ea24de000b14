// WorkspaceWatchState: the workspace watcher, the watched root and the time of
// the last reload emission. One per process, registered at start-up.
//
// watch_workspace (command thread) stops the running watcher and starts one on
// the watched workspace of a saved list: the root non-recursively and its
// `.opencode` folder recursively. The watcher thread classifies each changed
// path and emits "corvina://reload-required" {path, reason} at most once per
// 750 ms; changes inside the window are dropped, not delayed.
//
// A configuration file (opencode.json, opencode.jsonc) counts once its writer
// has closed or moved it, and only when its bytes differ from those it held
// at the last emission for it or when the watcher started: OpenCode writes a
// project's configuration back each time it loads it when it cannot add its
// "$schema" key (a comment before the opening brace), with the same bytes.
// Reporting that write would reload the engine, which writes it again. A
// configuration file created as a link has no writer: its creation counts.
//
// Locks: the watcher lock is taken before the root lock, only by
// watch_workspace; the last-emission cell is taken alone by the watcher
// callback, is shared by every watcher since start-up and outlives restarts.
// A watcher's configuration bytes are taken alone, by watch_workspace before
// the watcher runs and by its callback after.
#pragma once

#include "lib/app.h"
#include "util/guarded.h"
#include "util/restart_policy.h"
#include "util/result.h"
#include "workspace/add_journal.h"
#include "workspace/fs_watcher.h"
#include "workspace/state.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvina::workspace {

using LastEmission = Guarded<std::optional<MonoTime>>;

// A configuration file's path text -> its bytes (none: the file is absent).
// A path without an entry has unknown content: any change to it counts.
using ConfigContents = Guarded<std::map<std::string, std::optional<std::string>>>;

// An add of this run that may still be taken back (a sandbox worker whose
// creation failed after its folder was prepared as a local workspace).
struct RecentAdd {
    AddJournal journal;
    std::optional<WorkspaceInfo> replaced;  // the entry of that id before the add
    std::string selected_before;
    std::string watched_before;
};

struct WorkspaceWatchState {
    std::shared_ptr<LastEmission> last_emit = std::make_shared<LastEmission>();
    Guarded<std::unique_ptr<FsWatcher>> watcher;
    Guarded<std::optional<std::string>> root;
    // A corrupt list file that bootstrap moved aside: every bootstrap
    // answers it until a list file reads again.
    Guarded<std::optional<ListNotice>> set_aside;
    // The local adds of this run by workspace id, the latest one per id.
    Guarded<std::map<std::string, std::shared_ptr<RecentAdd>>> recent_adds;
};

inline constexpr const char* kReloadRequiredEvent = "corvina://reload-required";
inline constexpr std::chrono::milliseconds kReloadWindow{750};

// Restarts the watcher on the list's watched workspace; no watcher runs when
// none is watched, it is remote, or its path is blank. A failure leaves no
// watcher running.
Result<void> watch_workspace(App& app, WorkspaceWatchState& state, const WorkspaceState& list);

// Stops the running watcher (the state is left idle).
void stop_workspace_watcher(WorkspaceWatchState& state);

// The watcher callback: classifies the event's paths and emits at most one
// event for the first path that qualifies. `configs` holds the configuration
// files' known bytes and is updated on each emission for one.
void on_workspace_fs_event(App& app, LastEmission& last, ConfigContents& configs, const FsEvent& event);

// Records the bytes of the configuration files OpenCode reads below `root`.
void remember_config_files(ConfigContents& configs, const std::filesystem::path& root);

// True when an event may be emitted at `now`; records `now` when it is.
bool should_emit_reload(LastEmission& last, MonoTime now = std::chrono::steady_clock::now());

// The reload reason of a changed file's path ("skills", "agents", "commands",
// "plugins", "config"), or none for paths that do not matter and for noise
// files (Finder and Explorer metadata, databases).
std::optional<std::string> reload_reason(std::string_view path);

}  // namespace corvina::workspace
