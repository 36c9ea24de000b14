// Fault switches of the stand-in programs (tarnwell-server,
// tarnwell-orchestrator, relaywick), so that tests of the core's supervision
// can make a companion fail in the ways the core has to handle.
//
// Where they are read
//   CORVINA_STANDIN_FAIL_TARNWELL_SERVER, CORVINA_STANDIN_FAIL_TARNWELL_ORCHESTRATOR,
//   CORVINA_STANDIN_FAIL_RELAYWICK   switches for one program only; when set
//                                    (even empty) they replace the shared one
//   CORVINA_STANDIN_FAIL             switches for every stand-in program
//   A stand-in removes CORVINA_STANDIN_FAIL from the environment of the
//   programs it starts itself (the orchestrator's OpenCode, a detached host's
//   server and router), so a switch meant for the parent never reaches a child;
//   the per-program variables pass through.
//
// Value: switches separated by commas; an unknown switch or a malformed number
// makes the program exit at once with code 2 and a line on stderr.
//   health-slow[:MS]  every GET /health waits MS milliseconds (default 5000)
//                     before it answers
//   health-500        GET /health answers status 500 with {"ok":false,...}
//   health-503[:MS]   GET /health answers status 503 (a host still starting),
//                     for the first MS milliseconds after start, or always
//   unhealthy         GET /health answers 200 with "ok": false
//                     (the orchestrator then never reports itself healthy)
//   no-opencode       orchestrator only: /health leaves out its "opencode" section
//   exit-early:CODE   the program writes one line to stderr and exits with CODE
//                     before it opens any port
//   crash-after:MS    the program exits with code 1, MS milliseconds after it
//                     began to serve (the orchestrator ends its OpenCode first)
//   refuse-tokens     tarnwell-server only: POST /tokens answers 503
//   hang              the program never opens its port and never exits on its
//                     own; only a signal ends it
//
// Programs honour the switches that make sense for them and ignore the rest.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace companion {

struct Faults {
    std::optional<int> health_delay_ms;
    bool health_500 = false;
    std::optional<int> health_503_ms;  // -1: always
    std::chrono::steady_clock::time_point loaded_at = std::chrono::steady_clock::now();
    bool unhealthy = false;
    bool no_opencode = false;
    std::optional<int> exit_early;
    std::optional<int> crash_after_ms;
    bool refuse_tokens = false;
    bool hang = false;
};

// Parses a switch list; an error text names the offending switch.
bool parse_faults(const std::string& text, Faults& out, std::string& error);

// Reads the switches for `program_key` (e.g. "RELAYWICK"); exits with code 2
// on a bad value.
Faults load_faults(const char* program_key);

// Acts on exit-early and hang; returns only when neither is set.
void apply_startup_faults(const Faults& faults, const char* program_name);

// Starts the crash-after timer when set; `before_exit` runs before the exit.
void arm_crash_timer(const Faults& faults, const char* program_name, void (*before_exit)());

// Sleeps for the health delay, when one is set.
void delay_health(const Faults& faults);

// True while health-503 asks for a 503 answer.
bool health_unavailable(const Faults& faults);

}  // namespace companion
