/*
 * Starts, watches, stops and restarts one child program and reports what is known about it. A
 * start holds the manager's lock until it returns: it stops the former child, tries ports until an
 * attempt passes the startup watch, stores the child and hands its events to a monitor task. When
 * the child ends, the monitor may schedule a delayed restart, which must claim its generation
 * under the lock before it calls the start again. The functions that take the state by reference
 * do no locking of their own.
 */
#include "relaywick/manager.h"

#include "orchestrator/manager.h"
#include "util/child_env.h"
#include "util/env.h"
#include "util/http_client.h"
#include "util/ports.h"
#include "util/supervise.h"
#include "util/task_pool.h"

#include <algorithm>
#include <thread>

namespace corvina::relaywick {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

json opt(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }
bool blank(const std::optional<std::string>& v) { return !v || trim(*v).empty(); }

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Decides whether another port is worth trying. The error of a child that ended early includes its
// output, so an "EADDRINUSE" on its stderr is found here.
bool busy_port_error(const std::string& error) {
    std::string e = lower(error);
    return e.find("port is in use") != std::string::npos || e.find("eaddrinuse") != std::string::npos ||
           e.find("address already in use") != std::string::npos;
}

// One spawned child with the tails of its output so far; it reaches the manager's state only if
// the startup watch succeeds.
struct Attempt {
    SpawnedChild spawned;
    std::string out;
    std::string err;
};

std::string exit_text(const ExitStatus& status, const std::string& out, const std::string& err) {
    // -1 stands in for an exit without a code.
    std::string msg = "Relaywick exited during startup (code " + std::to_string(status.code.value_or(-1)) + ").";
    std::string parts;
    for (auto [label, text] : {std::pair<const char*, std::string>{"stdout:", trim(out)}, {"stderr:", trim(err)}}) {
        // Blank streams are left out: code 1 with just "boom" on stderr gives the sentence, an
        // empty line, "stderr:" and "boom".
        if (text.empty()) continue;
        if (!parts.empty()) parts += "\n\n";
        parts += std::string(label) + "\n" + text;
    }
    if (!parts.empty()) msg += "\n\n" + parts;
    return msg;
}

// Watches one attempt's first seconds: success on a JSON health answer or
// when the child is still there after the watch; an error when it ends.
Result<void> startup_watch(Attempt& a, uint16_t port, Cancel& exiting) {
    if (relaywick_health(port)) return {};
    auto deadline = std::chrono::steady_clock::now() + kStartupWatch;
    bool closed = false;
    for (;;) {
        // The current time as the limit keeps the loop from waiting on events; its pause is the 80
        // ms sleep below. After `closed` the queue is not asked again.
        auto ev = closed ? std::nullopt : a.spawned.events->pop_until(std::chrono::steady_clock::now());
        if (ev) {
            switch (ev->kind) {
            // `continue` takes the next queued event at once, so a burst of output is not slowed
            // to one piece per sleep.
            case ChildEvent::Kind::stdout_data: a.out = tail_chars(a.out + utf8_lossy(ev->data), kOutputTailChars); continue;
            case ChildEvent::Kind::stderr_data: a.err = tail_chars(a.err + utf8_lossy(ev->data), kOutputTailChars); continue;
            case ChildEvent::Kind::error:
                a.err = tail_chars(a.err + ev->data, kOutputTailChars);
                return err("Relaywick failed during startup: " + ev->data);
            case ChildEvent::Kind::terminated: return err(exit_text(ev->status, a.out, a.err));
            // The end of the events decides nothing by itself: the break leaves the switch, and
            // the health checks go on until the deadline.
            case ChildEvent::Kind::closed: closed = true; break;
            }
        }
        if (relaywick_health(port)) return {};
        if (std::chrono::steady_clock::now() >= deadline) return {};
        if (!exiting.sleep_for(80ms)) return err(kExitingText);
    }
}

Result<SpawnSpec> router_command(App& app, const RelaywickStartArgs& a, uint16_t port) {
    auto program = relaywick_program(app);
    if (!program) return err("no program relaywick beside the application or on PATH");
    // The path becomes a command-line argument below, so it has to pass this check before the
    // command is built.
    if (auto ok = orchestrator::check_command_line_value("The workspace path", a.workspace_path); !ok)
        return err(ok.error());
    SpawnSpec spec = command_for_program(*program);
    spec.cwd = fs::path(a.workspace_path);
    spec.args = {"serve", a.workspace_path};
    if (!blank(a.opencode_url)) spec.args.insert(spec.args.end(), {"--opencode-url", trim(*a.opencode_url)});
    EnvBlock env = EnvBlock::current();
    // Credentials inherited from the application's own environment are removed first; without
    // this, a start that names none would pass them on to the child.
    env.unset("OPENCODE_SERVER_USERNAME");
    env.unset("OPENCODE_SERVER_PASSWORD");
    env.set("RELAYWICK_HEALTH_PORT", std::to_string(port));
    if (!blank(a.opencode_username)) env.set("OPENCODE_SERVER_USERNAME", *a.opencode_username);
    if (!blank(a.opencode_password)) env.set("OPENCODE_SERVER_PASSWORD", *a.opencode_password);
    for (const auto& [k, v] : apply_dns_result_order()) env.set(k, v);
    spec.env = env.entries();
    return spec;
}

// Waits out the delay on a pool task without holding the lock. The task owns a share of the
// manager but just a plain pointer to the app, which must outlive it.
void schedule_restart(App* app, std::shared_ptr<RelaywickManager> manager, ScheduledRestart next,
                      RelaywickStartArgs args) {
    TaskPool::shared().spawn([app, manager, next, args = std::move(args)] {
        system_clock().sleep_for(std::chrono::milliseconds(next.delay_ms));
        {
            auto lock = manager->lock();
            // A refused claim ends the task without a start. The lock is released with this block
            // because start_relaywick takes it again.
            if (lock.poisoned() || !claim_scheduled_restart(*lock, next.generation)) return;
        }
        (void)start_relaywick(*app, manager, args, true);
    });
}

void monitor_router(std::shared_ptr<ChildEvents> events, App* app, std::shared_ptr<RelaywickManager> manager,
                    uint64_t spawn_id) {
    monitor_supervised<RelaywickManager, RelaywickState>(
        events, manager, spawn_id, [&](RelaywickState& s, const ExitStatus& status) -> AfterEnd {
            auto next = companion_end(s, status, "Relaywick exited (code ", system_clock().now());
            auto args = relaywick_restart_args(s);
            // Without arguments nothing could carry a restart out: leave the policy unarmed.
            if (next && !args) s.restart.pending = false;
            if (!next || !args) return {};
            // Captures copies of the plan and the arguments, so the restart does not depend on the
            // state after this callback has ended.
            return [app, manager, next = *next, args = *args] { schedule_restart(app, manager, next, args); };
        });
}

}  // namespace

