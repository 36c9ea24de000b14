/*
 * Gives each test its own folder tree and environment, starts programs in it as child processes
 * and offers polling helpers to watch them. A Sandbox supplies the folders and the variables, and
 * a Program sends its child's output to files under that sandbox's logs folder, so output can be
 * read while the child runs and after it ends. Problems here are mostly recorded as non-fatal test
 * failures and a fallback value is returned, so callers must still check what they get. A Sandbox
 * must outlive its Programs, because its destructor deletes the logs.
 */
#include "harness.h"

#include "common/files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace companion_test {

std::string sidecar(const std::string& name) { return std::string(SIDECARS_BIN_DIR) + "/" + name; }

std::string opencode_program() {
    std::string real = sidecar("opencode");
    // A file that exists but is not executable also leads to the fake.
    if (::access(real.c_str(), X_OK) == 0) return real;
    return FAKE_OPENCODE_BIN;
}

bool using_fake_opencode() { return opencode_program() == FAKE_OPENCODE_BIN; }

Sandbox::Sandbox(const std::string& name) {
    static std::atomic<int> counter{0};
    const char* base = std::getenv("TMPDIR");
    // Process id and counter keep parallel test processes, and sandboxes of the same name within
    // one process, apart.
    m_root = fs::path(base ? base : "/tmp") / ("c-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(m_root);
    for (const char* sub : {"home", "config", "data", "state", "cache", "tmp", "logs"}) fs::create_directories(m_root / sub);
}

Sandbox::~Sandbox() {
    // With an error code the removal reports failure without throwing, which would end the process
    // from a destructor.
    std::error_code ec;
    fs::remove_all(m_root, ec);
}

fs::path Sandbox::dir(const std::string& sub) const {
    fs::path p = m_root / sub;
    fs::create_directories(p);
    return p;
}

companion::Environment Sandbox::env() const {
    auto env = companion::current_environment();
    // Erasing comes before setting: the OPENCODE_ prefix would otherwise take
    // OPENCODE_DISABLE_MODELS_FETCH away again. Tests add their own switches to the returned copy.
    std::erase_if(env, [](const std::string& e) {
        return e.rfind("CORVINA_STANDIN_FAIL", 0) == 0 || e.rfind("TARNWELL_", 0) == 0 || e.rfind("RELAYWICK_", 0) == 0 ||
               e.rfind("OPENCODE_", 0) == 0;
    });
    companion::env_set(env, "HOME", (m_root / "home").string());
    companion::env_set(env, "XDG_CONFIG_HOME", (m_root / "config").string());
    companion::env_set(env, "XDG_DATA_HOME", (m_root / "data").string());
    companion::env_set(env, "XDG_STATE_HOME", (m_root / "state").string());
    companion::env_set(env, "XDG_CACHE_HOME", (m_root / "cache").string());
    companion::env_set(env, "TMPDIR", (m_root / "tmp").string());
    companion::env_set(env, "OPENCODE_DISABLE_MODELS_FETCH", "1");
    return env;
}

Program::Program(const Sandbox& box, const std::string& program, std::vector<std::string> args, companion::Environment env,
                 std::optional<std::string> cwd) {
    static std::atomic<int> counter{0};
    // The counter gives each start its own logs, so a second run of "opencode" writes
    // opencode-1.out beside opencode-0.out.
    std::string stem = fs::path(program).filename().string() + "-" + std::to_string(counter++);
    m_out = box.root() / "logs" / (stem + ".out");
    m_err = box.root() / "logs" / (stem + ".err");
    companion::SpawnSpec spec;
    spec.program = program;
    spec.args = std::move(args);
    spec.env = std::move(env);
    spec.cwd = cwd;
    spec.stdout_file = m_out.string();
    spec.stderr_file = m_err.string();
    auto child = companion::spawn(spec);
    // The failure does not leave the constructor. The object stays usable with an invalid child:
    // running() is false, wait() and stop() give -1.
    if (!child) ADD_FAILURE() << "could not start " << program << ": " << child.error();
    else m_child = std::move(*child);
}

Program::~Program() { stop(); }

bool Program::running() { return m_child.valid() && !m_child.try_wait().has_value(); }

std::optional<int> Program::wait(std::chrono::milliseconds timeout) {
    // A child that never started yields a value, not nullopt, so callers do not take it for one
    // still running.
    if (!m_child.valid()) return -1;
    return m_child.wait_for(timeout);
}

int Program::stop() { return m_child.valid() ? m_child.stop(std::chrono::milliseconds(5000)) : -1; }

std::string Program::out() const { return read_text(m_out); }
std::string Program::err() const { return read_text(m_err); }

RunResult run(const Sandbox& box, const std::string& program, std::vector<std::string> args, companion::Environment env,
              std::chrono::milliseconds timeout) {
    Program p(box, program, std::move(args), std::move(env));
    RunResult r;
    auto status = p.wait(timeout);
    if (!status) ADD_FAILURE() << program << " did not end within the deadline";
    // On a timeout the program is stopped before its output is read.
    r.status = status ? *status : p.stop();
    r.out = p.out();
    r.err = p.err();
    return r;
}

int free_port() {
    auto port = companion::find_free_port();
    if (!port) ADD_FAILURE() << port.error();
    return port ? *port : 0;
}

bool wait_healthy(int port, const std::string& path, std::chrono::milliseconds deadline, const httplib::Headers& headers) {
    companion::Url url{"http", "127.0.0.1", port, ""};
    return companion::wait_http_ok(url, path, headers, deadline);
}

std::unique_ptr<httplib::Client> client(int port) {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
    c->set_connection_timeout(std::chrono::seconds(2));
    c->set_read_timeout(std::chrono::seconds(20));
    c->set_write_timeout(std::chrono::seconds(20));
    return c;
}

json parse(const std::string& text) {
    auto parsed = companion::parse_json(text);
    if (!parsed) {
        ADD_FAILURE() << "not JSON: " << text;
        // Becomes a JSON null, which callers can tell apart with is_object().
        return nullptr;
    }
    return *parsed;
}

// A file that cannot be opened reads as an empty string, which process_gone relies on when the
// /proc entry vanishes.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

bool process_gone(pid_t pid) {
    // Signal 0 delivers nothing and only probes the pid.
    if (::kill(pid, 0) != 0) return true;
    std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    // The command name stands in parentheses and may itself contain one, so the last is sought. In
    // "42 (a) b) Z 1" it is at index 8 and the state letter at 10.
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

bool wait_gone(pid_t pid, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (process_gone(pid)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One last look counts a process that ended during the final sleep, and makes a zero timeout a
    // single check.
    return process_gone(pid);
}

}  // namespace companion_test
