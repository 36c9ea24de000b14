// The companions against the stand-in programs from sidecars/: the
// orchestrator runtime (real OpenCode and the scriptable fake), its failures
// under the fault switches, the Tarnwell server's remembered port and tokens,
// the router's retries on busy ports, and nothing left running at exit.
#include "engine/ending.h"
#include "engine/manager.h"
#include "support/proc_file.h"
#include "lib/dispatch.h"
#include "lib/lifecycle.h"
#include "orchestrator/manager.h"
#include "relaywick/manager.h"
#include "support.h"
#include "support/test_env.h"
#include "tarnwell_server/manager.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <regex>

namespace corvina::itest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string cmdline_of(pid_t pid) {
    std::string s = testing::read_proc_file("/proc/" + std::to_string(pid) + "/cmdline");
    for (auto& c : s) {
        if (c == '\0') c = ' ';
    }
    return s;
}

// Live processes whose command line holds every one of the words.
std::vector<pid_t> processes_with(std::initializer_list<std::string> words) {
    std::vector<pid_t> found;
    for (auto& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        pid_t pid = std::stoi(name);
        if (pid == ::getpid() || !process_alive(pid)) continue;
        std::string cmd = cmdline_of(pid);
        bool all = !cmd.empty();
        for (auto& w : words) all = all && cmd.find(w) != std::string::npos;
        if (all) found.push_back(pid);
    }
    return found;
}

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

class Companions : public ::testing::Test {
protected:
    fs::path dir = testing::fresh_dir("companions");
    // A listed workspace's folder exists before its engine starts.
    fs::path project = [](fs::path p) {
        fs::create_directories(p);
        return p;
    }(dir / "project");
    fs::path data_dir = dir / "orchestrator";
    TestApp app;

    void SetUp() override { ::setenv("TARNWELL_DATA_DIR", data_dir.c_str(), 1); }
    void TearDown() override {
        stop_everything(app);
        EXPECT_TRUE(wait_until([&] { return processes_with({dir.string()}).empty(); }, 5s))
            << "left running: " << processes_with({dir.string()}).size();
        for (const char* v : {"TARNWELL_DATA_DIR", "TARNWELL_ORCHESTRATOR_START_TIMEOUT_MS", "CORVINA_STANDIN_FAIL_TARNWELL_ORCHESTRATOR",
                              "CORVINA_STANDIN_FAIL_RELAYWICK", "CORVINA_STANDIN_FAIL_TARNWELL_SERVER"})
            ::unsetenv(v);
    }
    json fake_args(json extra = json::object()) {
        json args = {{"projectDir", project.string()}, {"opencodeBinPath", fake_opencode().string()}};
        args.update(extra);
        return args;
    }
};

