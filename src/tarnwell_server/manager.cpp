/*
 * Runs the Tarnwell server as a supervised child process, from choosing its port to restarting it
 * after it ends. A start stops the old child, picks port and tokens, builds the command, spawns
 * it, records it in the shared state, fetches an owner token if none is on file, and hands the
 * child to a monitor task. When the child ends, the monitor may schedule a delayed restart, which
 * gathers fresh inputs from the engine and router states and goes through the same start. The
 * functions taking a TarnwellServerState expect its lock to be held by the caller.
 */
#include "tarnwell_server/manager.h"

#include "engine/companions.h"
#include "engine/manager.h"
#include "orchestrator/manager.h"
#include "relaywick/manager.h"
#include "tarnwell_server/files.h"
#include "tarnwell_server/network.h"
#include "util/child_env.h"
#include "util/env.h"
#include "util/http_client.h"
#include "util/supervise.h"
#include "util/task_pool.h"
#include "workspace/state.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace corvina::tarnwell_server {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The scan covers 48000 to 51000, both ends included.
constexpr uint16_t kScanFirst = 48000;
constexpr uint32_t kScanCount = 3001;

json opt(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

bool usable(const std::set<uint16_t>& reserved, const std::string& host, uint16_t port) {
    // Port 0 must be refused first: binding it succeeds on whatever port the system picks, so the
    // probe would call it free. The probe comes last because it opens sockets.
    return port != 0 && !reserved.count(port) && port_is_free(host, port);
}

// Tries the remembered port, then the scan range, then ports handed out by the system. An
// unreadable state file fails the choice at once.
Result<uint16_t> choose_port(App& app, const std::string& host, const std::string& key) {
    auto remembered = remembered_tarnwell_server_port(app, key);
    if (!remembered) return err(remembered.error());
    auto reserved = reserved_tarnwell_server_ports(app, key);
    if (!reserved) return err(reserved.error());
    if (*remembered && usable(*reserved, host, **remembered)) return **remembered;
    // Starts the scan at a point taken from the nanoseconds within the current second, so that
    // starts do not all try the same port first. 5000 ns gives 5000 % 3001 = 1999, hence port
    // 49999. A clock set before 1970 would give a negative count, which is replaced by 0.
    auto since = std::chrono::system_clock::now().time_since_epoch();
    uint64_t start = since.count() < 0 ? 0
                                       : static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                                   since % std::chrono::seconds(1))
                                                                   .count()) % kScanCount;
    for (uint32_t i = 0; i < kScanCount; ++i) {
        // Wraps round at the end of the range: from a start of 1999, step 1001 tries 51000 and
        // step 1002 tries 48000, so every port in the range gets one turn.
        auto port = static_cast<uint16_t>(kScanFirst + (start + i) % kScanCount);
        if (usable(*reserved, host, port)) return port;
    }
    // The system's choice is checked against the reserved ports alone and drawn again on a clash,
    // up to 32 times. A failure to get one ends the search.
    for (int i = 0; i < 32; ++i) {
        auto port = os_assigned_port(host);
        if (!port) return err(port.error());
        if (!reserved->count(*port)) return *port;
    }
    return err("Failed to find a free Corvina server port");
}

std::optional<fs::path> server_program(App& app) {
    auto exe = app.executable_path();
    // The companion program takes precedence over one on PATH. If the application's own path is
    // unknown, the lookup goes on without that folder.
    auto found = find_companion_program("tarnwell-server", app.resource_dir(),
                                        exe ? std::optional<fs::path>(exe->parent_path()) : std::nullopt);
    if (found) return found;
    for (const auto& dir : split_path_list(std::getenv("PATH") ? std::getenv("PATH") : "")) {
        if (is_executable_file(fs::path(dir) / "tarnwell-server")) return fs::path(dir) / "tarnwell-server";
    }
    return std::nullopt;
}

bool blank(const std::optional<std::string>& v) { return !v || trim(*v).empty(); }

