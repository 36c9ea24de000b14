#include "tarnwell-orchestrator/daemon.h"

#include "common/args.h"
#include "common/faults.h"
#include "common/files.h"
#include "common/http.h"
#include "common/process.h"
#include "common/signals.h"
#include "tarnwell-orchestrator/output_relay.h"
#include "tarnwell-orchestrator/state.h"
#include "util/opencode_listen.h"
#include "util/opencode_settle.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace orchestrator {

namespace {

using companion::reply_error;
using companion::reply_json;

struct DaemonOptions {
    fs::path data_dir;
    std::string daemon_host;
    int daemon_port = 0;
    std::string opencode_bin;
    std::string opencode_host;
    std::string workdir;
    bool allow_external = false;
    std::optional<int> opencode_port;
    std::vector<std::string> cors;
    std::string username;
    std::string password;
};

std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v && !companion::trim(v).empty() ? std::string(v) : std::string();
}

Outcome<std::string> required(const companion::ParsedArgs& args, const char* name) {
    auto v = args.get(name);
    if (!v || companion::trim(*v).empty()) return companion::fail(std::string("--") + name + " is required");
    return *v;
}

Outcome<DaemonOptions> read_options(const std::vector<std::string>& argv) {
    using companion::OptionSpec;
    auto parsed = companion::parse_args(
        argv, {{"data-dir"}, {"daemon-host"}, {"daemon-port"}, {"opencode-bin"}, {"opencode-host"},
               {"opencode-workdir"}, {"opencode-port"}, {"allow-external", OptionSpec::flag},
               {"cors", OptionSpec::repeated}});
    if (!parsed) return companion::fail(parsed.error());
    if (!parsed->positionals().empty()) return companion::fail("unexpected argument: " + parsed->positionals()[0]);
    DaemonOptions o;
    for (const char* name : {"data-dir", "daemon-host", "daemon-port", "opencode-bin", "opencode-host", "opencode-workdir"})
        if (auto r = required(*parsed, name); !r) return companion::fail(r.error());
    o.data_dir = *parsed->get("data-dir");
    o.daemon_host = companion::trim(*parsed->get("daemon-host"));
    o.opencode_bin = *parsed->get("opencode-bin");
    o.opencode_host = companion::trim(*parsed->get("opencode-host"));
    o.workdir = *parsed->get("opencode-workdir");
    if (!companion::is_loopback_host(o.daemon_host)) return companion::fail("--daemon-host must be a loopback address");
    if (!companion::is_loopback_host(o.opencode_host)) return companion::fail("--opencode-host must be a loopback address");
    auto daemon_port = parsed->port("daemon-port");
    if (!daemon_port) return companion::fail(daemon_port.error());
    o.daemon_port = **daemon_port;
    auto opencode_port = parsed->port("opencode-port");
    if (!opencode_port) return companion::fail(opencode_port.error());
    o.opencode_port = *opencode_port;
    o.allow_external = parsed->flag("allow-external");
    o.cors = companion::split_list(parsed->all("cors"));
    o.username = env_or_empty("TARNWELL_OPENCODE_USERNAME");
    o.password = env_or_empty("TARNWELL_OPENCODE_PASSWORD");
    std::error_code ec;
    if (!fs::is_directory(o.workdir, ec)) return companion::fail("--opencode-workdir is not a folder: " + o.workdir);
    return o;
}

std::string host_for_url(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// The exit code after a shutdown whose OpenCode had to be killed.
constexpr int kExitKilledOpencode = 3;

// The OpenCode child's pid, for the crash fault switch that ends it first.
std::atomic<pid_t> g_opencode_pid{-1};

void kill_opencode_now() {
    pid_t pid = g_opencode_pid.load();
    if (pid > 0) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
    }
}

