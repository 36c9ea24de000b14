// The workspace list: records, the file `tarnwell-workspaces.json` in the
// application data folder, stable ids, path normalisation, and the loader
// that repairs what it reads.
//
// The list is never cached: every command that changes it loads it, changes
// the loaded value and saves it whole before answering; bootstrap only reads
// it. Other subsystems read it through load_workspace_state and never write
// it. Loading never writes; the repairs reach the disk at the next save. Saves replace the file atomically and keep
// it private to the user (it holds tokens). The operations hold no state and
// may be called from any thread.
#pragma once

#include "lib/app.h"
#include "util/json.h"
#include "util/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvina::workspace {

enum class WorkspaceType { local, remote };
enum class RemoteType { opencode, tarnwell };

const char* to_text(WorkspaceType t);
const char* to_text(RemoteType t);
std::optional<RemoteType> remote_type_from_text(std::string_view s);

struct WorkspaceInfo {
    std::string id;
    std::string name;
    std::string path;
    std::string preset;
    std::optional<uint64_t> created_at;
    WorkspaceType workspace_type = WorkspaceType::local;
    std::optional<RemoteType> remote_type;
    std::optional<std::string> base_url;
    std::optional<std::string> directory;
    std::optional<std::string> display_name;
    std::optional<std::string> tarnwell_host_url;
    std::optional<std::string> tarnwell_token;
    std::optional<std::string> tarnwell_client_token;
    std::optional<std::string> tarnwell_host_token;
    std::optional<std::string> tarnwell_workspace_id;
    std::optional<std::string> tarnwell_workspace_name;
    std::optional<std::string> sandbox_backend;
    std::optional<std::string> sandbox_run_id;
    std::optional<std::string> sandbox_container_name;
    // Set while an imported local workspace waits for the user's trust: what
    // its folder would run. No engine starts there until it is cleared.
    std::optional<std::vector<std::string>> pending_trust;

    bool is_remote() const { return workspace_type == WorkspaceType::remote; }
};

struct WorkspaceState {
    uint8_t version = 5;
    std::string selected_workspace_id;
    std::string watched_workspace_id;
    std::vector<WorkspaceInfo> workspaces;
};

// What the list file held that bootstrap could not read as a list, for the
// page to tell the user: "setAside" (a corrupt file moved to `kept_at`, its
// bytes intact), "corrupt" (one that could not be moved; it stays where it
// is) or "unreadable" (the file could not be read at all). `cause` is the
// loader's or the rename's error text.
struct ListNotice {
    std::string kind;
    std::string path;
    std::optional<std::string> kept_at;
    std::string cause;
};

// The application's data folder, when its disk was full at bootstrap:
// nothing the core or the window saves there can be written.
struct DiskFullNotice {
    std::string path;
    std::uint64_t available_bytes = 0;
};

// The reply of every list command; `watched_id` only when not blank, the
// notices only from bootstrap.
struct WorkspaceList {
    std::string selected_id;
    std::optional<std::string> watched_id;
    std::vector<WorkspaceInfo> workspaces;
    std::optional<ListNotice> notice;
    std::optional<DiskFullNotice> disk_full;
};

json to_json(const WorkspaceInfo& w);
json to_json(const WorkspaceState& s);
json to_json(const WorkspaceList& l);

// Ids ------------------------------------------------------------------------
// "ws_" + the first 12 hex digits of SHA-256 of the key's bytes.
std::string stable_workspace_id(std::string_view key);
std::string remote_workspace_id(std::optional<std::string_view> base_url, std::optional<std::string_view> directory);
std::string tarnwell_workspace_id(std::optional<std::string_view> host_url,
                                  std::optional<std::string_view> remote_workspace_id);

// Paths ----------------------------------------------------------------------
// Trims and expands a leading "~", "~/" or "~\" against the home folder.
std::string expand_workspace_path(std::string_view text);
// expand_workspace_path, then the canonical path when it can be formed.
std::string normalize_workspace_path(std::string_view text);
// The expanded form of a path argument; fails with "{key} is required" when
// blank and "{key} must be an absolute path" when relative, so nothing is
// ever made relative to the working folder.
Result<std::string> absolute_path_arg(std::string_view text, const char* key);
// Creates the folder with its missing ancestors ("Failed to create {dir}: {cause}").
Result<void> create_folders(const std::filesystem::path& dir);

// The file -------------------------------------------------------------------
Result<std::filesystem::path> workspace_state_path(App& app);
// Strict read of the file text, without repairs.
Result<WorkspaceState> parse_workspace_state(std::string_view text);
// The file form: pretty JSON, keys in record order, absent values as null.
std::string render_workspace_state(const WorkspaceState& s);
// The loader's repairs: ids, creation times (from `now`), version, selection
// and watch.
void repair_workspace_state(WorkspaceState& s, uint64_t now);

// Only a missing file reads as the empty list; any other read error is
// reported.
Result<WorkspaceState> load_workspace_state(App& app);
// The same for a given file; `corrupt` is set when the file was read but does
// not hold a list (bad UTF-8, bad JSON, wrong shape), and left alone when it
// could not be read.
Result<WorkspaceState> load_workspace_state_at(const std::filesystem::path& path, bool& corrupt);
// Moves a corrupt list file aside within its folder, under a name stamped
// with `now` (UTC): "tarnwell-workspaces.corrupt-20260101T120000Z.json",
// with "-2", "-3", … when that name is taken. Never replaces a file. Answers
// the new path.
Result<std::filesystem::path> set_aside_list_file(const std::filesystem::path& path, uint64_t now);
Result<void> save_workspace_state(App& app, const WorkspaceState& s);

WorkspaceList workspace_list_result(const WorkspaceState& s);
const WorkspaceInfo* find_workspace(const WorkspaceState& s, std::string_view id);

}  // namespace corvina::workspace
