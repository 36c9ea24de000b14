// OpenCode's own MCP sign-in (`opencode mcp auth <server>`), run in a project
// folder that lies inside a folder the user authorised for one of the listed
// workspaces (compared on canonical paths, component by component).
//
// The sign-in may wait for the user in a browser, so it runs off the command
// thread, with standard input from /dev/null and a deadline after which its
// whole process group is stopped.
#pragma once

#include "lib/app.h"
#include "lib/dispatch.h"
#include "util/result.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace corvina::opencode {

inline constexpr std::chrono::milliseconds kMcpAuthDeadline{300000};

// The canonical project folder when it lies inside an authorised root.
Result<std::filesystem::path> authorised_project_dir(App& app, const std::string& project_dir);
// The trimmed server name: not empty, no leading "-", only ASCII letters,
// digits, "-" and "_".
Result<std::string> check_mcp_server_name(const std::string& server_name);
// Every authorised root of every listed workspace (trimmed, blanks dropped).
Result<std::vector<std::string>> authorised_roots(App& app);

Result<ExecResult> opencode_mcp_auth(App& app, const std::string& project_dir, const std::string& server_name,
                                     std::chrono::milliseconds deadline = kMcpAuthDeadline);

}  // namespace corvina::opencode