class Daemon {
public:
    Daemon(DaemonOptions options, companion::Faults faults) : m_opt(std::move(options)), m_faults(faults) {}
    int run();
    void request_shutdown() {
        m_shutdown = true;
    }

private:
    Outcome<int> start_opencode(int port);
    int choose_opencode_port(int attempt) const;
    bool start_opencode_again();
    bool opencode_could_not_listen();
    void record_start(int daemon_port, int opencode_port);
    void record_opencode_locked(int port);
    int watch();
    void install_routes(httplib::Server& server);
    // `claim` for the write that records this daemon's start (see write_state_of).
    void persist_locked(bool claim = false);
    json health_locked() const;
    WorkspaceRecord& register_locked(const std::string& path, const std::string& name);
    WorkspaceRecord* find_locked(const std::string& id);
    bool probe_opencode();
    void on_opencode_line(const std::string& line);
    void on_opencode_error_line(const std::string& line);
    void handle_register(const httplib::Request& req, httplib::Response& res);
    void handle_dispose(const std::string& id, httplib::Response& res);
    httplib::Headers opencode_headers() const;
    std::vector<std::string> settle_folders_locked() const;
    int end_opencode(int code);
    int finish(int code);

    DaemonOptions m_opt;
    companion::Faults m_faults;
    mutable std::mutex m_mutex;
    StateFile m_state;
    bool m_ready = false;
    companion::Child m_opencode;
    companion::ServerStopper m_stopper;
    std::atomic<bool> m_shutdown{false};
    // The starts of OpenCode so far, and whether the last one said it could
    // not listen on its port.
    int m_opencode_starts = 0;
    std::atomic<bool> m_could_not_listen{false};
    // Last: their threads call back into the daemon, so they end first.
    OutputRelay m_relay{[this](const std::string& line) { on_opencode_line(line); }};
    OutputRelay m_error_relay{[this](const std::string& line) { on_opencode_error_line(line); }, 2};
};

// `port` 0 lets OpenCode take a free port itself; it names the port in the
// line that says it listens. Gives the port OpenCode was told.
Outcome<int> Daemon::start_opencode(int port) {
    // OpenCode's output passes through the daemon, which hears it say where
    // it listens or that it could not; without the pipes it goes straight to
    // the daemon's own output, and OpenCode gets a port that was free a
    // moment ago.
    auto out = m_relay.open();
    auto err = m_error_relay.open();
    if (!out && port == 0) {
        auto free = companion::find_free_port();
        if (!free) return companion::fail(free.error());
        port = *free;
    }
    companion::SpawnSpec spec;
    if (out) spec.stdout_fd = *out;
    if (err) spec.stderr_fd = *err;
    spec.program = m_opt.opencode_bin;
    spec.args = {"serve", "--hostname", m_opt.opencode_host, "--port", std::to_string(port)};
    for (const auto& origin : m_opt.cors) {
        spec.args.push_back("--cors");
        spec.args.push_back(origin);
    }
    spec.cwd = m_opt.workdir;
    spec.env = companion::current_environment();
    for (const char* name : {"CORVINA_STANDIN_FAIL", "TARNWELL_OPENCODE_USERNAME", "TARNWELL_OPENCODE_PASSWORD"})
        companion::env_unset(spec.env, name);
    companion::env_set(spec.env, "OPENCODE_CLIENT", "tarnwell");
    companion::env_set(spec.env, "TARNWELL", "1");
    if (!m_opt.username.empty()) companion::env_set(spec.env, "OPENCODE_SERVER_USERNAME", m_opt.username);
    if (!m_opt.password.empty()) companion::env_set(spec.env, "OPENCODE_SERVER_PASSWORD", m_opt.password);
    // What OpenCode unpacks or writes to its temporary folder goes when it
    // ends: a folder of its own inside the daemon's (which the core gives
    // the daemon and removes when the daemon ends).
    auto tmp = companion::env_get(spec.env, "TMPDIR");
    spec.tmp_root = tmp && !tmp->empty() ? *tmp : "/tmp";
    m_could_not_listen = false;
    ++m_opencode_starts;
    // Started on the main thread, which lives as long as the daemon: OpenCode
    // gets its parent-death signal only when the daemon itself ends.
    auto child = companion::spawn(spec);
    // The handlers read the child's pid: it is in place before they run.
    if (child) {
        m_opencode = std::move(*child);
        g_opencode_pid = m_opencode.pid();
    }
    m_relay.start();
    m_error_relay.start();
    if (!child) return companion::fail(child.error());
    return port;
}

httplib::Headers Daemon::opencode_headers() const {
    httplib::Headers headers;
    if (!m_opt.username.empty() && !m_opt.password.empty())
        headers.emplace("Authorization", companion::basic_auth_value(m_opt.username, m_opt.password));
    return headers;
}