// `automatic` marks a restart made by the policy, which keeps its attempt count; a start asked for
// by a caller does not carry the old count over.
Result<json> start_relaywick(App& app, const std::shared_ptr<RelaywickManager>& manager,
                             const RelaywickStartArgs& a, bool automatic) {
    auto lock = manager->lock();
    if (lock.poisoned()) return err(kPoisoned);
    // Checked under the lock: the exit's stop of the router comes after.
    if (app.exiting().raised()) return err(kExitingText);
    RelaywickState& st = *lock;
    // Saved because stop_relaywick resets the restart policy. Without the copy, a series of
    // automatic restarts would lose its count.
    uint32_t kept = st.restart.attempts;
    stop_relaywick(st);
    if (automatic) st.restart.attempts = kept;

    // A port fixed by the caller gets one attempt. Otherwise up to five are made, each on a newly
    // found port, since another program can take a port before the child binds it.
    int attempts = a.health_port ? 1 : 5;
    int made = 0;
    std::optional<std::string> last;
    std::optional<Attempt> started;
    uint16_t port = 0;
    for (int i = 0; i < attempts && !started; ++i) {
        ++made;
        if (i == 0 && a.health_port) {
            port = *a.health_port;
        } else {
            auto free = find_free_port();
            if (!free) return err(free.error());
            port = *free;
        }
        auto spec = router_command(app, a, port);
        Result<SpawnedChild> spawned = spec ? spawn_child(*spec) : Result<SpawnedChild>(err(spec.error()));
        if (!spawned) {
            last = "Failed to start relaywick: " + spawned.error();
            // A failed spawn uses up an attempt and the loop goes on, whereas a failed port search
            // above ends the start at once.
            continue;
        }
        Attempt attempt{std::move(*spawned), {}, {}};
        auto watched = startup_watch(attempt, port, app.exiting());
        if (watched) {
            started = std::move(attempt);
            break;
        }
        // The child may still be running after a failed watch, for instance when the application's
        // exit cut the watch short, so it is killed before the next try.
        attempt.spawned.child->kill();
        last = watched.error();
        // Another port helps only against a busy one; any other startup error would just repeat,
        // so the loop ends.
        if (attempts == 1 || !busy_port_error(watched.error())) break;
    }
    if (!started) {
        if (!last) return err("Failed to start Relaywick");
        if (attempts == 1) return err(*last);
        // Counts the attempts made, not those allowed: a start that gives up on its second port
        // says "after 2 attempts".
        return err("Failed to start Relaywick after " + std::to_string(made) + " attempts: " + *last);
    }
    st.child = std::move(started->spawned.child);
    // Ties the state to this child; the monitor task below receives the same id, and
    // stop_relaywick sets it back to 0.
    st.spawn_id = st.child->spawn_id();
    st.workspace_path = a.workspace_path;
    st.opencode_url = a.opencode_url;
    st.opencode_username = a.opencode_username;
    st.opencode_password = a.opencode_password;
    st.health_port = port;
    // The watch has already taken this output from the event queue, so the monitor will not see it
    // again; storing the tails keeps it.
    st.last_stdout = started->out.empty() ? std::nullopt : std::optional<std::string>(started->out);
    st.last_stderr = started->err.empty() ? std::nullopt : std::optional<std::string>(started->err);
    st.exited = false;
    st.stopped = false;
    st.restart.pending = false;
    st.restart.last_start = system_clock().now();
    // The monitor goes on reading the queue that the startup watch used, from where the watch
    // stopped. The task shares ownership of the manager, but the app must outlive it.
    TaskPool::shared().spawn([events = started->spawned.events, app = &app, manager, id = st.spawn_id] {
        monitor_router(events, app, manager, id);
    });
    return relaywick_info_snapshot(st);
}