TEST_F(Companions, OrchestratorRuntimeWithRealOpencodeStartsEverythingAndExitLeavesNothing) {
    ASSERT_TRUE(is_executable_file(sidecar_opencode())) << "build the OpenCode sidecar first";
    auto started = call_ok(app, "engine_start", {{"projectDir", project.string()}, {"preferSidecar", true}});
    ASSERT_EQ(started["running"], true) << started.dump();
    EXPECT_EQ(started["runtime"], "tarnwell-orchestrator");
    std::string base = started["baseUrl"], user = started["opencodeUsername"], pass = started["opencodePassword"];
    ASSERT_TRUE(wait_for_health(base, user, pass, 30s));
    EXPECT_EQ(health_status(base, std::nullopt, std::nullopt), 401);

    // The daemon: the application's own origin, credentials only in its environment.
    auto daemons = processes_with({"tarnwell-orchestrator", "daemon", data_dir.string()});
    ASSERT_EQ(daemons.size(), 1u);
    std::string cmd = cmdline_of(daemons[0]);
    EXPECT_NE(cmd.find("--cors corvina-app://localhost"), std::string::npos) << cmd;
    EXPECT_EQ(cmd.find(pass), std::string::npos);
    fs::path auth = data_dir / "tarnwell-orchestrator-auth.json";
    ASSERT_TRUE(fs::exists(auth));
    EXPECT_EQ(mode_of(auth), 0600u);
    EXPECT_EQ(mode_of(data_dir), 0700u);
    EXPECT_EQ(json::parse(testing::read_file(auth))["opencodePassword"], pass);

    auto info = call_ok(app, "engine_info", json::object());
    EXPECT_EQ(info["running"], true);
    EXPECT_EQ(info["baseUrl"], base);
    EXPECT_EQ(info["pid"], started["pid"]);
    EXPECT_EQ(fs::path(info["projectDir"].get<std::string>()), project);
    EXPECT_EQ(info["opencodePassword"], pass);
    std::string notes = info["lastStderr"].is_string() ? info["lastStderr"].get<std::string>() : "";
    auto status = call_ok(app, "orchestrator_status", json::object());
    EXPECT_EQ(status["running"], true);
    EXPECT_EQ(status["dataDir"], data_dir.string());
    EXPECT_EQ(status["lastError"], nullptr);
    auto server = call_ok(app, "tarnwell_server_info", json::object());
    EXPECT_EQ(server["running"], true) << notes;
    EXPECT_TRUE(server["ownerToken"].is_string());
    auto router = call_ok(app, "relaywick_info", json::object());
    EXPECT_EQ(router["running"], true);

    pid_t opencode = started["pid"];
    on_run_event(app, RunEvent::exit);
    EXPECT_TRUE(wait_until([&] { return !process_alive(daemons[0]) && !process_alive(opencode); }, 5s));
    EXPECT_FALSE(fs::exists(auth));
    EXPECT_EQ(call_ok(app, "tarnwell_server_info", json::object())["running"], false);
}

// A start's deadline long enough for the stand-in daemon to answer on a busy
// machine: a fault whose error names the daemon's answer needs that answer
// before the deadline, and the start waits it out (three such starts add
// about 19 s to this file's run).
constexpr const char* kAnsweredDeadline = "8000";

TEST_F(Companions, OrchestratorFailuresFailTheStartAndLeaveNoDaemon) {
    struct Case {
        const char* fault;
        const char* deadline_ms;  // as the setting is written
        std::string want;         // the start's error, as a pattern
    } cases[] = {
        {"unhealthy", kAnsweredDeadline, "Failed to start orchestrator \\(waited 8000ms\\): Orchestrator reported unhealthy"},
        {"health-500", kAnsweredDeadline, "Failed to start orchestrator \\(waited 8000ms\\): HTTP status 500 from .*/health"},
        // seen as it happens, not at the deadline, after the starts a taken port is given
        {"exit-early:3", kAnsweredDeadline, "Failed to start orchestrator: the daemon ended before it answered(: .+)?"},
        {"hang", " +1500 ", "Failed to start orchestrator \\(waited 1500ms\\): .+"},
        {"no-opencode", kAnsweredDeadline, "Orchestrator did not report OpenCode status"},
    };
    use_fake_script(dir, json::array({json::object()}));
    for (auto& c : cases) {
        ::setenv("TARNWELL_ORCHESTRATOR_START_TIMEOUT_MS", c.deadline_ms, 1);
        ::setenv("CORVINA_STANDIN_FAIL_TARNWELL_ORCHESTRATOR", c.fault, 1);
        std::string error = call_err(app, "engine_start", fake_args());
        EXPECT_TRUE(std::regex_match(error, std::regex(c.want))) << c.fault << ": " << error;
        EXPECT_TRUE(processes_with({"tarnwell-orchestrator", data_dir.string()}).empty()) << c.fault;
        EXPECT_FALSE(fs::exists(data_dir / "tarnwell-orchestrator-auth.json")) << c.fault;
        auto status = call_ok(app, "orchestrator_status", json::object());
        EXPECT_EQ(status["running"], false) << c.fault;
        EXPECT_EQ(call_ok(app, "engine_info", json::object())["running"], false) << c.fault;
        EXPECT_EQ(call_ok(app, "tarnwell_server_info", json::object())["running"], false) << c.fault;
        EXPECT_EQ(call_ok(app, "relaywick_info", json::object())["running"], false) << c.fault;
    }
    ::unsetenv("CORVINA_STANDIN_FAIL_TARNWELL_ORCHESTRATOR");
    // The healthy start has the usual deadline: it waits for OpenCode too,
    // which a busy machine may not bring up within the faults' short one.
    ::unsetenv("TARNWELL_ORCHESTRATOR_START_TIMEOUT_MS");
    auto started = call_ok(app, "engine_start", fake_args());
    EXPECT_EQ(started["running"], true);
    auto activated = call_ok(app, "orchestrator_workspace_activate", {{"workspacePath", project.string()}});
    EXPECT_EQ(activated.size(), 8u);
    EXPECT_EQ(call_ok(app, "orchestrator_instance_dispose", {{"workspacePath", project.string()}}).is_boolean(), true);
    auto stopped = call_ok(app, "engine_stop", json::object());
    EXPECT_EQ(stopped["running"], false);
    // The stopped daemon ends beside the core, once its OpenCode settled.
    ASSERT_TRUE(engine::wait_for_stopped_engines(engine::kStoppedEnginesWait));
    EXPECT_TRUE(processes_with({"tarnwell-orchestrator", data_dir.string()}).empty());
    EXPECT_EQ(call_err(app, "orchestrator_workspace_activate", {{"workspacePath", project.string()}}),
              "orchestrator daemon is not running");
}