// Builds the full command without starting anything, so an error here leaves no process behind.
Result<SpawnSpec> server_command(App& app, const ServerStart& s, const std::string& host, uint16_t port,
                                 const PersistedTokens& tokens) {
    auto program = server_program(app);
    if (!program) return err("no program tarnwell-server beside the application or on PATH");
    SpawnSpec spec = command_for_program(*program);
    // The first workspace is the working folder, and further down also the OpenCode directory.
    spec.cwd = s.workspace_paths.empty() ? fs::path(".") : fs::path(s.workspace_paths.front());
    spec.args = {"--host", host, "--port", std::to_string(port), "--cors", "*", "--approval", "auto"};
    for (const auto& p : s.workspace_paths) {
        if (trim(p).empty()) continue;
        // Paths come from outside this function, so each is checked before it becomes an argument;
        // one refusal fails the whole start.
        if (auto ok = orchestrator::check_command_line_value("A workspace path", p); !ok) return err(ok.error());
        spec.args.insert(spec.args.end(), {"--workspace", p});
    }
    if (!blank(s.opencode_base_url)) spec.args.insert(spec.args.end(), {"--opencode-base-url", *s.opencode_base_url});
    std::string key = s.workspace_paths.empty() ? "" : s.workspace_paths.front();
    if (!trim(key).empty()) spec.args.insert(spec.args.end(), {"--opencode-directory", key});

    // The child gets a copy of this process's environment. The three names are removed first, so a
    // value inherited from the application cannot stand in for an option that this start leaves
    // unset.
    EnvBlock env = EnvBlock::current();
    for (const char* name : {"TARNWELL_OPENCODE_USERNAME", "TARNWELL_OPENCODE_PASSWORD", "RELAYWICK_HEALTH_PORT"})
        env.unset(name);
    // Publishing to the share service is the server's alone.
    env.inherit("TARNWELL_SHARE_PUBLISH_TOKEN");
    // The tokens travel in the environment because command lines show up in process listings.
    env.set("TARNWELL_TOKEN", tokens.client_token);
    env.set("TARNWELL_HOST_TOKEN", tokens.host_token);
    if (s.router_health_port) env.set("RELAYWICK_HEALTH_PORT", std::to_string(*s.router_health_port));
    if (!blank(s.opencode_username)) env.set("TARNWELL_OPENCODE_USERNAME", *s.opencode_username);
    if (!blank(s.opencode_password)) env.set("TARNWELL_OPENCODE_PASSWORD", *s.opencode_password);
    if (s.scheduler) {
        auto put = [&](const char* name, const std::string& v) {
            if (!trim(v).empty()) env.set(name, v);
        };
        put("TARNWELL_SCHEDULER_RUNNER_COMMAND", s.scheduler->command);
        if (!s.scheduler->args.empty()) put("TARNWELL_SCHEDULER_RUNNER_ARGS", s.scheduler->args.front());
        put("TARNWELL_SCHEDULER_DATA_DIR", s.scheduler->data_dir);
        put("TARNWELL_SCHEDULER_OPENCODE_PATH", s.scheduler->opencode_path);
    }
    // Set last, so these entries win over inherited ones of the same name.
    for (const auto& [k, v] : apply_dns_result_order()) env.set(k, v);
    spec.env = env.entries();
    return spec;
}

// Takes the child out of spawned, whose child pointer is empty afterwards; from then on the state
// owns the process.
void record_server(TarnwellServerState& st, SpawnedChild& spawned, const ServerStart& s, const std::string& host,
                   uint16_t port, const PersistedTokens& tokens) {
    st.child = std::move(spawned.child);
    st.spawn_id = st.child->spawn_id();
    st.remote_access_enabled = s.remote_access;
    st.host = host;
    st.port = port;
    st.base_url = "http://127.0.0.1:" + std::to_string(port);
    RemoteAccessUrls urls = s.remote_access ? remote_access_urls(port) : RemoteAccessUrls{};
    st.connect_url = urls.connect_url;
    st.mdns_url = urls.mdns_url;
    st.lan_url = urls.lan_url;
    st.client_token = tokens.client_token;
    st.owner_token = tokens.owner_token;
}

void schedule_restart(App* app, std::shared_ptr<TarnwellServerManager> manager, ScheduledRestart next) {
    // The task outlives this call, so it holds copies. The shared pointer keeps the manager alive,
    // but app is a plain pointer and must outlive the task.
    TaskPool::shared().spawn([app, manager, next] {
        system_clock().sleep_for(std::chrono::milliseconds(next.delay_ms));
        {
            // Claimed after the delay and under the lock, by the generation noted at scheduling; a
            // refused claim drops the restart. The block ends before the restart call because
            // start_tarnwell_server takes this same lock.
            auto lock = manager->lock();
            if (lock.poisoned() || !claim_scheduled_restart(*lock, next.generation)) return;
        }
        (void)restart_tarnwell_server(*app, std::nullopt, true);
    });
}

void monitor_server(std::shared_ptr<ChildEvents> events, App* app, std::shared_ptr<TarnwellServerManager> manager,
                    uint64_t spawn_id) {
    monitor_supervised<TarnwellServerManager, TarnwellServerState>(
        events, manager, spawn_id, [&](TarnwellServerState& s, const ExitStatus& status) -> AfterEnd {
            auto next = companion_end(s, status, "Corvina server exited (code ", system_clock().now());
            if (!next) return {};
            // Holds its own copy of next, since the local optional is gone by the time this step
            // runs.
            return [app, manager, next = *next] { schedule_restart(app, manager, next); };
        });
}

}  // namespace

