/*
 * Starts the orchestrator daemon, waits until it reports itself healthy, and takes it down again.
 * A start builds the command line and environment in orchestrator_daemon_command and spawns it;
 * wait_for_orchestrator then polls /health until success, cancellation, the daemon's end or the
 * deadline. Stopping has two halves: leave_orchestrator clears the shared OrchestratorState and
 * moves the child out, and end_leaving_daemon waits for or kills that child without touching the
 * state. The second half must therefore follow the first.
 */
#include "orchestrator/manager.h"

#include "engine/resolve.h"
#include "orchestrator/records.h"
#include "util/env.h"
#include "util/http_client.h"

#include <iostream>
#include <thread>

namespace corvina::orchestrator {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A non-blank TARNWELL_DATA_DIR wins over the home folder. Without either, the result is a
// relative path and so depends on the current directory.
std::string orchestrator_data_dir() {
    if (auto v = env_non_blank("TARNWELL_DATA_DIR")) return *v;
    if (auto home = home_dir()) return (*home / ".tarnwell" / "tarnwell-orchestrator").string();
    return ".tarnwell/tarnwell-orchestrator";
}

std::string manager_orchestrator_data_dir(OrchestratorManager& m) {
    auto lock = m.lock();
    // A poisoned lock is not an error here: the stored folder is ignored and the default is
    // answered, as when none is stored.
    if (!lock.poisoned() && lock->data_dir) return *lock->data_dir;
    return orchestrator_data_dir();
}

std::optional<uint64_t> parse_orchestrator_start_timeout(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string t = trim(*text);
    // One leading "+" is accepted, so "+5000" gives 5000, while "++5000" fails the digit test
    // below. A minus sign fails there too, which matters because stoull would accept "-1" and wrap
    // it to a huge value.
    if (!t.empty() && t[0] == '+') t.erase(0, 1);
    if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    // The largest 64-bit value, 18446744073709551615, has 20 digits. Longer texts are refused even
    // when they are only padded with zeros, and a 20-digit value above the maximum makes stoull
    // throw, which also ends as nullopt.
    if (t.size() > 20) return std::nullopt;
    try {
        size_t used = 0;
        unsigned long long v = std::stoull(t, &used);
        return static_cast<uint64_t>(v);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

uint64_t orchestrator_start_deadline_ms() {
    const char* raw = std::getenv("TARNWELL_ORCHESTRATOR_START_TIMEOUT_MS");
    auto parsed = parse_orchestrator_start_timeout(raw ? std::optional<std::string>(raw) : std::nullopt);
    // Values below one second count as unset: "999" gives the default, "1000" is used as it is.
    return parsed && *parsed >= 1000 ? *parsed : kDefaultStartTimeoutMs;
}

// The daemon's command line carries these values as separate arguments, where a leading "-" could
// be read as an option. An empty value passes.
Result<void> check_command_line_value(const std::string& what, const std::string& value) {
    if (!value.empty() && value[0] == '-') return err(what + " must not start with \"-\": " + value);
    return {};
}

std::string trim_trailing_slashes(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

bool is_loopback_http_url(const std::string& url) {
    for (const char* prefix : {"http://127.0.0.1:", "http://localhost:", "http://[::1]:"}) {
        if (url.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

// ---------------------------------------------------------------- daemon start

static std::vector<fs::path> companion_dirs(App& app) {
    // When the executable's path is unknown, only the resource folder is passed on.
    auto exe = app.executable_path();
    return sidecar_dirs(app.resource_dir(), exe ? std::optional<fs::path>(exe->parent_path()) : std::nullopt);
}

Result<SpawnSpec> orchestrator_daemon_command(App& app, const OrchestratorDaemonOptions& o) {
    for (auto& [what, value] : {std::pair<std::string, std::string>{"The data folder", o.data_dir},
                                {"The OpenCode program", o.opencode_bin},
                                {"The project folder", o.opencode_workdir}}) {
        if (auto ok = check_command_line_value(what, value); !ok) return err(ok.error());
    }
    auto exe = app.executable_path();
    auto program = find_companion_program("tarnwell-orchestrator", app.resource_dir(),
                                          exe ? std::optional<fs::path>(exe->parent_path()) : std::nullopt);
    // A bundled tarnwell-orchestrator is preferred; the tarnwell found on PATH is the fallback and
    // receives the same "daemon run" arguments.
    if (!program) program = engine::find_in_path_dirs("tarnwell");
    if (!program) return err("no program tarnwell-orchestrator beside the application and no tarnwell on PATH");
    SpawnSpec spec = command_for_program(*program);
    spec.args = {"daemon", "run", "--data-dir", o.data_dir, "--daemon-host", o.daemon_host, "--daemon-port",
                 std::to_string(o.daemon_port), "--opencode-bin", o.opencode_bin, "--opencode-host", o.opencode_host,
                 "--opencode-workdir", o.opencode_workdir, "--allow-external"};
    if (o.opencode_port) spec.args.insert(spec.args.end(), {"--opencode-port", std::to_string(*o.opencode_port)});
    if (o.cors && !trim(*o.cors).empty()) spec.args.insert(spec.args.end(), {"--cors", *o.cors});

    EnvBlock env = EnvBlock::current();
    // Removed before extra_env is applied, so an inherited value is dropped but one given in
    // extra_env stays.
    env.unset("OPENCODE_BIN_PATH");
    for (const auto& [k, v] : o.extra_env) env.set(k, v);
    // Set after extra_env, so when there is an augmented path it replaces a PATH given there.
    if (auto path = augmented_path(companion_dirs(app))) env.set("PATH", *path);
    // Credentials come from this start only, never from the core's own environment.
    env.unset("TARNWELL_OPENCODE_USERNAME");
    // Both removals come after extra_env, so credentials placed there are dropped as well; only
    // the two option fields can set them, and a blank field leaves its variable unset.
    env.unset("TARNWELL_OPENCODE_PASSWORD");
    if (o.opencode_username && !trim(*o.opencode_username).empty())
        env.set("TARNWELL_OPENCODE_USERNAME", *o.opencode_username);
    if (o.opencode_password && !trim(*o.opencode_password).empty())
        env.set("TARNWELL_OPENCODE_PASSWORD", *o.opencode_password);
    for (const auto& [k, v] : apply_dns_result_order()) env.set(k, v);
    env.set("OPENCODE_ENABLE_QUESTION_TOOL", "1");
    env.set("TARNWELL_INTERNAL_ALLOW_OPENCODE_CREDENTIALS", "1");
    if (o.dev_mode) env.set("TARNWELL_DEV_MODE", "1");
    if (o.enable_exa) env.set("OPENCODE_ENABLE_EXA", "1");
    spec.env = env.entries();
    return spec;
}

// Returns as soon as the process is spawned, which does not mean it is ready to serve; readiness
// is the matter of wait_for_orchestrator.
Result<SpawnedChild> start_orchestrator_daemon(App& app, const OrchestratorDaemonOptions& o) {
    auto spec = orchestrator_daemon_command(app, o);
    if (!spec) return err("Failed to start orchestrator: " + spec.error());
    auto spawned = spawn_child(*spec);
    if (!spawned) return err("Failed to start orchestrator: " + spawned.error());
    return spawned;
}

// ---------------------------------------------------------------- health

Result<json> fetch_orchestrator_health(const std::string& base_url) {
    std::string url = trim_trailing_slashes(base_url) + "/health";
    HttpLimits limits{2000ms, 10000ms, 12000ms};
    auto answer = http_request_ok("GET", url, {{"Accept", "application/json"}}, "", limits);
    if (!answer) return err(answer.error());
    auto doc = parse_json_strict(answer->body);
    if (!doc) return err("Failed to parse response: " + doc.error());
    auto health = read_health(*doc);
    if (!health) return err("Failed to parse response: Failed to read JSON: " + health.error());
    return health;
}

Result<json> wait_for_orchestrator(const std::string& base_url, uint64_t deadline_ms, Cancel* cancel,
                                   const std::function<bool()>& ended) {
    auto start = std::chrono::steady_clock::now();
    std::string last;
    for (;;) {
        // Cancellation and the daemon's end are tested before the deadline and before each
        // request, so neither is hidden behind a connection error.
        if (cancel && cancel->raised()) return err(kExitingText);
        if (ended && ended()) return err(kDaemonEndedText);
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // Checked only between requests: one begun just before the deadline still counts if it
        // succeeds, and the wait can overrun by its duration. A deadline of 0 fails without any
        // request. The last failure seen is reported because it says more than a plain timeout.
        if (static_cast<uint64_t>(elapsed.count()) >= deadline_ms)
            return err(last.empty() ? "Timed out waiting for orchestrator" : last);
        auto health = fetch_orchestrator_health(base_url);
        if (!health) last = health.error();
        else if ((*health)["ok"] == true) return health;
        else last = "Orchestrator reported unhealthy";
        // Sleeping through the cancel object lets a raised cancel cut the pause short.
        if (cancel) cancel->sleep_for(kOrchestratorHealthPoll);
        else std::this_thread::sleep_for(kOrchestratorHealthPoll);
    }
}

Result<json> orchestrator_wait_error(Result<json> waited, uint64_t deadline_ms) {
    if (waited) return waited;
    return err("Failed to start orchestrator (waited " + std::to_string(deadline_ms) + "ms): " + waited.error());
}

Result<json> require_orchestrator_opencode_state(const json& health) {
    auto it = health.find("opencode");
    // A missing key and an explicit null are treated alike.
    if (it == health.end() || it->is_null()) return err("Orchestrator did not report OpenCode status");
    return *it;
}

// ---------------------------------------------------------------- stop

// POST base/shutdown within 500 ms; the failure's text otherwise.
static std::optional<std::string> request_shutdown(const std::string& base) {
    // The base may come from a state file, so blanks are trimmed before the slashes; a trailing
    // blank would otherwise shield the slash.
    std::string url = trim_trailing_slashes(trim(base)) + "/shutdown";
    HttpLimits limits{kShutdownLimit, kShutdownLimit, kShutdownLimit};
    auto answer = http_request_ok("POST", url, {{"Accept", "application/json"}, {"Content-Type", "application/json"}},
                                  "", limits);
    if (answer) return std::nullopt;
    return "Failed to request orchestrator shutdown at " + url + ": " + answer.error();
}

// The daemon to ask: the one this application started, else the one the
// state file names when it listens on loopback.
static std::optional<std::string> shutdown_target(const OrchestratorState& s, const std::string& dir) {
    // With a child of our own the state file is not consulted, even if daemon_base_url is empty;
    // no request is sent in that case.
    if (s.child) return s.daemon_base_url;
    auto state = read_orchestrator_state(dir);
    if (!state || !(*state)["daemon"].is_object()) return std::nullopt;
    std::string base = trim((*state)["daemon"]["baseUrl"].get<std::string>());
    if (base.empty() || !is_loopback_http_url(base)) return std::nullopt;
    return base;
}

LeavingDaemon leave_orchestrator(OrchestratorState& s, bool defer_shutdown) {
    s.stopped = true;
    s.restart.reset_for_stop();
    // Folder and target are worked out before the resets below, which clear the data_dir, child
    // and daemon_base_url they depend on.
    std::string dir = s.data_dir ? *s.data_dir : orchestrator_data_dir();
    LeavingDaemon leaving;
    if (auto base = shutdown_target(s, dir)) {
        // Only one of ours is ended later: a daemon named by the state file
        // alone has no child here to end.
        if (defer_shutdown && s.child) {
            // Deferring leaves the HTTP request to end_leaving_daemon, so the caller does not wait
            // for it here.
            leaving.shutdown_url = *base;
        } else if (auto failure = request_shutdown(*base)) {
            std::cerr << "[orchestrator] Failed to request shutdown: " << *failure << std::endl;
        } else {
            leaving.accepted = true;
        }
    }
    s.spawn_id = 0;
    // Ownership passes to the caller; from here on the state holds no child, and a later call
    // would look for its target in the state file.
    leaving.child = std::move(s.child);
    std::error_code ec;
    // Removed even if no daemon was found or the request failed; an error in removing it is
    // ignored.
    fs::remove(fs::path(dir) / kAuthFileName, ec);
    s.exited = true;
    s.data_dir.reset();
    s.daemon_base_url.reset();
    s.last_stdout.reset();
    s.last_stderr.reset();
    return leaving;
}

DaemonEnd end_leaving_daemon(LeavingDaemon leaving, std::chrono::milliseconds grace) {
    auto child = std::move(leaving.child);
    // Without a child nothing is waited for or sent, whatever else the record holds.
    if (!child) return DaemonEnd::none;
    if (leaving.shutdown_url) {
        if (auto failure = request_shutdown(*leaving.shutdown_url)) {
            std::cerr << "[orchestrator] Failed to request shutdown: " << *failure << std::endl;
        } else {
            leaving.accepted = true;
        }
    }
    auto* posix = dynamic_cast<PosixChild*>(child.get());
    // Other kinds of child offer no graceful end here and are killed outright, so grace does not
    // apply to them.
    if (!posix) return child->kill() ? DaemonEnd::ended : DaemonEnd::stuck;
    // A daemon that did not confirm the request (a busy machine can take
    // longer than its limit) gets SIGTERM, which it takes as the same request.
    bool ended = leaving.accepted
                     ? posix->wait_for_exit(grace)
                     : posix->end({grace, std::chrono::milliseconds(2000), SIGTERM}) == StopOutcome::ended;
    if (ended) {
        auto status = posix->exit_status();
        posix->kill();  // collects it, and whatever it left in its group
        // The exit code kDaemonKilledOpencode is told apart from an ordinary end so that the
        // caller can learn of it. An end without a known status counts as ended.
        return status && status->code == kDaemonKilledOpencode ? DaemonEnd::killed_opencode : DaemonEnd::ended;
    }
    // Reached when the grace ran out; stuck means that even the kill did not succeed.
    return posix->kill() ? DaemonEnd::killed : DaemonEnd::stuck;
}

// Runs both halves on the calling thread, so it can block for the shutdown request and then for
// the grace period. How the daemon ended is discarded.
void stop_orchestrator(OrchestratorState& s) {
    (void)end_leaving_daemon(leave_orchestrator(s), kAbandonGrace);
}

}  // namespace corvina::orchestrator