void Daemon::persist_locked(bool claim) {
    auto written = write_state_of(m_opt.data_dir, m_state, static_cast<uint32_t>(::getpid()), claim);
    if (!written) std::fprintf(stderr, "[orchestrator] %s\n", written.error().c_str());
}

json Daemon::health_locked() const {
    json body = json::object();
    body["ok"] = m_ready && !m_faults.unhealthy;
    if (m_state.daemon) body["daemon"] = m_state.daemon->to_json();
    if (m_state.opencode && !m_faults.no_opencode) body["opencode"] = m_state.opencode->to_json();
    body["cliVersion"] = CORVINA_COMPANION_VERSION;
    body["sidecar"] = m_state.sidecar;
    body["binaries"] = m_state.binaries;
    body["activeId"] = m_state.active_id.empty() ? json(nullptr) : json(m_state.active_id);
    body["workspaceCount"] = m_state.workspaces.size();
    return body;
}

WorkspaceRecord* Daemon::find_locked(const std::string& id) {
    for (auto& w : m_state.workspaces)
        if (w.id == id) return &w;
    return nullptr;
}

WorkspaceRecord& Daemon::register_locked(const std::string& path, const std::string& name) {
    std::string id = workspace_id_for(path);
    WorkspaceRecord* existing = find_locked(id);
    if (!existing) {
        WorkspaceRecord w;
        w.id = id;
        w.path = path;
        w.created_at = companion::now_ms();
        w.name = fs::path(path).filename().string();
        if (w.name.empty()) w.name = path;
        m_state.workspaces.push_back(std::move(w));
        existing = &m_state.workspaces.back();
    }
    if (!companion::trim(name).empty()) existing->name = companion::trim(name);
    if (m_state.opencode) existing->base_url = m_state.opencode->base_url;
    return *existing;
}

void Daemon::handle_register(const httplib::Request& req, httplib::Response& res) {
    auto body = companion::parse_json(req.body);
    if (!body || !body->is_object()) {
        reply_error(res, 400, "invalid_request", "body must be a JSON object with a path");
        return;
    }
    auto path_it = body->find("path");
    if (path_it == body->end() || !path_it->is_string()) {
        reply_error(res, 400, "invalid_request", "path is required");
        return;
    }
    auto name_it = body->find("name");
    if (name_it != body->end() && !name_it->is_null() && !name_it->is_string()) {
        reply_error(res, 400, "invalid_request", "name must be a text or null");
        return;
    }
    auto path = normalize_workspace_path(path_it->get<std::string>());
    if (!path) {
        reply_error(res, 400, "invalid_request", path.error());
        return;
    }
    std::string name = name_it != body->end() && name_it->is_string() ? name_it->get<std::string>() : "";
    std::lock_guard lock(m_mutex);
    json workspace = register_locked(*path, name).to_json();
    persist_locked();
    reply_json(res, 200, json{{"workspace", workspace}});
}

void Daemon::handle_dispose(const std::string& id, httplib::Response& res) {
    std::string path;
    std::string base_url;
    {
        std::lock_guard lock(m_mutex);
        WorkspaceRecord* w = find_locked(id);
        if (!w) {
            reply_error(res, 404, "workspace_not_found", "No workspace with id " + id);
            return;
        }
        path = w->path;
        if (m_ready && m_state.opencode) base_url = m_state.opencode->base_url;
    }
    bool disposed = false;
    if (!base_url.empty()) {
        // A prompt OpenCode accepted for that folder is written only once the
        // folder has loaded; disposing it before would drop the prompt.
        std::string why = corvina::await_folders_loaded({base_url, m_opt.username, m_opt.password}, {path});
        if (!why.empty()) std::fprintf(stderr, "[orchestrator] %s was not seen loaded before its disposal: %s\n", path.c_str(), why.c_str());
        auto url = companion::parse_url(base_url);
        auto client = companion::make_client(*url, std::chrono::milliseconds(1000), std::chrono::milliseconds(10000));
        auto headers = opencode_headers();
        headers.emplace("x-opencode-directory", path);
        auto answer = client->Post(("/instance/dispose?directory=" + companion::percent_encode(path)).c_str(), headers,
                                   "", "application/json");
        disposed = answer && answer->status >= 200 && answer->status < 300;
    }
    reply_json(res, 200, json{{"disposed", disposed}});
}

