// `tarnwell-orchestrator start`: a workspace host for one folder — OpenCode,
// a Tarnwell server in front of it and, when asked, a Relaywick router — that
// runs on its own, outside any supervisor.
//
// Command line:
//   start --workspace W --tarnwell-port P [--approval MODE] [--relaywick true|false]
//         [--run-id ID] [--detach] [--sandbox none|docker]
// Environment: TARNWELL_TOKEN (client token) and TARNWELL_HOST_TOKEN (host
// token), both required; they are handed to the Tarnwell server unchanged.
// OpenCode is the program "opencode" beside this one, else $OPENCODE_BIN_PATH,
// else "opencode" on PATH; it gets fresh random credentials that only the
// host's own server and router learn.
//
// Without --detach the command is the host: it starts the three programs
// (the server on 127.0.0.1:P with --cors "*", the given --approval, W as its
// workspace and OpenCode behind it), keeps a note in
// <data dir>/hosts/<run id>.json (no secrets; characters of the run id that
// do not belong in a file name become "-"), and stays until SIGTERM/SIGINT
// or until OpenCode or the server ends, then stops the rest. The data folder
// is $TARNWELL_DATA_DIR, else ~/.tarnwell/tarnwell-orchestrator.
//
// With --detach it starts that host in a session of its own (output to
// <data dir>/hosts/<run id>.log), waits up to 15 s for the server's /health
// and prints one JSON line on stdout:
//   {"ok":true,"runId":...,"tarnwellUrl":"http://127.0.0.1:P","pid":...,"log":...}
// or {"ok":false,"runId":...,"error":...} (the host is then stopped). Tokens
// never appear in the output or the note.
//
// --sandbox docker is refused: this host has no container support, and
// running the workspace unconfined while the caller believes it sandboxed
// would be unsafe.
//
// Exit codes: 0 host ended by a signal / detached host ready; 1 a program
// could not be started or ended on its own / host not ready in time; 2 bad
// command line, missing tokens, missing folder or refused sandbox.
#pragma once

#include <string>
#include <vector>

namespace orchestrator {

int run_start(const std::vector<std::string>& args);

}  // namespace orchestrator