// The companions start while the daemon waits for OpenCode, on the address
// the start then reports, and a start that fails stops them again. The
// page is given OpenCode's address only once OpenCode answers: a request
// that reaches it while it starts may never be answered.
TEST_F(Companions, OrchestratorStartRunsTheCompanionsWhileOpencodeStarts) {
    fs::path gate = dir / "opencode-may-listen";
    use_fake_script(dir, json::array({{{"healthWaitFor", gate.string()}}}));
    auto start = std::async(std::launch::async, [&] { return dispatch_and_wait(app, "engine_start", fake_args()); });
    ASSERT_TRUE(wait_until([&] { return call_ok(app, "relaywick_info", json::object())["running"] == true; }, 30s));
    EXPECT_EQ(call_ok(app, "tarnwell_server_info", json::object())["running"], true);
    ASSERT_TRUE(wait_until([&] { return call_ok(app, "orchestrator_status", json::object())["opencode"].is_object(); }, 30s))
        << "the daemon never named its OpenCode";
    auto starting = call_ok(app, "engine_info", json::object());
    EXPECT_EQ(starting["running"], false);
    EXPECT_EQ(starting["baseUrl"], nullptr);
    EXPECT_EQ(starting["port"], nullptr);
    EXPECT_EQ(start.wait_for(0s), std::future_status::timeout) << "the start ended before OpenCode listened";
    testing::write_file(gate, "");
    ASSERT_EQ(start.wait_for(60s), std::future_status::ready);
    Reply r = start.get();
    ASSERT_TRUE(r.ok) << r.body;
    json started = json::parse(r.body);
    auto info = call_ok(app, "engine_info", json::object());
    EXPECT_EQ(info["running"], true);
    EXPECT_EQ(info["baseUrl"], started["baseUrl"]);
    EXPECT_EQ(info["port"], started["port"]);
    EXPECT_EQ(call_ok(app, "relaywick_info", json::object())["opencodeUrl"], started["baseUrl"]);
    EXPECT_EQ(call_ok(app, "tarnwell_server_info", json::object())["running"], true);

    ::setenv("TARNWELL_ORCHESTRATOR_START_TIMEOUT_MS", kAnsweredDeadline, 1);
    ::setenv("CORVINA_STANDIN_FAIL_TARNWELL_ORCHESTRATOR", "unhealthy", 1);
    std::string unhealthy = call_err(app, "engine_start", fake_args());
    EXPECT_NE(unhealthy.find("Orchestrator reported unhealthy"), std::string::npos) << unhealthy;
    EXPECT_EQ(call_ok(app, "tarnwell_server_info", json::object())["running"], false);
    EXPECT_EQ(call_ok(app, "relaywick_info", json::object())["running"], false);
    EXPECT_TRUE(processes_with({"relaywick", project.string()}).empty());
}