// Clears the state back to "no router" and may be called without a child, as a first start does.
// The stop mark and the id change come before the kill, so the state no longer names the child
// when it ends.
void stop_relaywick(RelaywickState& s) {
    s.stopped = true;
    s.restart.reset_for_stop();
    s.spawn_id = 0;
    // Moving the pointer out leaves s.child empty, so later snapshots report no pid.
    if (auto child = std::move(s.child)) child->kill();
    s.exited = true;
    s.version.reset();
    s.workspace_path.reset();
    s.opencode_url.reset();
    s.opencode_username.reset();
    s.opencode_password.reset();
    s.health_port.reset();
    s.last_stdout.reset();
    s.last_stderr.reset();
}

// More than a read: a child that has ended is dropped here, which is why the state is not const.
// The path, port and output tails stay, so the last output of an ended router can still be shown.
json relaywick_info_snapshot(RelaywickState& s) {
    if (s.child && (s.exited || s.child->has_exited())) s.child.reset();
    json info = json::object();
    info["running"] = static_cast<bool>(s.child) && !s.exited;
    info["version"] = opt(s.version);
    info["workspacePath"] = opt(s.workspace_path);
    info["opencodeUrl"] = opt(s.opencode_url);
    info["healthPort"] = s.health_port ? json(*s.health_port) : json(nullptr);
    info["pid"] = s.child ? json(s.child->pid()) : json(nullptr);
    info["lastStdout"] = opt(s.last_stdout);
    info["lastStderr"] = opt(s.last_stderr);
    return info;
}

// Carries over the port in use, so a restart gets a single attempt on that same port. After
// stop_relaywick the path is gone and there is nothing to restart.
std::optional<RelaywickStartArgs> relaywick_restart_args(const RelaywickState& s) {
    if (blank(s.workspace_path)) return std::nullopt;
    return RelaywickStartArgs{trim(*s.workspace_path), s.opencode_url, s.opencode_username, s.opencode_password,
                              s.health_port};
}

// Requires status 200 and a body that parses as JSON, so a 404 or an HTML page from another server
// does not count. The JSON may be of any type; callers test for an object before reading keys.
std::optional<json> relaywick_health(uint16_t port) {
    auto answer = http_request("GET", "http://127.0.0.1:" + std::to_string(port) + "/health", {}, "",
                               HttpLimits{1000ms, 2000ms, 2000ms});
    if (!answer || answer->status != 200) return std::nullopt;
    auto doc = parse_json_limited(answer->body);
    if (!doc) return std::nullopt;
    return *doc;
}

// A program found by the companion search wins over PATH, whose directories are tried in order. An
// unset PATH is a null pointer from getenv and is replaced by empty text.
std::optional<fs::path> relaywick_program(App& app) {
    auto exe = app.executable_path();
    auto found = find_companion_program("relaywick", app.resource_dir(),
                                        exe ? std::optional<fs::path>(exe->parent_path()) : std::nullopt);
    if (found) return found;
    for (const auto& dir : split_path_list(std::getenv("PATH") ? std::getenv("PATH") : "")) {
        if (is_executable_file(fs::path(dir) / "relaywick")) return fs::path(dir) / "relaywick";
    }
    return std::nullopt;
}

}  // namespace corvina::relaywick
