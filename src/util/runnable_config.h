// What an OpenCode configuration and the files beside it make OpenCode load
// or run, as one line per item: MCP servers, formatters and language servers
// started from a command, plugins (a package or a file:// path, alone or with
// options), the modules of providers and of their models, the shell its
// agent runs commands in, and the code files of the plugin and custom tool
// folders. The core lists these for a folder, the Tarnwell server for an
// import; both ask the user before any of them runs.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace corvina {

// "MCP fs: npx fs", "Formatter f: fmt $FILE", "LSP l: ls", "Plugin p@1",
// "Provider p: file:///x/p.js", "Provider p model m: pkg", "Shell: /bin/zsh";
// plugin entries in `own` (the application's own) are left out.
std::vector<std::string> runnable_items_of_config(const nlohmann::ordered_json& config,
                                                  const std::vector<std::string>& own = {});

// Whether OpenCode reads `rel` (a workspace-relative path in normal
// spelling) as a configuration file: opencode.json(c) at the top or in .opencode/.
bool is_opencode_config_path(const std::string& rel);

// "Plugin file {rel}" or "Tool file {rel}" for a file under one of the plugin
// or custom tool folders; none otherwise.
std::optional<std::string> runnable_item_of_file(const std::string& rel);

// Why a relative path is not in its one normal spelling (so that what is
// checked is what is written), or none: empty, absolute, with a backslash, a
// control character, an empty segment (doubled or trailing slash) or a "."
// or ".." segment.
std::optional<std::string> path_spelling_problem(const std::string& rel);

}  // namespace corvina
