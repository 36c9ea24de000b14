// The per-workspace settings file `.opencode/tarnwell.json`: the record, its
// reader, its pretty writer, the default record of a new workspace, and the
// three commands that read, replace and extend it.
//
// The file is read as the other programs that share it read it: JSON with
// comments, trailing commas and a byte-order mark allowed, every other rule
// strict. Nothing is cached: every command reads the file anew, and every
// write replaces the file atomically, changing only the values the record
// holds: comments, layout and members the record does not know (at any
// depth) stay. Reads of a missing file answer the built-in record without
// creating anything.
#pragma once

#include "lib/dispatch.h"
#include "util/json.h"
#include "util/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvina::workspace {

struct WorkspaceTarnwellWorkspace {
    std::optional<std::string> name;
    std::optional<uint64_t> created_at;
    std::optional<std::string> preset;
};

struct WorkspaceTarnwellReload {
    std::optional<bool> auto_reload;  // key "auto"
    std::optional<bool> resume;
};

struct WorkspaceTarnwellConfig {
    uint32_t version = 1;
    std::optional<WorkspaceTarnwellWorkspace> workspace;
    std::vector<std::string> authorized_roots;
    std::optional<WorkspaceTarnwellReload> reload;
};

// Reader of the file text: JSON with comments and trailing commas (a
// byte-order mark allowed), white space around the object only, no key
// twice; errors name the line and column of the text. A missing "version"
// reads as 1 (the command argument must name it). Never touches the disk.
Result<WorkspaceTarnwellConfig> parse_workspace_tarnwell_config(std::string_view text);
// The same rules over an already parsed value (the command argument).
Result<WorkspaceTarnwellConfig> workspace_tarnwell_config_from_json(const json& value);

// Record order; absent values as null; `reload` left out when absent.
json to_json(const WorkspaceTarnwellConfig& c);
// The file form: pretty JSON, no line break after the final "}".
std::string workspace_config_to_json_text(const WorkspaceTarnwellConfig& c);

// The record of a new workspace: version 1, named after the folder, the
// folder as the only authorised root, no reload switches.
WorkspaceTarnwellConfig default_workspace_config(const std::string& workspace_path, const std::string& preset,
                                                 uint64_t created_at);
// The last component of a path, or "Workspace" when it has none.
std::string workspace_folder_name(std::string_view path);

std::filesystem::path workspace_config_path(const std::filesystem::path& workspace_dir);
// Writes the record atomically, creating `.opencode` first. An existing file
// that reads as a JSON object is edited in place: the record's values are
// set, and every other member (inside `workspace` and `reload` too), comment
// and byte of layout stays.
Result<void> save_workspace_config(const std::filesystem::path& workspace_dir, const WorkspaceTarnwellConfig& c);

// Commands -------------------------------------------------------------------
Result<WorkspaceTarnwellConfig> read_workspace_tarnwell(const std::string& workspace_path);
Result<ExecResult> write_workspace_tarnwell(const std::string& workspace_path, const WorkspaceTarnwellConfig& c);
Result<ExecResult> add_authorized_root(const std::string& workspace_path, const std::string& folder_path);

}  // namespace corvina::workspace
