// Workspace configuration archives: export of a local workspace's root
// `opencode.json` and `opencode.jsonc` and everything below its `.opencode` folder but installed
// packages (`node_modules`) and the user's shared inbox and outbox to a ZIP
// file (secret files by the shared rule of util/secret_files.h left out and
// listed), and import of such an archive
// into an empty or missing folder as a new, selected workspace.
//
// Import extracts only `opencode.json`, `opencode.jsonc` and entries below
// `.opencode/`, refuses
// unsafe entry names, writes only regular files, streams every entry to disk
// within its declared size and caps the entry count and the total size. A
// refused import removes what it created (the target folder when it was
// missing, the folders and files below it) and nothing else.
// Neither operation touches the watcher or the engine.
#pragma once

#include "lib/app.h"
#include "util/json.h"
#include "util/result.h"
#include "workspace/state.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvina::workspace {

struct WorkspaceExportResult {
    std::string output_path;
    uint64_t included = 0;
    std::vector<std::string> excluded;
    // Plugin entries left out of the configuration because they name a file
    // of this machine that does not travel (shown to the user, never stored;
    // "notCarried" in the result only when there are any).
    std::vector<std::string> not_carried;
    // Absolute paths of this machine the configuration named, replaced by a
    // placeholder: "<where> <path>" ("localPaths" only when there are any).
    std::vector<std::string> local_paths;
    // Where the secret values replaced by a placeholder stood (with
    // "exclude"; "redacted" only when there are any). The archive has no
    // include of single values: they go only through a published bundle.
    std::vector<std::string> redacted;
};
json to_json(const WorkspaceExportResult& r);

struct ExportFile {
    std::filesystem::path path;  // absolute
    std::string entry;           // relative to the workspace root, "/"-separated
};

struct ExportFiles {
    std::vector<ExportFile> files;
    std::vector<std::string> excluded;
};

struct ImportLimits {
    uint64_t max_entries = 100'000;
    uint64_t max_total_bytes = 1ull << 30;
};

// The workspace's root `opencode.json` and `opencode.jsonc` and the files below `.opencode` but
// installed packages and the shared inbox and outbox; files the shared rule
// (util/secret_files.h) marks by path or content, and files with other names
// (hard links), are listed as excluded unless their entry is in `include`.
Result<ExportFiles> collect_export_files(const std::filesystem::path& root, const std::vector<std::string>& include = {});
bool is_credentials_file(std::string_view name);
bool is_excluded_export_path(const std::filesystem::path& path);
// Refuses a leading separator, a drive-like first component, "..", and NUL or
// control characters; "/" and "\" both separate components.
bool is_unsafe_entry_name(std::string_view name);
std::optional<std::string> keep_non_blank(const std::optional<std::string>& text);
std::string import_workspace_name(const std::optional<std::string>& requested, const std::string& target);

// The start of the error text of an export refused because the workspace's
// configuration holds values under secret-looking keys and `sensitive` was
// not given; the dotted paths of those values follow, separated by ", ".
inline constexpr std::string_view kSensitiveDecisionNeeded =
    "This workspace holds sensitive configuration; choose to include or exclude it: ";

// `sensitive`: "exclude" stores the configuration files (opencode.json(c),
// .opencode/opencode.json(c), .opencode/tarnwell.json) with each secret value
// replaced by a placeholder where it stands, the rest of their text
// unchanged; "include" stores them as they are; none refuses an export that
// holds such values. Secret values are those of util/secret_files.h. The
// archive carries no path of this machine: the settings file's authorised
// roots are stored empty, the manifest names no folder, other absolute paths
// the configuration files name are replaced (reported in `local_paths`), no
// `.git` folder goes at any depth, and the plugin lists
// name the shipped scheduler plugin by its name, plugin files that travel
// relative to their configuration file, and leave out any other local plugin
// (reported in `not_carried`). `include` lists excluded files the user chose
// to carry one by one.
Result<WorkspaceExportResult> export_workspace_config(App& app, const std::string& workspace_id, const std::string& output_path,
                                                      const std::optional<std::string>& sensitive = std::nullopt,
                                                      const std::vector<std::string>& include = {});
// The configuration files that come in name the shipped scheduler plugin by
// this machine's folder again.
Result<WorkspaceList> import_workspace_config(App& app, const std::string& archive_path, const std::string& target_dir,
                                              const std::optional<std::string>& name, const ImportLimits& limits = {});

}  // namespace corvina::workspace
