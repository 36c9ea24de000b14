// OpenCode's configuration files and the workspace's own settings file, as
// the server reads and writes them.
//
//   project  <workspace>/opencode.jsonc, else <workspace>/opencode.json when
//            only that one exists (a new file is opencode.jsonc)
//   global   $XDG_CONFIG_HOME/opencode/… else $HOME/.config/opencode/…, same rule
//   settings <workspace>/.opencode/tarnwell.json
//
// Files are read as JSON with comments. A write changes only the members
// whose values differ from what the file holds, in the file's own text:
// comments, key order, indentation and line ends of everything else stay as
// they were, and the file is replaced atomically. A change that cannot be
// made that way is refused, never reformatted; so is any write over a file
// that exists but does not parse.
#pragma once

#include "common/json.h"
#include "common/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwell {

using companion::json;
using companion::Outcome;
namespace fs = std::filesystem;

enum class ConfigScope { project, global };

// "project" / "global" (trimmed); anything else is an error.
Outcome<ConfigScope> parse_scope(const std::string& text);

Outcome<fs::path> opencode_config_path(ConfigScope scope, const fs::path& workspace);
fs::path settings_path(const fs::path& workspace);
Outcome<fs::path> global_config_dir();

// The project's configuration as OpenCode reads it: both top files when both
// exist, merged in OpenCode's order (opencode.json, then opencode.jsonc, whose
// members win). `files` holds each existing file's name and object.
struct ProjectConfig {
    std::vector<std::pair<std::string, json>> files;
    json merged = json::object();
    // The file a top-level member (or an MCP server) lives in: the last that holds it.
    std::optional<std::string> owner(const std::string& key) const;
    std::optional<std::string> mcp_owner(const std::string& name) const;
};
inline constexpr const char* kProjectConfigNames[] = {"opencode.json", "opencode.jsonc"};
bool is_project_config_name(const std::string& name);
// Reads every existing top file; an error names a file that does not parse.
Outcome<ProjectConfig> read_project_config(const fs::path& workspace);

struct ConfigFile {
    fs::path path;
    bool exists = false;
    std::string text;  // the raw content when it exists
};

Outcome<ConfigFile> read_config_file(const fs::path& path);

// The file's JSON object; {} when missing; an error when unreadable or not an object.
Outcome<json> read_config_object(const fs::path& path);

// Makes the file read as `value` (see above); a missing file is created as
// two-space indented JSON. Nothing is written when nothing differs.
Outcome<void> write_config_object(const fs::path& path, const json& value);

// The workspace settings record; keeps "version" (1 when missing) first so
// the core's own reader still accepts the file.
Outcome<json> read_settings(const fs::path& workspace);
Outcome<void> write_settings(const fs::path& workspace, json value);

// What is wrong with a settings record in the fields the core reads strictly
// (version, workspace, authorizedRoots, reload); nothing when it is sound.
std::optional<std::string> settings_problem(const json& settings);

}  // namespace tarnwell
