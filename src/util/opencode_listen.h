// What `opencode serve` says about its port on its way up.
//
// Once it can answer, OpenCode prints "opencode server listening on
// http://HOST:PORT" on its standard output, also when it was given port 0 and
// took a port of its own. When it cannot listen on the port it was given
// (another program took it after the port was chosen) it ends at once and
// its error output names a ServeError (or the system's "address already in
// use"). A starter that sees the latter may try another port; every other
// early end is the start's failure as it stands.
//
// Shared by the core and the orchestrator stand-in; pure text, no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvina {

inline constexpr std::string_view kOpencodeListeningPrefix = "opencode server listening on ";

// The port of a line that starts with kOpencodeListeningPrefix and names an
// http URL with a port; nothing for any other line.
std::optional<uint16_t> opencode_listening_port(std::string_view line);

// Whether the output of an OpenCode that ended says it could not listen on
// its port.
bool opencode_could_not_listen(std::string_view output);

// How many times a start tries OpenCode, each on another port, while the port
// it was given is taken before OpenCode listens on it.
inline constexpr int kOpencodePortAttempts = 5;

}  // namespace corvina
