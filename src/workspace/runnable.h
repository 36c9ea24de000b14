// What OpenCode would run on its own in a folder: from any of the
// configuration files it reads there, MCP servers, formatters and language
// servers started from a command, plugins, the modules of providers (and of
// their models) and the shell its agent runs commands in; and the code files
// of the plugin and custom tool folders. Imported folders start untrusted when they hold any of
// these; no engine starts in such a folder until the user trusts it.
#pragma once

#include "lib/app.h"
#include "util/result.h"

#include <filesystem>
#include <string>
#include <vector>

namespace corvina::workspace {

// One line per item ("MCP fs: npx fs", "Plugin p@1", "Provider p:
// file:///x/p.js", "Provider p model m: pkg", "Shell: /bin/zsh", "Plugin file
// .opencode/plugin/x.ts", "Tool file .opencode/tool/t.ts"); a configuration
// file that cannot be read or parsed is listed as "Unreadable configuration
// {relative path}" since what it would run cannot be told. Empty when nothing
// runs. Plugin entries in `own_plugins` (the application's own, as it writes
// them into new workspaces) are not listed.
std::vector<std::string> runnable_items_in(const std::filesystem::path& folder,
                                           const std::vector<std::string>& own_plugins = {});

// The plugin entries the application itself writes into new workspaces.
std::vector<std::string> own_plugin_entries(App& app);

// Fails while a local workspace listed at `folder` waits for the user's
// trust; every engine start, activation and companion start for a folder
// goes through it.
Result<void> require_trusted_folder(App& app, const std::string& folder);

// Whether `folder` is a listed local workspace that waits for trust.
bool folder_waits_for_trust(App& app, const std::string& folder);

}  // namespace corvina::workspace