Result<json> start_tarnwell_server(App& app, const std::shared_ptr<TarnwellServerManager>& manager,
                                   const ServerStart& s, bool automatic) {
    // Held until the return, including the wait for health of about 10 s and the token request, so
    // whoever else needs this state waits that long.
    auto lock = manager->lock();
    if (lock.poisoned()) return err(kPoisoned);
    // Checked under the lock: the exit's stop of the server comes after.
    if (app.exiting().raised()) return err(kExitingText);
    TarnwellServerState& st = *lock;
    // Read before the stop, which resets the restart record. An automatic start puts the count
    // back, so repeated crashes keep adding up; a start by hand does not.
    uint32_t attempts = st.restart.attempts;
    stop_tarnwell_server(st);
    if (automatic) st.restart.attempts = attempts;

    std::string host = s.remote_access ? "0.0.0.0" : "127.0.0.1";
    std::string key = s.workspace_paths.empty() ? "" : s.workspace_paths.front();
    // Chosen after the stop, so the port the old server held can be found free and used again. An
    // error from here until the spawn leaves the state stopped.
    auto port = choose_port(app, host, key);
    if (!port) return err(port.error());
    auto tokens = tarnwell_server_tokens_for(app, key);
    if (!tokens) return err(tokens.error());
    auto spec = server_command(app, s, host, *port, *tokens);
    if (!spec) return err("Failed to start Corvina server: " + spec.error());
    auto spawned = spawn_child(*spec);
    if (!spawned) return err("Failed to start Corvina server: " + spawned.error());
    auto events = spawned->events;
    // Recorded before the health wait, so the state already owns the child while it starts up.
    record_server(st, *spawned, s, host, *port, *tokens);

    // With an owner token on file the start returns without waiting for health. Without one it
    // waits and asks, but a server that stays silent or refuses does not fail the start; the owner
    // token is then null.
    if (!st.owner_token) {
        bool healthy = wait_for_tarnwell_server(*st.base_url, &app.exiting());
        if (auto owner = request_owner_token(healthy, *st.base_url, tokens->host_token)) {
            st.owner_token = owner;
            (void)update_tarnwell_server_tokens(app, key, *owner);
        }
    }
    st.host_token = tokens->host_token;
    st.last_stdout.reset();
    st.last_stderr.reset();
    // Undoes the flags that the stop above has set. This comes before the monitor task is started.
    st.exited = false;
    st.stopped = false;
    st.restart.pending = false;
    st.restart.last_start = system_clock().now();
    (void)save_tarnwell_server_state(app, key, *port);
    // The id ties the monitor to this child, so that it can be told apart from a later one in the
    // same state.
    TaskPool::shared().spawn([events, app = &app, manager, id = st.spawn_id] { monitor_server(events, app, manager, id); });
    return tarnwell_server_info_snapshot(st);
}

// Keeps the saved order and drops remote, blank and repeated paths: " /a ", "/a" and "/b" give
// "/a" and "/b". Order matters, because the first path becomes the key for port and tokens.
static std::vector<std::string> local_workspace_paths(const workspace::WorkspaceState& state) {
    std::vector<std::string> out;
    for (const auto& w : state.workspaces) {
        if (w.is_remote()) continue;
        std::string p = trim(w.path);
        if (p.empty() || std::find(out.begin(), out.end(), p) != out.end()) continue;
        out.push_back(p);
    }
    return out;
}

// Collects the inputs for a start from the other managers. Each lock is released before the next
// is taken, so this function never holds two at once.
Result<json> restart_tarnwell_server(App& app, std::optional<bool> remote_access, bool automatic) {
    auto& states = app.states();
    ServerStart s;
    std::string opencode_path;
    {
        auto e = states.get<engine::EngineManager>()->lock();
        if (e.poisoned()) return err(engine::kPoisoned);
        s.workspace_paths = e->workspace_paths;
        // The workspace paths come from the engine's list, else its project folder, else the saved
        // local workspaces.
        if (s.workspace_paths.empty() && e->project_dir && !trim(*e->project_dir).empty())
            s.workspace_paths = {trim(*e->project_dir)};
        s.opencode_base_url = e->base_url;
        s.opencode_username = e->opencode_username;
        s.opencode_password = e->opencode_password;
        opencode_path = e->opencode_bin_path.value_or("");
    }
    if (s.workspace_paths.empty()) {
        auto list = workspace::load_workspace_state(app);
        if (!list) return err(list.error());
        s.workspace_paths = local_workspace_paths(*list);
    }
    auto manager = states.get<TarnwellServerManager>();
    // Must be read before the start, whose stop clears remote_access_enabled. An automatic restart
    // passes no choice of its own and depends on this value.
    bool current = false;
    {
        auto t = manager->lock();
        if (!t.poisoned()) current = t->remote_access_enabled;
    }
    {
        // A poisoned router state merely leaves the health port out, whereas a poisoned engine
        // state fails the restart.
        auto r = states.get<relaywick::RelaywickManager>()->lock();
        if (!r.poisoned()) s.router_health_port = r->health_port;
    }
    s.scheduler = engine::resolve_orchestrator_binary(app, opencode_path);
    s.remote_access = remote_access.value_or(current);
    return start_tarnwell_server(app, manager, s, automatic);
}