void Daemon::install_routes(httplib::Server& server) {
    companion::Cors cors(m_opt.cors);
    server.set_pre_routing_handler([cors](const httplib::Request& req, httplib::Response& res) {
        if (!companion::is_loopback_address(req.remote_addr)) {
            reply_error(res, 403, "forbidden", "the orchestrator accepts calls from this machine only");
            return httplib::Server::HandlerResponse::Handled;
        }
        cors.apply(req, res);
        if (req.method == "OPTIONS") {
            res.status = 204;
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Get("/health", [this](const httplib::Request&, httplib::Response& res) {
        companion::delay_health(m_faults);
        std::lock_guard lock(m_mutex);
        json body = health_locked();
        if (m_faults.health_500) body["ok"] = false;
        reply_json(res, m_faults.health_500 ? 500 : 200, body);
    });
    server.Get("/workspaces", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(m_mutex);
        json list = json::array();
        for (const auto& w : m_state.workspaces) list.push_back(w.to_json());
        reply_json(res, 200, json{{"workspaces", list}, {"activeId", m_state.active_id.empty() ? json(nullptr) : json(m_state.active_id)}});
    });
    server.Post("/workspaces", [this](const httplib::Request& req, httplib::Response& res) { handle_register(req, res); });
    server.Post(R"(/workspaces/([^/]+)/activate)", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(m_mutex);
        WorkspaceRecord* w = find_locked(req.matches[1]);
        if (!w) return reply_error(res, 404, "workspace_not_found", "No workspace with id " + std::string(req.matches[1]));
        w->last_used_at = companion::now_ms();
        m_state.active_id = w->id;
        json workspace = w->to_json();
        persist_locked();
        reply_json(res, 200, json{{"ok", true}, {"activeId", m_state.active_id}, {"workspace", workspace}});
    });
    server.Get(R"(/workspaces/([^/]+)/path)", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(m_mutex);
        WorkspaceRecord* w = find_locked(req.matches[1]);
        if (!w) return reply_error(res, 404, "workspace_not_found", "No workspace with id " + std::string(req.matches[1]));
        reply_json(res, 200, json{{"id", w->id}, {"path", w->path}});
    });
    server.Post(R"(/instances/([^/]+)/dispose)", [this](const httplib::Request& req, httplib::Response& res) {
        handle_dispose(req.matches[1], res);
    });
    server.Post("/shutdown", [this](const httplib::Request&, httplib::Response& res) {
        reply_json(res, 200, json{{"ok", true}});
        m_shutdown = true;
    });
}

bool Daemon::probe_opencode() {
    std::string base_url;
    {
        std::lock_guard lock(m_mutex);
        if (!m_state.opencode) return false;
        base_url = m_state.opencode->base_url;
    }
    auto url = companion::parse_url(base_url);
    auto client = companion::make_client(*url, std::chrono::milliseconds(300), std::chrono::milliseconds(1500));
    auto res = client->Get("/global/health", opencode_headers());
    if (!res || res->status != 200) return false;
    auto body = companion::parse_json(res->body);
    int port = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_ready) return true;
        // An answer of an OpenCode that has been replaced since counts for nothing.
        if (!m_state.opencode || m_state.opencode->base_url != base_url) return false;
        m_ready = true;
        port = m_state.opencode->port;
        if (body && body->is_object() && m_state.binaries.is_object())
            m_state.binaries["opencode"]["actualVersion"] = companion::text_or(*body, "version");
        persist_locked();
    }
    std::printf("tarnwell-orchestrator: OpenCode ready on port %d\n", port);
    std::fflush(stdout);
    return true;
}

// OpenCode accepts connections a while before it can answer them, and a
// request that arrives in that while is never answered: the probe of the
// watch may hang on one. Its line saying that it listens comes once it can
// answer, so a probe made then is answered at once. The line also names the
// port of an OpenCode that took one itself.
void Daemon::on_opencode_line(const std::string& line) {
    auto port = corvina::opencode_listening_port(line);
    if (!port) return;
    {
        std::lock_guard lock(m_mutex);
        if (m_ready) return;
        if (!m_state.opencode) {
            record_opencode_locked(*port);
            persist_locked();
        }
    }
    probe_opencode();
}

