// Engine start and recovery against the real OpenCode in sidecars/.
//
//   corvina_bench_engine [rounds] [start] [trace] [recovery]
//
// Runs the parts named (all three by default):
// 1. engine_start until OpenCode answers its health with the returned
//    credentials, in the direct and in the orchestrator runtime, beside
//    `opencode serve` started by hand (same program, same environment) and
//    polled the same way (every 5 ms). The order of the three sides turns
//    round by round, and each side starts only once every process of the one
//    before has ended. OpenCode accepts
//    connections a while before it can answer and never answers a request
//    that arrives then; each probe gives up after 300 ms, so a start seen
//    only through these probes (by hand, direct) is seen up to ~300 ms late,
//    while the orchestrator runtime's engine_start returns once the daemon
//    has had OpenCode's answer and the first probe after it is answered.
// 2. Where an orchestrator start spends its time: a watcher beside each
//    engine_start notes when the daemon process appears, when it has spawned
//    OpenCode, when OpenCode answers (probed directly), when the daemon
//    reports it healthy and when engine_start returns.
// 3. kill -9 of the running engine until the replacement answers its health.
//
// The kernel shares the CPU between sessions, so the sides must stand alike:
// the bench moves itself (and so the engines the core starts) into a session
// of its own, OpenCode by hand gets another one, and a load meant to stand
// beside them belongs in a third one (`setsid`). The 1-min load is printed
// per round.
//
// Runs in a temporary HOME/XDG sandbox; prints figures, never fails on them.
#include "engine/ending.h"
#include "engine/manager.h"
#include "engine/monitor.h"
#include "engine/start.h"
#include "lib/dispatch.h"
#include "lib/lifecycle.h"
#include "orchestrator/records.h"
#include "support/proc_file.h"
#include "support/test_env.h"
#include "util/child_env.h"
#include "util/ports.h"
#include "util/process.h"

#include <httplib.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace corvina;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

namespace {

class BenchApp : public HeadlessApp {
public:
    std::optional<fs::path> resource_dir() override { return fs::path(CORVINA_BUILD_DIR); }
};

// A request that reaches OpenCode while it is still starting can stay
// unanswered, so every probe has short deadlines of its own.
bool healthy(const std::string& base, const std::string& user, const std::string& pass) {
    httplib::Client client(base);
    client.set_connection_timeout(0, 200 * 1000);
    client.set_read_timeout(0, 300 * 1000);
    client.set_basic_auth(user, pass);
    auto res = client.Get("/global/health");
    return res && res->status == 200;
}

double wait_healthy_ms(Steady::time_point from, const std::string& base, const std::string& user,
                       const std::string& pass) {
    auto until = from + 60s;
    while (Steady::now() < until) {
        if (healthy(base, user, pass)) return std::chrono::duration<double, std::milli>(Steady::now() - from).count();
        std::this_thread::sleep_for(5ms);
    }
    return -1;
}

json engine_call(App& app, const char* name, const json& args) {
    auto r = dispatch_and_wait(app, name, args);
    if (!r.ok) {
        std::fprintf(stderr, "%s failed: %s\n", name, r.body.c_str());
        std::exit(1);
    }
    return json::parse(r.body);
}

double start_engine_round(App& app, const fs::path& project, const char* runtime = "direct") {
    auto t0 = Steady::now();
    auto info = engine_call(app, "engine_start",
                            {{"projectDir", project.string()}, {"preferSidecar", true}, {"runtime", runtime}});
    double ms = wait_healthy_ms(t0, info["baseUrl"], info["opencodeUsername"], info["opencodePassword"]);
    engine_call(app, "engine_stop", json::object());
    return ms;
}

// `opencode serve` by hand, in a session of its own as a person's terminal
// would start it; the bench's own session holds the core's engines.
double manual_round(const fs::path& project) {
    auto port = find_free_port();
    EnvBlock env = EnvBlock::current();
    env.set("OPENCODE_SERVER_USERNAME", "bench-user");
    env.set("OPENCODE_SERVER_PASSWORD", "bench-password");
    std::string program = (fs::path(CORVINA_BUILD_DIR) / "sidecars" / "opencode").string();
    std::vector<std::string> words = {program, "serve", "--hostname", "127.0.0.1", "--port", std::to_string(*port),
                                      "--cors", "*"};
    std::vector<std::string> entries = env.entries();
    std::vector<char*> argv, envp;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    for (auto& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    auto t0 = Steady::now();
    pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(1);
    }
    if (pid == 0) {
        ::setsid();
        if (::chdir(project.c_str()) != 0) ::_exit(127);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    double ms = wait_healthy_ms(t0, "http://127.0.0.1:" + std::to_string(*port), "bench-user", "bench-password");
    // The child leads its session and group: the group ends with it.
    ::kill(-pid, SIGTERM);
    auto until = Steady::now() + 10s;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Steady::now() > until) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    return ms;
}

// ---------------------------------------------------------------- orchestrator trace

double ms_since(Steady::time_point from) { return std::chrono::duration<double, std::milli>(Steady::now() - from).count(); }

std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::istringstream in(testing::read_proc_file((task.path() / "children").string()));
        for (pid_t child; in >> child;) out.push_back(child);
    }
    return out;
}