// A switch in the orchestrator runtime leaves the daemon it stopped idle
// until the new daemon has answered: only then is it asked to shut down, and
// it lets its OpenCode store what it accepted before ending it.
TEST_F(Companions, TheStoppedDaemonIsAskedToShutDownOnceTheNewOneAnswers) {
    fs::path gate = dir / "second-may-listen";
    use_fake_script(dir, json::array({json::object(), {{"healthWaitFor", gate.string()}}}));
    auto first = call_ok(app, "engine_start", fake_args());
    auto first_daemons = processes_with({"tarnwell-orchestrator", "daemon", data_dir.string()});
    ASSERT_EQ(first_daemons.size(), 1u);
    auto first_run = fake_run(dir, 0);
    ASSERT_TRUE(first_run.has_value());
    pid_t first_opencode = (*first_run)["pid"].get<pid_t>();
    fs::path asked = dir / "runs" / "run-0.requests.jsonl";

    auto start = std::async(std::launch::async, [&] { return dispatch_and_wait(app, "engine_start", fake_args()); });
    ASSERT_TRUE(wait_until([&] { return fake_run(dir, 1).has_value(); }, 30s));
    // The new OpenCode is up and has not said it listens: the stopped daemon and its OpenCode are untouched.
    EXPECT_TRUE(process_alive(first_daemons[0]));
    EXPECT_TRUE(process_alive(first_opencode));
    EXPECT_FALSE(fs::exists(asked) && !testing::read_file(asked).empty()) << testing::read_file(asked);
    testing::write_file(gate, "");
    ASSERT_EQ(start.wait_for(60s), std::future_status::ready);
    Reply r = start.get();
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_NE(json::parse(r.body)["baseUrl"], first["baseUrl"]);
    EXPECT_TRUE(wait_until([&] { return !process_alive(first_daemons[0]) && !process_alive(first_opencode); }, 30s));
    ASSERT_TRUE(engine::wait_for_stopped_engines(engine::kStoppedEnginesWait));
    EXPECT_NE(testing::read_file(asked).find("/global/dispose"), std::string::npos) << testing::read_file(asked);
    // The new daemon serves on.
    auto status = call_ok(app, "orchestrator_status", json::object());
    EXPECT_EQ(status["running"], true) << status.dump();
    EXPECT_EQ(call_ok(app, "engine_info", json::object())["running"], true);
}

// The exit during a start: the start's waits end at once, and nothing it
// would have started after the exit's stops is started.
TEST_F(Companions, AnExitDuringAnOrchestratorStartEndsItsWaitAndLeavesNoDaemon) {
    ::setenv("TARNWELL_ORCHESTRATOR_START_TIMEOUT_MS", "120000", 1);
    ::setenv("CORVINA_STANDIN_FAIL_TARNWELL_ORCHESTRATOR", "hang", 1);
    use_fake_script(dir, json::array({json::object()}));
    auto start = std::async(std::launch::async, [&] { return dispatch_and_wait(app, "engine_start", fake_args()); });
    ASSERT_TRUE(wait_until([&] { return !processes_with({"tarnwell-orchestrator", data_dir.string()}).empty(); }, 30s));
    on_run_event(app, RunEvent::exit_requested);
    // Far sooner than the start's own deadline of two minutes.
    ASSERT_EQ(start.wait_for(60s), std::future_status::ready);
    Reply r = start.get();
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.body.find("Corvina is exiting"), std::string::npos) << r.body;
    EXPECT_TRUE(wait_until([&] { return processes_with({"tarnwell-orchestrator", data_dir.string()}).empty(); }, 10s));
    EXPECT_FALSE(fs::exists(data_dir / "tarnwell-orchestrator-auth.json"));
}

