// `tarnwell-orchestrator daemon run`: the orchestrator daemon. It stays in the
// foreground, runs OpenCode for the core and answers a small HTTP API on
// --daemon-host:--daemon-port, to loopback callers only (others get 403).
//
// Command line (all but the last three required):
//   daemon run --data-dir D --daemon-host H --daemon-port P --opencode-bin B
//              --opencode-host OH --opencode-workdir W
//              [--allow-external] [--opencode-port N] [--cors ORIGIN]...
// Both hosts must be loopback addresses. Environment: TARNWELL_OPENCODE_USERNAME
// and TARNWELL_OPENCODE_PASSWORD become OpenCode's OPENCODE_SERVER_USERNAME and
// OPENCODE_SERVER_PASSWORD (and are not passed on under their own names);
// everything else is inherited.
//
// OpenCode runs as `B serve --hostname OH --port N [--cors ORIGIN]...` in W,
// on N = --opencode-port or a free port. The working folder W is registered
// and made active at start.
//
// API:
//   GET  /health                     {ok, daemon, opencode, cliVersion, sidecar,
//                                     binaries, activeId, workspaceCount}; ok is
//                                     true once OpenCode answers its own health
//   GET  /workspaces                 {workspaces, activeId}
//   POST /workspaces                 {path, name?} -> {workspace}; registering a
//                                    known folder again answers the same id
//   POST /workspaces/{id}/activate   {ok, activeId, workspace}
//   GET  /workspaces/{id}/path       {id, path}
//   POST /instances/{id}/dispose     {disposed}: asks OpenCode to drop its
//                                    instance for that folder, once the folder
//                                    has loaded (prompts accepted for it are
//                                    then written)
//   POST /shutdown                   {ok}; then OpenCode is ended, the state
//                                    file loses its daemon and opencode
//                                    sections and the daemon exits with 0
// OpenCode is ended as the core ends one (util/opencode_settle.h): what it
// accepted is stored first, then SIGINT, then SIGKILL after a grace.
// Unknown ids answer 404 {code: "workspace_not_found"}; bad bodies 400.
//
// Exit codes: 0 after /shutdown or SIGTERM/SIGINT; 1 when the daemon port
// cannot be had, OpenCode cannot be started, or OpenCode ends on its own;
// 2 for a bad command line; 3 after a shutdown in which OpenCode did not end
// in time and was killed.
#pragma once

#include <string>
#include <vector>

namespace orchestrator {

int run_daemon(const std::vector<std::string>& args);

}  // namespace orchestrator