// Every process of the round before has ended: the engines the core is still
// ending, and whatever child of the bench is left (bounded).
void wait_round_ended() {
    engine::wait_for_stopped_engines(30s);
    auto until = Steady::now() + 30s;
    while (!children_of(::getpid()).empty() && Steady::now() < until) std::this_thread::sleep_for(20ms);
}

double load_1min() {
    double load[1] = {0};
    return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

std::vector<std::string> cmdline_words(pid_t pid) {
    std::string raw = testing::read_proc_file("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> words;
    std::string word;
    for (char c : raw) {
        if (c) word += c;
        else words.push_back(std::exchange(word, ""));
    }
    return words;
}

std::string option_of(const std::vector<std::string>& words, const std::string& name) {
    for (size_t i = 0; i + 1 < words.size(); ++i)
        if (words[i] == name) return words[i + 1];
    return "";
}

struct OrchestratorTrace {
    double daemon_spawned = -1;    // the daemon process exists
    double opencode_spawned = -1;  // the daemon has a child
    double opencode_answers = -1;  // OpenCode answers its health, probed directly
    double daemon_ready = -1;      // the daemon's health says ok
    double returned = -1;          // engine_start returned
};

// Watches one engine_start in the orchestrator runtime from beside it.
OrchestratorTrace trace_orchestrator_round(App& app, const fs::path& project, const fs::path& data_dir) {
    OrchestratorTrace t;
    std::atomic<bool> done{false};
    auto t0 = Steady::now();
    auto watcher = std::async(std::launch::async, [&] {
        pid_t daemon = -1;
        std::vector<std::string> words;
        while (!done && daemon < 0) {
            for (pid_t c : children_of(::getpid())) {
                auto w = cmdline_words(c);
                if (w.size() > 2 && w[1] == "daemon" && w[2] == "run") daemon = c, words = w;
            }
            if (daemon < 0) std::this_thread::sleep_for(1ms);
        }
        if (daemon < 0) return;
        t.daemon_spawned = ms_since(t0);
        while (!done && children_of(daemon).empty()) std::this_thread::sleep_for(1ms);
        t.opencode_spawned = ms_since(t0);
        auto daemon_ok = std::async(std::launch::async, [&] {
            httplib::Client client("http://127.0.0.1:" + option_of(words, "--daemon-port"));
            client.set_connection_timeout(0, 100 * 1000);
            while (!done) {
                auto res = client.Get("/health");
                if (res && res->status == 200 && json::parse(res->body, nullptr, false).value("ok", false)) {
                    t.daemon_ready = ms_since(t0);
                    return;
                }
                std::this_thread::sleep_for(1ms);
            }
        });
        std::optional<json> auth;
        while (!done && !auth) {
            auto text = testing::read_proc_file((data_dir / orchestrator::kAuthFileName).string());
            auth = orchestrator::parse_orchestrator_auth_file(text);
            if (!auth) std::this_thread::sleep_for(1ms);
        }
        // OpenCode accepts connections a while before it can answer, and a
        // request that arrives then is never answered: short read deadlines.
        while (!done && auth) {
            httplib::Client client("http://127.0.0.1:" + option_of(words, "--opencode-port"));
            client.set_connection_timeout(0, 100 * 1000);
            client.set_read_timeout(0, 50 * 1000);
            client.set_basic_auth((*auth)["opencodeUsername"].get<std::string>(),
                                  (*auth)["opencodePassword"].get<std::string>());
            auto res = client.Get("/global/health");
            if (res && res->status == 200) {
                t.opencode_answers = ms_since(t0);
                break;
            }
            std::this_thread::sleep_for(1ms);
        }
        daemon_ok.wait();
    });
    engine_call(app, "engine_start",
                {{"projectDir", project.string()}, {"preferSidecar", true}, {"runtime", "tarnwell-orchestrator"}});
    t.returned = ms_since(t0);
    done = true;
    watcher.wait();
    engine_call(app, "engine_stop", json::object());
    return t;
}

struct Recovery {
    double running_ms = -1;  // engine_info shows the replacement
    double healthy_ms = -1;  // the replacement answers its health
};

// Each round starts the engine by command, so the kill meets a fresh restart
// series (its first delay); later kills of the same series wait longer.
Recovery kill_round(App& app, const fs::path& project) {
    auto before = engine_call(app, "engine_start",
                              {{"projectDir", project.string()}, {"preferSidecar", true}, {"runtime", "direct"}});
    wait_healthy_ms(Steady::now(), before["baseUrl"], before["opencodeUsername"], before["opencodePassword"]);
    pid_t pid = before["pid"];
    auto t0 = Steady::now();
    ::kill(pid, SIGKILL);
    Recovery r;
    while (Steady::now() < t0 + 60s) {
        auto info = engine_call(app, "engine_info", json::object());
        if (info["running"] == true && info["pid"] != before["pid"]) {
            r.running_ms = std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
            r.healthy_ms = wait_healthy_ms(t0, info["baseUrl"], info["opencodeUsername"], info["opencodePassword"]);
            return r;
        }
        std::this_thread::sleep_for(20ms);
    }
    return r;
}

struct Stats {
    double median, min, max;
};

Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

void print(const char* label, const std::vector<double>& v) {
    auto s = stats(v);
    std::printf("  %-44s median %7.0f ms   min %7.0f   max %7.0f   (n=%zu)\n", label, s.median, s.min, s.max, v.size());
}

double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

void start_part(App& app, const fs::path& project, int rounds) {
    std::vector<double> engine, orchestrated, manual, direct_ratio, orchestrator_ratio;
    std::printf("Start until OpenCode answers health (%d rounds; the order turns each round):\n", rounds);
    for (int i = 0; i < rounds; ++i) {
        double d = -1, o = -1, h = -1;
        double load = load_1min();
        auto direct = [&] { d = start_engine_round(app, project); };
        auto orchestrator = [&] { o = start_engine_round(app, project, "tarnwell-orchestrator"); };
        auto hand = [&] { h = manual_round(project); };
        std::vector<std::function<void()>> sides = {direct, orchestrator, hand};
        if (i % 2 == 1) std::reverse(sides.begin(), sides.end());
        for (auto& side : sides) {
            wait_round_ended();
            side();
        }
        engine.push_back(d);
        orchestrated.push_back(o);
        manual.push_back(h);
        direct_ratio.push_back(d / h);
        orchestrator_ratio.push_back(o / h);
        std::printf("  round %d (%s first): direct %6.0f ms, orchestrator %6.0f ms, by hand %6.0f ms | %.2fx %.2fx | load %.1f\n",
                    i + 1, i % 2 ? "by hand" : "direct", d, o, h, d / h, o / h, load);
    }
    print("engine_start, direct runtime", engine);
    print("engine_start, orchestrator runtime", orchestrated);
    print("opencode serve by hand (the baseline)", manual);
    std::printf("  ratio of medians to by hand: direct %.2fx, orchestrator %.2fx; median of per-round ratios: %.2fx, %.2fx\n",
                stats(engine).median / stats(manual).median, stats(orchestrated).median / stats(manual).median,
                median_of(direct_ratio), median_of(orchestrator_ratio));
}

void trace_part(App& app, const fs::path& project, const fs::path& data_dir, int rounds) {
    std::vector<double> spawned, opencode_spawned, answers, ready, returned;
    for (int i = 0; i < rounds; ++i) {
        wait_round_ended();
        auto t = trace_orchestrator_round(app, project, data_dir);
        spawned.push_back(t.daemon_spawned);
        opencode_spawned.push_back(t.opencode_spawned);
        answers.push_back(t.opencode_answers);
        ready.push_back(t.daemon_ready);
        returned.push_back(t.returned);
    }
    std::printf("Orchestrator start step by step, from the engine_start call (%d rounds, watched):\n", rounds);
    print("the daemon process exists", spawned);
    print("the daemon has spawned OpenCode", opencode_spawned);
    print("OpenCode answers its health (probed directly)", answers);
    print("the daemon reports OpenCode healthy", ready);
    print("engine_start returns", returned);
}

void recovery_part(App& app, const fs::path& project, int rounds) {
    std::vector<double> running, healthy;
    for (int i = 0; i < rounds; ++i) {
        wait_round_ended();
        auto r = kill_round(app, project);
        running.push_back(r.running_ms);
        healthy.push_back(r.healthy_ms);
    }
    std::printf("Recovery after kill -9 (first backoff delay 1000 ms, start-up watch 2000 ms):\n");
    print("kill -9 until engine_info shows the new engine", running);
    print("kill -9 until the replacement answers health", healthy);
}

// The bench and the engines its core starts share one session, apart from the
// shell's (and from a load started there).
int in_own_session() {
    if (::getsid(0) == ::getpid()) return -1;
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        ::setsid();
        // A Ctrl-C reaches only the shell's session: the bench ends with it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        return -1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (int parent = in_own_session(); parent >= 0) return parent;
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<std::string> parts(argv + std::min(argc, 2), argv + argc);
    auto wanted = [&](const char* part) { return parts.empty() || std::find(parts.begin(), parts.end(), part) != parts.end(); };
    const auto& root = testing::sandbox_root();
    ::setenv("OPENCODE_DISABLE_MODELS_FETCH", "1", 1);
    ::setenv("OPENCODE_DISABLE_AUTOUPDATE", "1", 1);
    ::setenv("TARNWELL_DATA_DIR", (root / "orchestrator").c_str(), 1);
    if (!is_executable_file(fs::path(CORVINA_BUILD_DIR) / "sidecars" / "opencode")) {
        std::fprintf(stderr, "sidecars/opencode is missing: run scripts/setup.sh first\n");
        return 1;
    }
    fs::path project = testing::fresh_dir("bench") / "project";
    fs::create_directories(project);
    BenchApp app;

    // One unmeasured start each way warms the file cache and OpenCode's own
    // first-run files in the sandbox.
    start_engine_round(app, project);
    wait_round_ended();
    start_engine_round(app, project, "tarnwell-orchestrator");
    wait_round_ended();
    manual_round(project);

    if (wanted("start")) start_part(app, project, rounds);
    if (wanted("trace")) trace_part(app, project, root / "orchestrator", rounds);
    if (wanted("recovery")) recovery_part(app, project, rounds);

    on_run_event(app, RunEvent::exit);
    engine::wait_for_idle_engine_tasks(10s);
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