// The server and the router start side by side: an exit while both wait for
// their health ends both waits, and neither outlives the exit.
TEST_F(Companions, AnExitDuringADirectStartEndsTheCompanionsWaitsAndLeavesNone) {
    ::setenv("CORVINA_STANDIN_FAIL_TARNWELL_SERVER", "hang", 1);
    ::setenv("CORVINA_STANDIN_FAIL_RELAYWICK", "hang", 1);
    use_fake_script(dir, json::array({json::object()}));
    auto start = std::async(std::launch::async,
                            [&] { return dispatch_and_wait(app, "engine_start", fake_args({{"runtime", "direct"}})); });
    // The start holds the engine lock while it waits for the companions' health.
    ASSERT_TRUE(wait_until([&] { return fake_run(dir, 0).has_value() &&
                                        !processes_with({"tarnwell-server", project.string()}).empty() &&
                                        !processes_with({"relaywick", project.string()}).empty(); },
                           30s));
    on_run_event(app, RunEvent::exit_requested);
    ASSERT_EQ(start.wait_for(60s), std::future_status::ready);
    Reply r = start.get();
    // The hung router counts as started once its own watch is over, which
    // on a busy machine may come before the exit: either way the start
    // answers and nothing it started outlives the exit.
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_EQ(fake_run_count(dir), 1);
    EXPECT_EQ(call_ok(app, "engine_info", json::object())["running"], false);
    EXPECT_TRUE(processes_with({"relaywick", project.string()}).empty());
    EXPECT_TRUE(processes_with({"tarnwell-server", project.string()}).empty());
}

TEST_F(Companions, ServerKeepsItsPortAndTokensAcrossRestartsAndLeavesOneProcess) {
    {
        auto e = app.states().get<engine::EngineManager>()->lock();
        e->workspace_paths = {project.string()};
    }
    fs::create_directories(project);
    auto first = call_ok(app, "tarnwell_server_restart", json::object());
    ASSERT_EQ(first["running"], true) << first.dump();
    ASSERT_TRUE(first["ownerToken"].is_string());
    auto second = call_ok(app, "tarnwell_server_restart", json::object());
    EXPECT_EQ(second["port"], first["port"]);
    EXPECT_EQ(second["clientToken"], first["clientToken"]);
    EXPECT_EQ(second["hostToken"], first["hostToken"]);
    // The stand-in issues a new token per request: the same one means no second request.
    EXPECT_EQ(second["ownerToken"], first["ownerToken"]);
    EXPECT_EQ(second["remoteAccessEnabled"], false);
    EXPECT_EQ(second["connectUrl"], nullptr);

    fs::path data = *app.app_data_dir();
    for (const char* f : {"tarnwell-server-state.json", "tarnwell-server-tokens.json"}) EXPECT_EQ(mode_of(data / f), 0600u) << f;
    auto state = json::parse(testing::read_file(data / "tarnwell-server-state.json"));
    EXPECT_EQ(state, json::parse(R"({"version":3,"workspace_ports":{")" + project.string() + R"(":)" +
                                 first["port"].dump() + R"(},"preferred_port":null})"));

    json last;
    for (int i = 0; i < 50; ++i) last = call_ok(app, "tarnwell_server_restart", json::object());
    EXPECT_EQ(last["port"], first["port"]);
    EXPECT_EQ(processes_with({"tarnwell-server", project.string()}).size(), 1u);
    EXPECT_EQ(call_ok(app, "tarnwell_server_info", json::object())["pid"], last["pid"]);
}