void Daemon::on_opencode_error_line(const std::string& line) {
    if (corvina::opencode_could_not_listen(line)) m_could_not_listen = true;
}

// The folders whose accepted prompts must be written before OpenCode ends:
// the one it was started in and the active one.
std::vector<std::string> Daemon::settle_folders_locked() const {
    std::vector<std::string> folders;
    auto workdir = normalize_workspace_path(fs::absolute(m_opt.workdir).string());
    if (workdir) folders.push_back(*workdir);
    for (const auto& w : m_state.workspaces) {
        if (w.id == m_state.active_id && std::find(folders.begin(), folders.end(), w.path) == folders.end())
            folders.push_back(w.path);
    }
    return folders;
}

// Lets an OpenCode that served store what it accepted, then ends it with
// SIGINT; one that does not end in time is killed, and the exit code says so.
int Daemon::end_opencode(int code) {
    std::optional<corvina::OpencodeServer> server;
    std::vector<std::string> folders;
    {
        std::lock_guard lock(m_mutex);
        if (m_ready && m_state.opencode) server = corvina::OpencodeServer{m_state.opencode->base_url, m_opt.username, m_opt.password};
        folders = settle_folders_locked();
    }
    if (server && m_opencode.valid() && !m_opencode.try_wait()) {
        auto settled = corvina::settle_opencode(*server, folders);
        if (!settled.problem.empty())
            std::fprintf(stderr, "[orchestrator] Ending OpenCode: %s\n", settled.problem.c_str());
    }
    pid_t pid = m_opencode.pid();
    bool killed = false;
    m_opencode.stop(corvina::kOpencodeSignalGrace, SIGINT, &killed);
    if (!killed) return code;
    std::fprintf(stderr, "[orchestrator] OpenCode (pid %d) did not end within %lld s of SIGINT and was killed\n",
                 static_cast<int>(pid), static_cast<long long>(corvina::kOpencodeSignalGrace.count() / 1000));
    return code == 0 ? kExitKilledOpencode : code;
}

int Daemon::finish(int code) {
    code = end_opencode(code);
    g_opencode_pid = -1;
    m_relay.stop();
    m_error_relay.stop();
    {
        std::lock_guard lock(m_mutex);
        m_ready = false;
        m_state.daemon.reset();
        m_state.opencode.reset();
        persist_locked();
    }
    m_stopper.request();
    return code;
}

// The port OpenCode is asked for: on the first start the one the daemon was
// asked for, if any. Otherwise 0, and OpenCode takes a free port itself, so
// no other program can take it between the choice and OpenCode's listening.
int Daemon::choose_opencode_port(int attempt) const {
    if (attempt == 0 && m_opt.opencode_port && *m_opt.opencode_port != 0) return *m_opt.opencode_port;
    return 0;
}

// An OpenCode that ended before it listened because its port was taken
// starts again on another port, a few times; any other end is the daemon's.
bool Daemon::opencode_could_not_listen() {
    {
        std::lock_guard lock(m_mutex);
        if (m_ready) return false;
    }
    // What the ended OpenCode wrote is all in the pipe: it is read first.
    m_error_relay.stop();
    return m_could_not_listen;
}

bool Daemon::start_opencode_again() {
    if (m_opencode_starts >= corvina::kOpencodePortAttempts) {
        std::fprintf(stderr, "[orchestrator] OpenCode could not listen on its port in %d tries\n", m_opencode_starts);
        return false;
    }
    std::fprintf(stderr, "[orchestrator] OpenCode could not listen on its port; starting it again on another\n");
    m_relay.stop();
    {
        std::lock_guard lock(m_mutex);
        m_state.opencode.reset();
        for (auto& w : m_state.workspaces) w.base_url.clear();
        persist_locked();
    }
    auto port = start_opencode(choose_opencode_port(m_opencode_starts));
    if (!port) {
        std::fprintf(stderr, "[orchestrator] Failed to start OpenCode: %s\n", port.error().c_str());
        return false;
    }
    std::lock_guard lock(m_mutex);
    if (*port != 0 && !m_state.opencode) {
        record_opencode_locked(*port);
        persist_locked();
    }
    return true;
}

