// OrchestratorManager: the locked state of the orchestrator daemon that runs
// OpenCode in the orchestrator runtime, and the daemon's lifecycle: data
// folder, command line, start sequence with its health wait, and stop.
//
// Only the daemon this application started is spoken to by address: the
// record keeps the base URL it was started on. A stop asks that daemon to
// shut down (500 ms), waits a bounded time for it to end and kills it
// otherwise; without a child of its own it asks the daemon named in the state
// file, but only at a loopback address. The auth file (OpenCode credentials)
// is written 0600 in a 0700 folder right after the spawn and removed by every
// stop. The record's lock is never held during an HTTP call of the start.
#pragma once

#include "lib/app.h"
#include "util/child_env.h"
#include "util/guarded.h"
#include "util/json.h"
#include "util/opencode_settle.h"
#include "util/process.h"
#include "util/restart_policy.h"
#include "util/result.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvina::orchestrator {

inline constexpr const char* kPoisoned = "orchestrator mutex poisoned";
inline constexpr uint64_t kDefaultStartTimeoutMs = 180000;
inline constexpr std::chrono::milliseconds kShutdownLimit{500};
// How long a daemon that accepted a shutdown may take to end before it is
// killed: it first lets its OpenCode store what it accepted, then ends it.
inline constexpr std::chrono::milliseconds kShutdownGrace = kOpencodeEndLimit + std::chrono::milliseconds(3000);
// The daemon's exit code when it had to kill its OpenCode.
inline constexpr int kDaemonKilledOpencode = 3;

struct OrchestratorState {
    std::optional<std::string> data_dir;
    std::optional<std::string> last_stdout;
    std::optional<std::string> last_stderr;
    RestartBackoff restart;
    std::unique_ptr<ChildProcess> child;
    // The address the running daemon was started on.
    std::optional<std::string> daemon_base_url;
    uint64_t spawn_id = 0;
    bool exited = false;
    bool stopped = false;
};

using OrchestratorManager = Guarded<OrchestratorState>;

struct OrchestratorDaemonOptions {
    std::string data_dir;
    std::string daemon_host = "127.0.0.1";
    std::string opencode_bin;
    std::string opencode_host = "127.0.0.1";
    std::string opencode_workdir;
    std::optional<std::string> opencode_username;
    std::optional<std::string> opencode_password;
    std::optional<std::string> cors;
    std::optional<uint16_t> opencode_port;
    uint16_t daemon_port = 0;
    bool dev_mode = false;
    bool enable_exa = false;
    // Variables for this child only (the OpenCode program override).
    std::vector<EnvPair> extra_env;
};

// TARNWELL_DATA_DIR when set and not blank, else ~/.tarnwell/tarnwell-orchestrator.
std::string orchestrator_data_dir();
// The record's folder, else the default (also for a poisoned lock).
std::string manager_orchestrator_data_dir(OrchestratorManager& m);

// A number of milliseconds from "+2500", "1000" (trimmed); nothing otherwise.
std::optional<uint64_t> parse_orchestrator_start_timeout(const std::optional<std::string>& text);
// TARNWELL_ORCHESTRATOR_START_TIMEOUT_MS when at least 1000, else 180000.
uint64_t orchestrator_start_deadline_ms();

// The program, arguments and environment of a daemon start.
Result<SpawnSpec> orchestrator_daemon_command(App& app, const OrchestratorDaemonOptions& o);
Result<SpawnedChild> start_orchestrator_daemon(App& app, const OrchestratorDaemonOptions& o);

// GET base/health; an OrchestratorHealth or the failure's text.
Result<json> fetch_orchestrator_health(const std::string& base_url);
// Polls every kOrchestratorHealthPoll until healthy or the deadline (compared
// between attempts); ends with kExitingText as soon as `cancel` is raised.
// A poll is one loopback request that is refused or answered at once, so a
// short interval costs little and the start is seen within a few ms.
inline constexpr std::chrono::milliseconds kOrchestratorHealthPoll{10};
// `ended`, when given, is asked at each poll whether the daemon has ended;
// the wait stops then with kDaemonEndedText.
Result<json> wait_for_orchestrator(const std::string& base_url, uint64_t deadline_ms, Cancel* cancel = nullptr,
                                   const std::function<bool()>& ended = {});
inline constexpr const char* kDaemonEndedText = "the daemon ended before it answered";
// Starts of a daemon that ended before it answered, in all, before the start fails.
inline constexpr int kDaemonStartAttempts = 3;
Result<json> orchestrator_wait_error(Result<json> waited, uint64_t deadline_ms);
Result<json> require_orchestrator_opencode_state(const json& health);

// Stops the daemon at once, allowing it kAbandonGrace: for a daemon whose
// OpenCode was never handed to anyone (a start that failed). The caller holds
// the lock. Never fails. Other stops leave the daemon and end it beside
// (engine/ending.h).
inline constexpr std::chrono::milliseconds kAbandonGrace{3000};
void stop_orchestrator(OrchestratorState& s);

// A daemon asked to shut down that may not have ended yet.
struct LeavingDaemon {
    std::unique_ptr<ChildProcess> child;
    bool accepted = false;  // it accepted the shutdown request
    // Where to ask for its shutdown, when that was left to its end.
    std::optional<std::string> shutdown_url;
};
// The first half of a stop, for a start that goes on while the daemon ends:
// the daemon is asked to shut down, the auth file is removed and the record
// cleared, all before this returns; the child is handed back to be ended.
// With `defer_shutdown`, a daemon this application started is asked only
// when it is ended (end_leaving_daemon): a start leaves it idle meanwhile.
LeavingDaemon leave_orchestrator(OrchestratorState& s, bool defer_shutdown = false);
// How the daemon ended: by itself (its OpenCode too, or its OpenCode killed
// by it), or killed here, or not at all.
enum class DaemonEnd { none, ended, killed_opencode, killed, stuck };
// The second half: asks for the shutdown that was left to it, waits (bounded
// by `grace`) for a daemon that accepted the shutdown to end, SIGTERM first
// for one that did not, and kills it otherwise. Needs no lock.
DaemonEnd end_leaving_daemon(LeavingDaemon leaving, std::chrono::milliseconds grace = kShutdownGrace);

// Values must not read as options on a child's command line.
Result<void> check_command_line_value(const std::string& what, const std::string& value);

// http://host:port without trailing slashes.
std::string trim_trailing_slashes(std::string url);
bool is_loopback_http_url(const std::string& url);

}  // namespace corvina::orchestrator
