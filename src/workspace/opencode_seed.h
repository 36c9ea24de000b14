// Seeding a workspace folder's OpenCode configuration for a preset: the
// configuration file is read as JSON5 (comments, trailing commas, single
// quotes, bare keys), adjusted, and written back as strict pretty JSON with
// sorted keys only when something changed, so an untouched file keeps its
// comments byte for byte. A file that is not valid JSON5 is never replaced.
#pragma once

#include "util/result.h"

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
inline constexpr const char* kSchedulerPlugin = "tidewatch";

// JSON5 text to strict JSON text; the parse itself is left to the JSON reader.
Result<std::string> json5_to_json(std::string_view text);
Result<nlohmann::json> parse_json5(std::string_view text);

// `opencode.jsonc` when present, else `opencode.json` when present, else
// `opencode.jsonc`.
std::filesystem::path opencode_config_file(const std::filesystem::path& workspace_dir);

// Removes the top-level `default_agent`; returns the removed value.
std::optional<nlohmann::json> remove_default_agent(nlohmann::json& config);

// Applies the preset to a configuration object; true when it changed.
bool apply_preset(nlohmann::json& config, const std::string& preset);

Result<void> seed_opencode_config(const std::filesystem::path& workspace_dir, const std::string& preset);

}  // namespace corvina::workspace
