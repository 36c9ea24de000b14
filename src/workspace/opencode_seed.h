// Seeding a workspace folder's OpenCode configuration for a preset. The
// configuration file is read as JSON5 (comments, trailing commas, single
// quotes, bare keys); what the preset needs is added to the user's text in
// place, so comments, key order and layout of everything else stay as they
// were, and the file is written only when something changed. A new file, or
// one whose top value is not an object, is written as strict pretty JSON with
// sorted keys. A file that is not valid JSON5 is never replaced.
//
// The scheduler plugin is shipped with the application (sidecars/plugins/
// tidewatch) and named by the file URL of that folder, so OpenCode loads the
// local copy and never looks the name up in a package registry; a bare
// "tidewatch" left by earlier versions is replaced by that URL.
#pragma once

#include "util/result.h"
#include "workspace/json5_reader.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvina::workspace {

// The MCP entry the "starter" preset adds under mcp["chrome-devtools"],
// pinned to one published release of the package.
inline constexpr const char* kChromeDevtoolsMcpPackage = "chrome-devtools-mcp@1.13.0";
inline constexpr const char* kOpencodeSchemaUrl = "https://opencode.ai/config.json";
// The scheduler plugin's name: its folder below sidecars/plugins.
inline constexpr const char* kSchedulerPlugin = "tidewatch";

// `opencode.jsonc` when present, else `opencode.json` when present, else
// `opencode.jsonc`.
std::filesystem::path opencode_config_file(const std::filesystem::path& workspace_dir);

// Removes the top-level `default_agent`; returns the removed value.
std::optional<nlohmann::json> remove_default_agent(nlohmann::json& config);

// Applies the preset to a configuration object; true when it changed. Without
// a plugin entry (no local copy of the plugin) the plugin list is left alone.
bool apply_preset(nlohmann::json& config, const std::string& preset, const std::optional<std::string>& plugin_entry);

// The shipped scheduler plugin's folder (absolute) in the first sidecar
// folder that holds one; none when the application has no copy.
std::optional<std::filesystem::path> find_scheduler_plugin(const std::optional<std::filesystem::path>& resource_dir,
                                                           const std::optional<std::filesystem::path>& exe_dir);
// The plugin list entry for a plugin folder: its file URL.
std::string scheduler_plugin_entry(const std::filesystem::path& plugin_dir);

Result<void> seed_opencode_config(const std::filesystem::path& workspace_dir, const std::string& preset,
                                  const std::optional<std::string>& plugin_entry);

}  // namespace corvina::workspace
