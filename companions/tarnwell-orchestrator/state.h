// The orchestrator daemon's records and its state file.
//
// "tarnwell-orchestrator-state.json" in the data folder holds, in this key
// order: version, daemon {pid, port, baseUrl, startedAt}, opencode {same
// keys}, cliVersion, sidecar {dir, source, opencodeSource, allowExternal},
// binaries {opencode {path, source, actualVersion}}, activeId, workspaces
// [{id, name, path, workspaceType, baseUrl, directory, createdAt,
// lastUsedAt}]. The daemon rewrites it whole and atomically after every
// change; while it runs the daemon and opencode sections are present, after
// an orderly end they are left out so that nobody mistakes a dead daemon for
// a live one. Registered workspaces survive restarts. The core's own file in
// the same folder ("tarnwell-orchestrator-auth.json") is never touched.
#pragma once

#include "common/json.h"
#include "common/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orchestrator {

using companion::json;
using companion::Outcome;
namespace fs = std::filesystem;

inline constexpr const char* state_file_name = "tarnwell-orchestrator-state.json";

struct ProcessInfo {
    uint32_t pid = 0;
    int port = 0;
    std::string base_url;
    uint64_t started_at = 0;
    json to_json() const;
};

struct WorkspaceRecord {
    std::string id;
    std::string name;
    std::string path;
    std::string base_url;  // OpenCode's address; empty when unknown
    uint64_t created_at = 0;
    uint64_t last_used_at = 0;
    json to_json() const;
};

struct StateFile {
    std::optional<ProcessInfo> daemon;
    std::optional<ProcessInfo> opencode;
    json sidecar = nullptr;
    json binaries = nullptr;
    std::string active_id;
    std::vector<WorkspaceRecord> workspaces;
    json to_json() const;
};

// Workspaces and the active id of an earlier run. A file that cannot be
// read as a state file is moved aside (its name gains ".damaged-<ms>") so
// the next write loses nothing; the text of what happened is returned in
// `note` for the log.
StateFile load_state(const fs::path& data_dir, std::string& note);

Outcome<void> write_state(const fs::path& data_dir, const StateFile& state);

// The write of daemon `self`. Another daemon of the same data folder may have
// recorded itself since this one loaded the file (a switch starts the next
// daemon while the last one still ends): unless `claim` (the write that
// records this daemon's own start), a file that names another daemon is left
// as it is. The check and the write hold a lock on the data folder. True
// when the file was written.
Outcome<bool> write_state_of(const fs::path& data_dir, const StateFile& state, uint32_t self, bool claim);

// "/a/b/" -> "/a/b"; relative paths are refused.
Outcome<std::string> normalize_workspace_path(const std::string& raw);

// Stable id of a folder: "ws_" + the first 12 hex digits of SHA-256(path).
std::string workspace_id_for(const std::string& normalized_path);

}  // namespace orchestrator
