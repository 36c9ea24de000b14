// Imported folders start untrusted when OpenCode would run, read or send
// anything they bring (the rule of workspace/config_consent.h, the folder
// having been empty before); no engine starts in such a folder until the
// user trusts it.
#pragma once

#include "lib/app.h"
#include "util/result.h"

#include <filesystem>
#include <string>
#include <vector>

namespace corvina::workspace {

// One line per item the user must agree to ("MCP fs: npx fs", "Plugin p@1",
// "File /home/u/.ssh/id_rsa ({file:~/.ssh/id_rsa}) at mcp.x.headers.A: sent
// to https://x", "Plugin file .opencode/plugin/x.ts", …); empty when there is
// nothing. Plugin entries in `own_plugins` (the application's own, as it
// writes them into new workspaces) are not listed.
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