// Can be called with no child running, as on the first start; it then just resets the fields.
void stop_tarnwell_server(TarnwellServerState& s) {
    s.stopped = true;
    s.restart.reset_for_stop();
    // Cleared before the kill, so the id no longer names this child when its end is reported.
    s.spawn_id = 0;
    // kill() waits for the end, so the port is free again for the next start.
    if (auto child = std::move(s.child)) child->kill();
    s.exited = true;
    s.remote_access_enabled = false;
    s.host.reset();
    s.port.reset();
    s.base_url.reset();
    s.connect_url.reset();
    s.mdns_url.reset();
    s.lan_url.reset();
    s.client_token.reset();
    s.owner_token.reset();
    s.host_token.reset();
    s.last_stdout.reset();
    s.last_stderr.reset();
}

// Changes the state as well as reading it: a child that has ended is dropped here, which makes
// running false and pid null. The address, tokens and last output are not cleared by this call and
// are still reported.
json tarnwell_server_info_snapshot(TarnwellServerState& s) {
    if (s.child && (s.exited || s.child->has_exited())) s.child.reset();
    json info = json::object();
    info["running"] = static_cast<bool>(s.child) && !s.exited;
    info["remoteAccessEnabled"] = s.remote_access_enabled;
    info["host"] = opt(s.host);
    info["port"] = s.port ? json(*s.port) : json(nullptr);
    info["baseUrl"] = opt(s.base_url);
    info["connectUrl"] = opt(s.connect_url);
    info["mdnsUrl"] = opt(s.mdns_url);
    info["lanUrl"] = opt(s.lan_url);
    info["clientToken"] = opt(s.client_token);
    info["ownerToken"] = opt(s.owner_token);
    info["hostToken"] = opt(s.host_token);
    info["pid"] = s.child ? json(s.child->pid()) : json(nullptr);
    info["lastStdout"] = opt(s.last_stdout);
    info["lastStderr"] = opt(s.last_stderr);
    return info;
}

// Polls the health address until it answers with a 2xx status, 10 s have passed or cancel is
// raised. A null cancel means that it cannot be called off.
bool wait_for_tarnwell_server(const std::string& base_url, Cancel* cancel) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (cancel && cancel->raised()) return false;
        // The time left is handed to the request as a limit, so a late attempt cannot run for a
        // full period of its own: 9.4 s in, it gets 600 ms.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        auto answer = http_request("GET", base_url + "/health", {}, "", HttpLimits{500ms, left, left});
        if (answer && answer->status >= 200 && answer->status < 300) return true;
        if (cancel) cancel->sleep_for(200ms);
        else std::this_thread::sleep_for(200ms);
    }
    return false;
}

// Every failure gives no token, without a reason, because the caller goes on without one.
std::optional<std::string> request_owner_token(bool healthy, const std::string& base_url,
                                               const std::string& host_token) {
    if (!healthy) return std::nullopt;
    // The inner pairs each begin with a string, so the library builds an object here and not an
    // array of arrays.
    json body = {{"scope", "owner"}, {"label", "Corvina desktop owner token"}};
    auto answer = http_request_ok("POST", base_url + "/tokens",
                                  {{"X-Tarnwell-Host-Token", host_token}, {"Content-Type", "application/json"}},
                                  body.dump(), HttpLimits{1000ms, 5000ms, 6000ms});
    if (!answer) return std::nullopt;
    auto doc = parse_json_limited(answer->body);
    if (!doc || !doc->is_object() || !doc->contains("token") || !(*doc)["token"].is_string()) return std::nullopt;
    std::string token = trim((*doc)["token"].get<std::string>());
    // A blank token is refused, or it would be saved and later starts would take it for a real one
    // and not ask again.
    if (token.empty()) return std::nullopt;
    return token;
}

}  // namespace corvina::tarnwell_server
