/*
 * Runs one workspace host, either in the calling process or as a second process in a session of
 * its own. The options are read and checked first. With --detach this same program is started
 * again without that option and its /health is polled; otherwise a Host starts OpenCode, the
 * server and perhaps the router, then watches the first two until one ends or a signal comes. The
 * Host's random credentials reach its children through their environment; of the children, only
 * the server gets the two tokens. Note, log and container names all come from the run id, so both
 * processes must use the same one.
 */
#include "tarnwell-orchestrator/detached.h"

#include "common/args.h"
#include "common/faults.h"
#include "common/files.h"
#include "common/http.h"
#include "common/process.h"
#include "common/signals.h"
#include "common/tokens.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace orchestrator {

namespace {

namespace fs = std::filesystem;
using companion::json;
using companion::Outcome;

// Filled by read_options. The approval mode is not checked there: it goes to the server as given.
struct HostOptions {
    std::string workspace;
    int port = 0;
    std::string approval = "auto";
    bool relaywick = true;
    std::string run_id;
    bool detach = false;
    std::string client_token;
    std::string host_token;
    fs::path data_dir;
    // --sandbox docker: the container this host stands for in the fake
    // docker's state (the name the core computes for the run id).
    std::optional<std::string> container;
    // Set together with container, and empty without --sandbox docker.
    fs::path docker_state;
};

// Unset and empty variables both come back as empty text, so callers need only one test.
std::string env_text(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// A variable holding only blanks counts as unset. With neither variable set, the result is
// relative to the current folder.
fs::path default_data_dir() {
    std::string dir = env_text("TARNWELL_DATA_DIR");
    if (!companion::trim(dir).empty()) return dir;
    std::string home = env_text("HOME");
    if (!companion::trim(home).empty()) return fs::path(home) / ".tarnwell" / "tarnwell-orchestrator";
    return fs::path(".tarnwell") / "tarnwell-orchestrator";
}

// The fake docker (tests/support/fake-docker) names itself in its script.
constexpr std::string_view kFakeDockerMark = "corvina-fake-docker";

// True when `path` is the fake docker: a file whose opening bytes carry its mark.
bool is_fake_docker(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string head(4096, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A file shorter than 4096 bytes puts the stream in a failed state, but the bytes it had are
    // in the buffer; gcount() cuts off the unused rest.
    head.resize(static_cast<size_t>(in.gcount()));
    // The mark counts only in a script, so another kind of file that happens to contain the word
    // is not taken for the fake.
    return head.rfind("#!", 0) == 0 && head.find(kFakeDockerMark) != std::string::npos;
}

// Where the containers of `--sandbox docker` are kept: the fake docker's state
// folder as it finds it itself (CORVINA_FAKE_DOCKER_STATE, else its default
// in the user's cache folder when the docker the core runs, named by the
// first of TARNWELL_DOCKER_BIN, TRNWLL_DOCKER_BIN and DOCKER_BIN, is the
// fake). None without the fake: this stand-in drives no real Docker.
std::optional<fs::path> fake_docker_state() {
    std::string state = companion::trim(env_text("CORVINA_FAKE_DOCKER_STATE"));
    // A state folder named outright wins, without a look at which docker is configured.
    if (!state.empty()) return fs::path(state);
    for (const char* name : {"TARNWELL_DOCKER_BIN", "TRNWLL_DOCKER_BIN", "DOCKER_BIN"}) {
        std::string bin = companion::trim(env_text(name));
        if (bin.empty()) continue;
        // The first variable with a value decides. If it names some other program, the later
        // variables are not tried.
        if (!is_fake_docker(bin)) return std::nullopt;
        // The script's own rule: ${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/corvina-fake-docker.
        std::string cache = env_text("XDG_CACHE_HOME");
        // The shell's ":-" treats empty like unset, so testing for emptiness gives the same
        // folder. With HOME=/home/u and no XDG_CACHE_HOME it is
        // /home/u/.cache/corvina-fake-docker.
        if (cache.empty()) {
            std::string home = env_text("HOME");
            cache = (home.empty() ? std::string("/tmp") : home) + "/.cache";
        }
        return fs::path(cache) / std::string(kFakeDockerMark);
    }
    return std::nullopt;
}

// The run id as a file name: every character other than an ASCII letter,
// digit, "-", "." or "_" becomes "-", and it never starts with ".".
std::string file_stem(const std::string& run_id) {
    std::string out;
    // The cast is needed because isalnum is undefined for negative char values. Bytes are replaced
    // one by one, so a two-byte character becomes "--", while container_name gives one "-" for it.
    for (char c : run_id) out.push_back(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ? c : '-');
    if (out.size() > 100) out.resize(100);
    // Runs after the cut, so a name can reach 101 characters. ".x" becomes "r.x", and an empty id
    // becomes "r".
    if (out.empty() || out[0] == '.') out.insert(out.begin(), 'r');
    return out;
}

// The container name the core gives a run: the prefix and the run id made
// safe, cut to 24 bytes.
std::string container_name(const std::string& run_id) {
    std::string safe;
    for (size_t i = 0; i < run_id.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(run_id[i]);
        // The first byte of a multi-byte UTF-8 character writes the "-", and the loop then skips
        // its continuation bytes (top bits 10), so one character gives one "-".
        if (c >= 0x80) {
            safe.push_back('-');
            while (i + 1 < run_id.size() && (static_cast<unsigned char>(run_id[i + 1]) & 0xC0) == 0x80) ++i;
            continue;
        }
        safe.push_back(std::isalnum(c) || c == '-' || c == '.' || c == '_' ? static_cast<char>(c) : '-');
    }
    // Everything is ASCII by now, so the cut cannot split a character. A 36-character UUID keeps
    // its first four groups and the hyphen after them (8+1+4+1+4+1+4+1 = 24).
    if (safe.size() > 24) safe.resize(24);
    return "tarnwell-orchestrator-" + safe;
}

// Stops at the first problem, before any program is started; run_start turns each failure into
// exit code 2.
Outcome<HostOptions> read_options(const std::vector<std::string>& argv) {
    using companion::OptionSpec;
    auto parsed = companion::parse_args(argv, {{"workspace"}, {"tarnwell-port"}, {"approval"}, {"relaywick"},
                                               {"run-id"}, {"sandbox"}, {"detach", OptionSpec::flag}});
    if (!parsed) return companion::fail(parsed.error());
    if (!parsed->positionals().empty()) return companion::fail("unexpected argument: " + parsed->positionals()[0]);
    HostOptions o;
    o.workspace = companion::trim(parsed->get("workspace").value_or(""));
    if (o.workspace.empty()) return companion::fail("--workspace is required");
    std::error_code ec;
    // Made absolute because the folder becomes both the working folder and an argument of the
    // children. The clean-up works on the text alone: "/a/b/../c" becomes "/a/c" without following
    // links.
    o.workspace = fs::absolute(o.workspace, ec).lexically_normal().string();
    // The error from absolute() must be tested first, since is_directory() sets ec again.
    if (ec || !fs::is_directory(o.workspace, ec)) return companion::fail("Workspace folder not found: " + o.workspace);
    auto port = parsed->port("tarnwell-port");
    if (!port) return companion::fail(port.error());
    // Two different cases: the check above catches a value that is no port, this one an option
    // left out. 0 is refused too, because the host's URL is built from this number.
    if (!*port || **port == 0) return companion::fail("--tarnwell-port is required");
    o.port = **port;
    o.approval = parsed->get("approval").value_or("auto");
    std::string relay = parsed->get("relaywick").value_or("true");
    if (relay != "true" && relay != "false") return companion::fail("--relaywick must be true or false");
    o.relaywick = relay == "true";
    std::string sandbox = companion::trim(parsed->get("sandbox").value_or("none"));
    if (sandbox != "none" && sandbox != "docker") return companion::fail("--sandbox must be none or docker");
    o.run_id = companion::trim(parsed->get("run-id").value_or(""));
    // An id made here is also the one run_detached hands to the host and prints, so the caller
    // learns it.
    if (o.run_id.empty()) o.run_id = companion::uuid_v4();
    if (sandbox == "docker") {
        auto state = fake_docker_state();
        if (!state)
            return companion::fail("--sandbox docker is not available: this host cannot run workspaces in a container");
        o.docker_state = *state;
        // Computed from the final run id, so it has to come after a missing id has been filled in.
        o.container = container_name(o.run_id);
    }
    o.detach = parsed->flag("detach");
    o.client_token = companion::trim(env_text("TARNWELL_TOKEN"));
    o.host_token = companion::trim(env_text("TARNWELL_HOST_TOKEN"));
    if (o.client_token.empty() || o.host_token.empty())
        return companion::fail("TARNWELL_TOKEN and TARNWELL_HOST_TOKEN are required");
    o.data_dir = default_data_dir();
    return o;
}

// A file that is there but may not be executed counts as absent.
std::optional<std::string> sibling(const std::string& name) {
    std::string path = companion::self_dir() + "/" + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
    return std::nullopt;
}

std::optional<std::string> opencode_program(const companion::Environment& env) {
    if (auto s = sibling("opencode")) return s;
    std::string override_path = companion::trim(companion::env_get(env, "OPENCODE_BIN_PATH").value_or(""));
    // An override is final: when it cannot be found, "opencode" on PATH is not tried instead.
    if (!override_path.empty()) return companion::find_program(override_path, env);
    return companion::find_program("opencode", env);
}

// Takes the tokens and credentials out of the inherited environment, so that a child sees only
// those its own start method puts back. OpenCode and the router therefore never receive the tokens
// this way.
companion::Environment child_base_env() {
    auto env = companion::current_environment();
    for (const char* name : {"CORVINA_STANDIN_FAIL", "TARNWELL_TOKEN", "TARNWELL_HOST_TOKEN", "TARNWELL_OPENCODE_USERNAME",
                             "TARNWELL_OPENCODE_PASSWORD", "OPENCODE_SERVER_USERNAME", "OPENCODE_SERVER_PASSWORD"})
        companion::env_unset(env, name);
    return env;
}

// Owns the children of one run. run() does its work on the calling thread; request_stop() only
// sets a flag, which run() looks at on each turn of its loop.
class Host {
public:
    explicit Host(HostOptions o) : m_opt(std::move(o)) {}
    int run();
    void request_stop() { m_stop = true; }

private:
    Outcome<void> start_all();
    Outcome<void> start_opencode(const companion::Environment& base, int port);
    Outcome<void> start_server(const companion::Environment& base, int opencode_port, std::optional<int> relay_port);
    Outcome<void> start_router(const companion::Environment& base, int opencode_port, int relay_port);
    fs::path note_path() const { return m_opt.data_dir / "hosts" / (file_stem(m_opt.run_id) + ".json"); }
    // The children's private TMPDIR folders: the host outlives whoever
    // started it, so the TMPDIR it was given may be gone.
    std::string tmp_root() const { return (m_opt.data_dir / "tmp").string(); }
    // Reads the optional unchecked, so call it only after testing that container holds a value.
    fs::path container_dir() const { return m_opt.docker_state / "containers" / *m_opt.container; }
    void register_container();
    void set_container_status(const std::string& status);

    HostOptions m_opt;
    std::string m_user = companion::random_hex(32);
    std::string m_password = companion::random_hex(32);
    // m_router stays unstarted with --relaywick false, and run() still calls stop() on it;
    // Child::stop() must therefore accept a child that never ran.
    companion::Child m_opencode, m_server, m_router;
    std::atomic<bool> m_stop{false};
};

Outcome<void> Host::start_opencode(const companion::Environment& base, int port) {
    companion::SpawnSpec spec;
    auto program = opencode_program(base);
    if (!program) return companion::fail("OpenCode program not found");
    spec.program = *program;
    spec.args = {"serve", "--hostname", "127.0.0.1", "--port", std::to_string(port)};
    spec.cwd = m_opt.workspace;
    spec.env = base;
    spec.tmp_root = tmp_root();
    // The same pair goes to the server as TARNWELL_OPENCODE_USERNAME and
    // TARNWELL_OPENCODE_PASSWORD, and to the router under the names used here. Change all three
    // places together.
    companion::env_set(spec.env, "OPENCODE_SERVER_USERNAME", m_user);
    companion::env_set(spec.env, "OPENCODE_SERVER_PASSWORD", m_password);
    auto child = companion::spawn(spec);
    if (!child) return companion::fail("Failed to start OpenCode: " + child.error());
    m_opencode = std::move(*child);
    return {};
}

Outcome<void> Host::start_server(const companion::Environment& base, int opencode_port, std::optional<int> relay_port) {
    auto program = sibling("tarnwell-server");
    if (!program) return companion::fail("tarnwell-server not found beside " + companion::self_dir());
    companion::SpawnSpec spec;
    spec.program = *program;
    // The server takes the port the caller chose; OpenCode sits behind it on a port found free at
    // start.
    spec.args = {"--host", "127.0.0.1", "--port", std::to_string(m_opt.port), "--cors", "*", "--approval", m_opt.approval,
                 "--workspace", m_opt.workspace, "--opencode-base-url",
                 "http://127.0.0.1:" + std::to_string(opencode_port), "--opencode-directory", m_opt.workspace};
    spec.cwd = m_opt.workspace;
    spec.env = base;
    spec.tmp_root = tmp_root();
    companion::env_set(spec.env, "TARNWELL_TOKEN", m_opt.client_token);
    companion::env_set(spec.env, "TARNWELL_HOST_TOKEN", m_opt.host_token);
    companion::env_set(spec.env, "TARNWELL_OPENCODE_USERNAME", m_user);
    companion::env_set(spec.env, "TARNWELL_OPENCODE_PASSWORD", m_password);
    // start_router sets the same number for the router. Set here because the server starts first
    // and could not learn it later.
    if (relay_port) companion::env_set(spec.env, "RELAYWICK_HEALTH_PORT", std::to_string(*relay_port));
    auto child = companion::spawn(spec);
    if (!child) return companion::fail("Failed to start tarnwell-server: " + child.error());
    m_server = std::move(*child);
    return {};
}

Outcome<void> Host::start_router(const companion::Environment& base, int opencode_port, int relay_port) {
    auto program = sibling("relaywick");
    if (!program) return companion::fail("relaywick not found beside " + companion::self_dir());
    companion::SpawnSpec spec;
    spec.program = *program;
    spec.args = {"serve", m_opt.workspace, "--opencode-url", "http://127.0.0.1:" + std::to_string(opencode_port)};
    spec.cwd = m_opt.workspace;
    spec.env = base;
    spec.tmp_root = tmp_root();
    companion::env_set(spec.env, "RELAYWICK_HEALTH_PORT", std::to_string(relay_port));
    companion::env_set(spec.env, "OPENCODE_SERVER_USERNAME", m_user);
    companion::env_set(spec.env, "OPENCODE_SERVER_PASSWORD", m_password);
    auto child = companion::spawn(spec);
    if (!child) return companion::fail("Failed to start relaywick: " + child.error());
    m_router = std::move(*child);
    return {};
}

// Starts the children in order of need: OpenCode, then the two that are given its URL. The first
// failure ends the sequence and becomes the host's error.
Outcome<void> Host::start_all() {
    auto base = child_base_env();
    auto opencode_port = companion::find_free_port();
    if (!opencode_port) return companion::fail(opencode_port.error());
    std::optional<int> relay_port;
    if (m_opt.relaywick) {
        // Chosen before any program starts, since both the server and the router are told this
        // port.
        auto p = companion::find_free_port();
        if (!p) return companion::fail(p.error());
        relay_port = *p;
    }
    if (auto r = start_opencode(base, *opencode_port); !r) return r;
    if (auto r = start_server(base, *opencode_port, relay_port); !r) return r;
    if (relay_port) {
        if (auto r = start_router(base, *opencode_port, *relay_port); !r) return r;
    }
    return {};
}

void Host::register_container() {
    if (!m_opt.container) return;
    std::error_code ec;
    // Must come before the status is set: set_container_status writes only into a folder that
    // exists.
    fs::create_directories(container_dir(), ec);
    // The same path run_detached works out for the host's output; the two must stay alike.
    fs::path log = m_opt.data_dir / "hosts" / (file_stem(m_opt.run_id) + ".log");
    (void)companion::write_file_atomic(container_dir() / "pid", std::to_string(::getpid()) + "\n", 0600);
    (void)companion::write_file_atomic(container_dir() / "log", log.string() + "\n", 0600);
    // What `docker inspect` would show of a real container's environment.
    (void)companion::write_file_atomic(container_dir() / "env",
                                       "TARNWELL_TOKEN=" + m_opt.client_token + "\nTARNWELL_HOST_TOKEN=" +
                                           m_opt.host_token + "\nTARNWELL_RUN_ID=" + m_opt.run_id + "\n",
                                       0600);
    // Written last, so in a new folder the other files have been dealt with before a status
    // appears.
    set_container_status("created");
}

// Goes from "created" to "running" to "exited", or straight from "created" to "exited" when a
// start fails. Does nothing for a host without a container.
void Host::set_container_status(const std::string& status) {
    if (!m_opt.container) return;
    std::error_code ec;
    if (!fs::is_directory(container_dir(), ec)) return;  // removed by `docker rm -f`
    (void)companion::write_file_atomic(container_dir() / "status", status + "\n", 0600);
}

int Host::run() {
    // Done before the first child starts, because the children's own folders are made under the
    // same root.
    companion::remove_stale_tmp(tmp_root());
    register_container();
    // The note is there before the server can answer, so whoever sees the
    // host healthy finds it.
    json note = {{"runId", m_opt.run_id},
                 {"pid", static_cast<int>(::getpid())},
                 {"workspace", m_opt.workspace},
                 {"tarnwellUrl", "http://127.0.0.1:" + std::to_string(m_opt.port)},
                 {"relaywick", m_opt.relaywick},
                 {"startedAt", companion::now_ms()}};
    auto written = companion::write_file_atomic(note_path(), companion::pretty_json(note), 0600);
    // A note that cannot be written is only reported; the host starts all the same.
    if (!written) std::fprintf(stderr, "tarnwell-orchestrator start: %s\n", written.error().c_str());
    if (auto started = start_all(); !started) {
        std::error_code ec;
        fs::remove(note_path(), ec);
        set_container_status("exited");
        std::fprintf(stderr, "tarnwell-orchestrator start: %s\n", started.error().c_str());
        return 1;
    }
    set_container_status("running");
    int code = 0;
    // A stop request is noticed at the next turn, so after about 100 ms at most, and leaves the
    // code at 0. The router is not watched: the host carries on if it ends.
    while (!m_stop) {
        if (auto s = m_opencode.try_wait()) {
            std::fprintf(stderr, "tarnwell-orchestrator start: OpenCode exited (code %d)\n", *s);
            code = 1;
            break;
        }
        if (auto s = m_server.try_wait()) {
            std::fprintf(stderr, "tarnwell-orchestrator start: tarnwell-server exited (code %d)\n", *s);
            code = 1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The reverse of the start order: the router and the server use OpenCode, so they go before
    // it.
    m_router.stop();
    m_server.stop();
    m_opencode.stop();
    std::error_code ec;
    fs::remove(note_path(), ec);
    set_container_status("exited");
    return code;
}

// Starts this program again as the host, in a session of its own, and waits
// for its server to answer.
int run_detached(const HostOptions& o) {
    fs::path log = o.data_dir / "hosts" / (file_stem(o.run_id) + ".log");
    std::error_code ec;
    // The folder has to exist before the spawn, as the child's output goes to a file in it from
    // the start.
    fs::create_directories(log.parent_path(), ec);
    companion::SpawnSpec spec;
    spec.program = companion::self_dir() + "/tarnwell-orchestrator";
    // Passes on the values already worked out, such as the absolute folder and the run id.
    // --detach is left out, or the new process would detach again instead of becoming the host.
    spec.args = {"start", "--workspace", o.workspace, "--tarnwell-port", std::to_string(o.port), "--approval", o.approval,
                 "--relaywick", o.relaywick ? "true" : "false", "--run-id", o.run_id};
    // Only the option is passed: the host computes the same container name from the same run id.
    if (o.container) spec.args.insert(spec.args.end(), {"--sandbox", "docker"});
    // The tokens travel in the environment, where the host's read_options looks for them, and so
    // stay off its command line.
    spec.env = companion::current_environment();
    // A session of its own, and no tie to this process's life, let the host run on after this
    // command returns.
    spec.new_session = true;
    spec.die_with_parent = false;
    spec.stdout_file = log.string();
    spec.stderr_file = log.string();
    // Adds the run id to every answer, so a failed start can be matched to its run too.
    auto answer = [&](json body) {
        body["runId"] = o.run_id;
        std::printf("%s\n", companion::compact_json(body).c_str());
        std::fflush(stdout);
    };
    auto child = companion::spawn(spec);
    if (!child) {
        answer(json{{"ok", false}, {"error", child.error()}});
        return 1;
    }
    companion::Url url{"http", "127.0.0.1", o.port, ""};
    // The last argument tells the wait whether to go on: a host that has already ended is reported
    // at once instead of after 15 seconds.
    bool ready = companion::wait_http_ok(url, "/health", {}, std::chrono::seconds(15),
                                         [&] { return !child->try_wait().has_value(); });
    if (!ready) {
        // Ends a host that runs but did not answer in time, so that a reported failure leaves none
        // behind.
        child->stop();
        answer(json{{"ok", false}, {"error", "workspace host did not become healthy; see " + log.string()}});
        return 1;
    }
    answer(json{{"ok", true},
                {"tarnwellUrl", "http://127.0.0.1:" + std::to_string(o.port)},
                {"pid", static_cast<int>(child->release())},
                {"log", log.string()}});
    return 0;
}

// The signal handler is a plain function without captures, so it can reach the host only through a
// global.
Host* g_host = nullptr;

}  // namespace

int run_start(const std::vector<std::string>& args) {
    auto options = read_options(args);
    if (!options) {
        std::fprintf(stderr, "tarnwell-orchestrator start: %s\n", options.error().c_str());
        return 2;
    }
    auto faults = companion::load_faults("TARNWELL_ORCHESTRATOR");
    companion::apply_startup_faults(faults, "tarnwell-orchestrator");
    if (options->detach) return run_detached(*options);
    // Static, so the object is still there if a signal comes after run() has returned.
    static Host host(std::move(*options));
    // Must be set before the handler is installed, which uses it without a null check.
    g_host = &host;
    companion::install_stop_signals([](int) { g_host->request_stop(); });
    return host.run();
}

}  // namespace orchestrator