TEST_F(Companions, ACorruptServerStateFileIsReportedAndTheEngineStillStarts) {
    use_fake_script(dir, json::array({json::object()}));
    testing::write_file(*app.app_data_dir() / "tarnwell-server-state.json", "{\"workspace_ports\": {}}");
    auto started = call_ok(app, "engine_start", fake_args({{"runtime", "direct"}}));
    EXPECT_EQ(started["running"], true);
    std::string notes = started["lastStderr"];
    EXPECT_NE(notes.find("\nCorvina server: Failed to parse " + (*app.app_data_dir() / "tarnwell-server-state.json").string() +
                         ": missing field `version`"),
              std::string::npos)
        << notes;
    EXPECT_EQ(notes.find("\nRelaywick: "), std::string::npos) << notes;
    EXPECT_EQ(testing::read_file(*app.app_data_dir() / "tarnwell-server-state.json"), "{\"workspace_ports\": {}}");
}

// A router program that reports a busy port for its first runs, then runs the stand-in.
class RouterApp : public TestApp {
public:
    fs::path folder;
    std::optional<fs::path> resource_dir() override { return folder; }
};

TEST_F(Companions, RouterRetriesOnlyBusyPorts) {
    RouterApp rapp;
    rapp.folder = dir / "fake-router";
    fs::create_directories(rapp.folder);
    fs::path script = rapp.folder / "relaywick";
    testing::write_file(script,
                        "#!/bin/sh\n"
                        "n=$(cat \"$ROUTER_DIR/count\" 2>/dev/null || echo 0); n=$((n+1)); echo $n > \"$ROUTER_DIR/count\"\n"
                        "mode=$(cat \"$ROUTER_DIR/mode\")\n"
                        "case \"$mode\" in busy:*) if [ $n -le ${mode#busy:} ]; then\n"
                        "  echo \"Error: listen EADDRINUSE: address already in use 127.0.0.1:$RELAYWICK_HEALTH_PORT\" >&2; exit 1; fi;;\n"
                        "other) echo 'bad setting' >&2; exit 2;; esac\n"
                        "exec \"$REAL_ROUTER\" \"$@\"\n");
    fs::permissions(script, fs::perms::owner_all);
    ::setenv("ROUTER_DIR", rapp.folder.c_str(), 1);
    ::setenv("REAL_ROUTER", (build_dir() / "sidecars" / "relaywick").c_str(), 1);
    fs::create_directories(project);
    struct Case {
        std::string mode;
        int runs;
        std::string error;  // empty: started
    } cases[] = {
        {"busy:4", 5, ""},
        {"busy:9", 5, "Failed to start Relaywick after 5 attempts: Relaywick exited during startup (code 1).\n\nstderr:\nError: listen EADDRINUSE: address already in use 127.0.0.1:"},
        {"other", 1, "Failed to start Relaywick after 1 attempts: Relaywick exited during startup (code 2).\n\nstderr:\nbad setting"},
    };
    for (auto& c : cases) {
        fs::remove(rapp.folder / "count");
        testing::write_file(rapp.folder / "mode", c.mode);
        auto r = dispatch_and_wait(rapp, "relaywick_start", {{"workspacePath", project.string()}, {"healthPort", 0}});
        EXPECT_EQ(std::stoi(testing::read_file(rapp.folder / "count")), c.runs) << c.mode;
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok) << r.body;
            EXPECT_EQ(json::parse(r.body)["running"], true);
        } else {
            ASSERT_FALSE(r.ok) << c.mode;
            auto body = json::parse(r.body, nullptr, false);
            std::string text = body.is_string() ? body.get<std::string>() : r.body;
            EXPECT_EQ(text.substr(0, c.error.size()), c.error) << text;
        }
    }
    auto stopped = call_ok(rapp, "relaywick_stop", json::object());
    for (const char* key : {"version", "workspacePath", "opencodeUrl", "healthPort", "lastStdout", "lastStderr", "pid"})
        EXPECT_EQ(stopped[key], nullptr) << key;
    stop_everything(rapp);
}