void Daemon::record_opencode_locked(int port) {
    m_state.opencode = ProcessInfo{static_cast<uint32_t>(m_opencode.pid()), port,
                                   "http://" + host_for_url(m_opt.opencode_host) + ":" + std::to_string(port),
                                   companion::now_ms()};
    for (auto& w : m_state.workspaces) w.base_url = m_state.opencode->base_url;
}

// `opencode_port` 0: OpenCode's record comes once it names its port (which
// may already have happened).
void Daemon::record_start(int daemon_port, int opencode_port) {
    uint64_t now = companion::now_ms();
    std::lock_guard lock(m_mutex);
    m_state.daemon = ProcessInfo{static_cast<uint32_t>(::getpid()), daemon_port,
                                 "http://" + host_for_url(m_opt.daemon_host) + ":" + std::to_string(daemon_port), now};
    m_state.sidecar = json{{"dir", companion::self_dir()}, {"source", "bundled"}, {"opencodeSource", "external"},
                           {"allowExternal", m_opt.allow_external}};
    m_state.binaries = json{{"opencode", {{"path", m_opt.opencode_bin}, {"source", "external"}}}};
    auto workdir = normalize_workspace_path(fs::absolute(m_opt.workdir).string());
    if (workdir) m_state.active_id = register_locked(*workdir, "").id;
    if (opencode_port != 0 && !m_state.opencode) record_opencode_locked(opencode_port);
    if (!m_state.opencode)
        for (auto& w : m_state.workspaces) w.base_url.clear();
    persist_locked(true);
}

// Until a shutdown: notices OpenCode's readiness and its end. Gives the exit code.
int Daemon::watch() {
    for (;;) {
        if (m_shutdown) return 0;
        if (auto status = m_opencode.try_wait()) {
            if (opencode_could_not_listen() && start_opencode_again()) continue;
            std::fprintf(stderr, "[orchestrator] OpenCode exited (code %d)\n", *status);
            return 1;
        }
        bool ready;
        {
            std::lock_guard lock(m_mutex);
            ready = m_ready;
        }
        if (!ready) ready = probe_opencode();
        // While OpenCode starts, its health is probed often (a refused
        // connection costs nothing), so readiness shows within a few ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(ready ? 100 : 5));
    }
}

int Daemon::run() {
    std::string note;
    m_state = load_state(m_opt.data_dir, note);
    if (!note.empty()) std::fprintf(stderr, "[orchestrator] %s\n", note.c_str());
    std::error_code ec;
    fs::create_directories(m_opt.data_dir, ec);

    auto server = companion::make_server(16);
    install_routes(*server);
    auto bound = companion::bind_server(*server, m_opt.daemon_host, m_opt.daemon_port);
    if (!bound) {
        std::fprintf(stderr, "[orchestrator] Error: %s\n", bound.error().c_str());
        return 1;
    }
    // What the file says of an OpenCode of an earlier run is not this one's.
    {
        std::lock_guard lock(m_mutex);
        m_state.opencode.reset();
    }
    auto opencode_port = start_opencode(choose_opencode_port(0));
    if (!opencode_port) {
        std::fprintf(stderr, "[orchestrator] Failed to start OpenCode: %s\n", opencode_port.error().c_str());
        return 1;
    }
    record_start(*bound, *opencode_port);
    std::thread serving([&] { m_stopper.run(*server); });
    companion::arm_crash_timer(m_faults, "tarnwell-orchestrator", kill_opencode_now);
    std::printf("tarnwell-orchestrator daemon listening on http://%s:%d\n", host_for_url(m_opt.daemon_host).c_str(), *bound);
    std::fflush(stdout);
    int code = finish(watch());
    serving.join();
    return code;
}

Daemon* g_daemon = nullptr;

}  // namespace

int run_daemon(const std::vector<std::string>& args) {
    auto options = read_options(args);
    if (!options) {
        std::fprintf(stderr, "tarnwell-orchestrator daemon run: %s\n", options.error().c_str());
        return 2;
    }
    auto faults = companion::load_faults("TARNWELL_ORCHESTRATOR");
    companion::apply_startup_faults(faults, "tarnwell-orchestrator");
    static Daemon daemon(std::move(*options), faults);
    g_daemon = &daemon;
    companion::install_stop_signals([](int) { g_daemon->request_shutdown(); });
    return daemon.run();
}

}  // namespace orchestrator