TEST_F(Companions, RouterWithAGivenBusyPortFailsOnceAndAHungRouterCountsAsStarted) {
    fs::create_directories(project);
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::listen(fd, 1);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    int busy = ntohs(addr.sin_port);
    std::string error = call_err(app, "relaywick_start", {{"workspacePath", project.string()}, {"healthPort", busy}});
    EXPECT_EQ(error.rfind("Relaywick exited during startup (code 1).", 0), 0u) << error;
    ::close(fd);

    ::setenv("CORVINA_STANDIN_FAIL_RELAYWICK", "hang", 1);
    auto started = call_ok(app, "relaywick_start", {{"workspacePath", project.string()}});
    EXPECT_EQ(started["running"], true);
    EXPECT_TRUE(started["pid"].is_number());
    EXPECT_EQ(call_ok(app, "relaywick_info", json::object())["running"], true);
}

TEST_F(Companions, CrashedCompanionsAreRestartedAndACrashedDaemonRestartsTheEngine) {
    use_fake_script(dir, json::array({json::object()}));
    ::setenv("CORVINA_STANDIN_FAIL_TARNWELL_SERVER", "crash-after:5000", 1);
    ::setenv("CORVINA_STANDIN_FAIL_RELAYWICK", "crash-after:5000", 1);
    // The daemon ends well after the others: its end restarts the engine, and
    // with it the server, which would otherwise be replaced before its own
    // crash when the server came up late.
    ::setenv("CORVINA_STANDIN_FAIL_TARNWELL_ORCHESTRATOR", "crash-after:15000", 1);
    auto started = call_ok(app, "engine_start", fake_args());
    ::unsetenv("CORVINA_STANDIN_FAIL_TARNWELL_SERVER");
    ::unsetenv("CORVINA_STANDIN_FAIL_RELAYWICK");
    ::unsetenv("CORVINA_STANDIN_FAIL_TARNWELL_ORCHESTRATOR");
    ASSERT_EQ(started["running"], true);
    auto server = call_ok(app, "tarnwell_server_info", json::object());
    auto router = call_ok(app, "relaywick_info", json::object());
    auto daemons = processes_with({"tarnwell-orchestrator", data_dir.string()});
    ASSERT_EQ(daemons.size(), 1u);

    // The ends are seen and reported (the exit text stands until the restart;
    // the process can be seen gone a moment before its end is recorded) ...
    json ended;
    ASSERT_TRUE(wait_until([&] {
        ended = call_ok(app, "tarnwell_server_info", json::object());
        return ended["running"] == false && ended["lastStderr"] == "Corvina server exited (code 1).";
    }, 30s)) << ended.dump();
    // ... and each is replaced after the first delay; the daemon's end starts a new engine.
    auto replaced = [&](const char* command, const json& before) {
        auto now = call_ok(app, command, json::object());
        return now["running"] == true && now["pid"] != before["pid"];
    };
    EXPECT_TRUE(wait_until([&] { return replaced("tarnwell_server_info", server); }, 60s, 100ms));
    EXPECT_TRUE(wait_until([&] { return replaced("relaywick_info", router); }, 60s, 100ms));
    EXPECT_TRUE(wait_until([&] {
        auto now = processes_with({"tarnwell-orchestrator", data_dir.string()});
        return now.size() == 1 && now[0] != daemons[0] && call_ok(app, "engine_info", json::object())["running"] == true;
    }, 60s, 100ms));
    EXPECT_NE(call_ok(app, "engine_info", json::object())["opencodePassword"], started["opencodePassword"]);
}

}  // namespace
}  // namespace corvina::itest
