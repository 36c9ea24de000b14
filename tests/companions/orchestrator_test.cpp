// The tarnwell-orchestrator stand-in: the daemon's start, state file, health,
// workspace API and ends; the detached workspace host.
#include "harness.h"
#include "util/opencode_settle.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace companion_test {
namespace {

const char* const user = "orchestrator-test-user";
const char* const password = "orchestrator-test-password";

std::vector<std::string> keys_of(const json& obj) {
    std::vector<std::string> keys;
    for (auto it = obj.begin(); it != obj.end(); ++it) keys.push_back(it.key());
    return keys;
}

json get_json(int port, const std::string& path) {
    auto res = client(port)->Get(path);
    if (!res) return nullptr;
    return parse(res->body);
}

httplib::Result post(int port, const std::string& path, const std::string& body = "") {
    return client(port)->Post(path, body, "application/json");
}

// Polls the daemon's /health until it reports ok (OpenCode up) or 180 s pass: OpenCode's first
// start on a busy machine can take a minute; the deadline only bounds a failure.
json wait_ok(int port, Program& program) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (std::chrono::steady_clock::now() < end && program.running()) {
        auto res = client(port)->Get("/health");
        if (res && res->status == 200) {
            json body = parse(res->body);
            if (body["ok"] == true) return body;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "daemon never became healthy\n" << program.err();
    return nullptr;
}

// One daemon run in its own sandbox.
struct Daemon {
    Sandbox box;
    fs::path data, workdir;
    int port = 0;
    std::unique_ptr<Program> program;

    explicit Daemon(const std::string& name, const std::string& opencode = opencode_program(),
                    std::vector<std::string> extra = {}, std::vector<std::pair<std::string, std::string>> env_extra = {})
        : box(name), data(box.dir("orch-data")), workdir(box.dir("project")), port(free_port()) {
        auto env = box.env();
        companion::env_set(env, "TARNWELL_OPENCODE_USERNAME", user);
        companion::env_set(env, "TARNWELL_OPENCODE_PASSWORD", password);
        for (const auto& [k, v] : env_extra) companion::env_set(env, k, v);
        std::vector<std::string> args = {"daemon", "run", "--data-dir", data.string(), "--daemon-host", "127.0.0.1",
                                         "--daemon-port", std::to_string(port), "--opencode-bin", opencode,
                                         "--opencode-host", "127.0.0.1", "--opencode-workdir", workdir.string(),
                                         "--allow-external", "--cors", "*"};
        args.insert(args.end(), extra.begin(), extra.end());
        program = std::make_unique<Program>(box, sidecar("tarnwell-orchestrator"), args, env);
    }

    json wait_ok() { return companion_test::wait_ok(port, *program); }

    json state() const { return parse(read_text(data / "tarnwell-orchestrator-state.json")); }
};

TEST(OrchestratorDaemon, StartsOpencodeWithItsCredentialsAndWritesTheStateFile) {
    int opencode_port = free_port();
    Daemon d("orch-start", opencode_program(), {"--opencode-port", std::to_string(opencode_port)});
    json health = d.wait_ok();
    ASSERT_TRUE(health.is_object());
    EXPECT_EQ(health["daemon"]["port"], d.port);
    EXPECT_EQ(health["daemon"]["baseUrl"], "http://127.0.0.1:" + std::to_string(d.port));
    EXPECT_EQ(health["daemon"]["pid"], d.program->pid());
    EXPECT_EQ(health["opencode"]["port"], opencode_port);
    EXPECT_EQ(health["workspaceCount"], 1);

    json state = d.state();
    EXPECT_EQ(keys_of(state), (std::vector<std::string>{"version", "daemon", "opencode", "cliVersion", "sidecar",
                                                        "binaries", "activeId", "workspaces"}));
    const std::vector<std::string> process_keys = {"pid", "port", "baseUrl", "startedAt"};
    EXPECT_EQ(keys_of(state["daemon"]), process_keys);
    EXPECT_EQ(keys_of(state["opencode"]), process_keys);
    EXPECT_EQ(state["opencode"]["baseUrl"], "http://127.0.0.1:" + std::to_string(opencode_port));
    ASSERT_EQ(state["workspaces"].size(), 1u);
    json ws = state["workspaces"][0];
    EXPECT_EQ(keys_of(ws), (std::vector<std::string>{"id", "name", "path", "workspaceType", "baseUrl", "directory",
                                                     "createdAt", "lastUsedAt"}));
    EXPECT_EQ(ws["path"], d.workdir.string());
    EXPECT_EQ(state["activeId"], ws["id"]);
    EXPECT_EQ(health["activeId"], ws["id"]);
    for (const auto& entry : fs::directory_iterator(d.data))
        EXPECT_EQ(entry.path().filename(), "tarnwell-orchestrator-state.json") << "no temporary files are left behind";

    // OpenCode runs with the credentials handed to the daemon, under OpenCode's own names.
    auto opencode = client(opencode_port);
    auto anonymous = opencode->Get("/global/health");
    ASSERT_TRUE(anonymous);
    EXPECT_EQ(anonymous->status, 401);
    auto authorized =
        opencode->Get("/global/health", {{"Authorization", companion::basic_auth_value(user, password)}});
    ASSERT_TRUE(authorized);
    EXPECT_EQ(authorized->status, 200);
}

TEST(OrchestratorDaemon, RegistersActivatesResolvesAndDisposesWorkspaces) {
    Daemon d("orch-ws");
    ASSERT_TRUE(d.wait_ok().is_object());
    fs::path second = d.box.dir("second");

    const std::pair<std::string, std::string> bad_bodies[] = {
        {"not json", "not JSON"}, {"{}", "no path"}, {R"({"path": 7})", "path is a number"},
        {R"({"path": "relative/dir"})", "relative path"}, {R"({"path": "  "})", "blank path"},
        {R"({"path": "/tmp", "name": 5})", "name is a number"}};
    for (const auto& [body, why] : bad_bodies) {
        auto res = post(d.port, "/workspaces", body);
        ASSERT_TRUE(res) << why;
        EXPECT_EQ(res->status, 400) << why;
        EXPECT_EQ(parse(res->body)["code"], "invalid_request") << why;
    }

    auto first = post(d.port, "/workspaces", json{{"path", second.string() + "/"}, {"name", "Second"}}.dump());
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200) << first->body;
    json registered = parse(first->body)["workspace"];
    EXPECT_EQ(registered["path"], second.string()) << "trailing separators are dropped";
    EXPECT_EQ(registered["name"], "Second");
    std::string id = registered["id"];

    auto again = post(d.port, "/workspaces", json{{"path", second.string()}, {"name", nullptr}}.dump());
    ASSERT_TRUE(again);
    EXPECT_EQ(parse(again->body)["workspace"]["id"], id) << "the same folder keeps its id";
    EXPECT_EQ(parse(again->body)["workspace"]["name"], "Second") << "a null name keeps the earlier one";

    auto activated = post(d.port, "/workspaces/" + id + "/activate");
    ASSERT_TRUE(activated);
    EXPECT_EQ(activated->status, 200);
    json list = get_json(d.port, "/workspaces");
    EXPECT_EQ(list["activeId"], id);
    EXPECT_EQ(list["workspaces"].size(), 2u);
    EXPECT_EQ(d.state()["activeId"], id) << "the state file follows every change";
    EXPECT_GT(d.state()["workspaces"][1]["lastUsedAt"].get<uint64_t>(), 0u);

    json path = get_json(d.port, "/workspaces/" + id + "/path");
    EXPECT_EQ(path["path"], second.string());

    // The disposal first waits (up to 30 s) for OpenCode to have loaded the
    // folder, then gives the disposal itself up to 10 s: on a busy machine
    // its answer takes that long, beyond the harness's usual 20 s.
    auto patient = client(d.port);
    patient->set_read_timeout(std::chrono::seconds(60));
    auto disposed = patient->Post("/instances/" + id + "/dispose", "", "application/json");
    ASSERT_TRUE(disposed);
    EXPECT_EQ(disposed->status, 200);
    EXPECT_EQ(parse(disposed->body)["disposed"], true);

    for (const std::string route : {"/workspaces/ws_unknown/activate", "/instances/ws_unknown/dispose"}) {
        auto res = post(d.port, route);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 404) << route;
        EXPECT_EQ(parse(res->body)["code"], "workspace_not_found");
    }
    auto missing = client(d.port)->Get("/workspaces/ws_unknown/path");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

// OpenCode listens a while before it can answer and never answers what came
// in that while (the fake plays this until the gate file exists). The daemon
// is ready once OpenCode answers after saying that it listens, and OpenCode's
// output still reaches the daemon's own.
TEST(OrchestratorDaemon, IsReadyOnceOpencodeSaysItListensAndPassesItsOutputOn) {
    Sandbox gates("orch-gate");
    fs::path gate = gates.dir("gate") / "may-answer";
    // Given a port, the daemon names it before OpenCode says that it listens.
    Daemon d("orch-hold", FAKE_OPENCODE_BIN, {"--opencode-port", std::to_string(free_port())},
             {{"FAKE_OPENCODE_HOLD_UNTIL", gate.string()}});
    json early;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end && d.program->running()) {
        early = get_json(d.port, "/health");
        if (early.is_object() && early["opencode"].is_object()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(early.is_object() && early["opencode"].is_object()) << d.program->err();
    EXPECT_EQ(early["ok"], false);
    write_text(gate, "");
    json health = d.wait_ok();
    ASSERT_TRUE(health.is_object());
    EXPECT_EQ(health["binaries"]["opencode"]["actualVersion"], "0.0.0-fake");
    int opencode_port = health["opencode"]["port"];
    std::string listening = "opencode server listening on http://127.0.0.1:" + std::to_string(opencode_port) + "\n";
    std::string ready = "tarnwell-orchestrator: OpenCode ready on port " + std::to_string(opencode_port) + "\n";
    // The line follows the state that /health reads.
    std::string out;
    end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end && (out = d.program->out()).find(ready) == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(out.find(listening), std::string::npos) << out;
    ASSERT_NE(out.find(ready), std::string::npos) << out;
    EXPECT_EQ(out.find(ready), out.rfind(ready)) << "ready told once: " << out;
}

TEST(OrchestratorDaemon, EndsWithItsOpencodeAndKeepsWhatTheCoreOwns) {
    for (const std::string how : {"shutdown request", "SIGTERM"}) {
        // The fake ends at once on SIGINT: how long a real OpenCode takes to
        // end on a loaded machine is its own matter (past the grace the
        // daemon kills it and says so, tested below).
        Daemon d("orch-end", FAKE_OPENCODE_BIN);
        json health = d.wait_ok();
        ASSERT_TRUE(health.is_object()) << how;
        pid_t opencode_pid = health["opencode"]["pid"].get<int>();
        fs::path auth = d.data / "tarnwell-orchestrator-auth.json";
        const std::string auth_text = R"({"opencodeUsername": null, "projectDir": "/p"})";
        write_text(auth, auth_text);
        fs::path extra = d.box.dir("extra");
        ASSERT_TRUE(post(d.port, "/workspaces", json{{"path", extra.string()}}.dump()));

        if (how == "SIGTERM") {
            ::kill(d.program->pid(), SIGTERM);
        } else {
            auto res = post(d.port, "/shutdown");
            ASSERT_TRUE(res) << how;
            EXPECT_EQ(res->status, 200);
            EXPECT_EQ(parse(res->body)["ok"], true);
        }
        // It first lets OpenCode store what it accepted, which has a bound of its own.
        auto status = d.program->wait(std::chrono::duration_cast<std::chrono::seconds>(corvina::kOpencodeEndLimit));
        ASSERT_TRUE(status.has_value()) << how << ": the daemon did not end";
        EXPECT_EQ(*status, 0) << how << "\n" << d.program->err();
        EXPECT_TRUE(wait_gone(opencode_pid)) << how << ": OpenCode outlived the daemon";
        EXPECT_EQ(read_text(auth), auth_text) << how << ": the core's auth file is left alone";
        json state = d.state();
        EXPECT_FALSE(state.contains("daemon")) << how;
        EXPECT_FALSE(state.contains("opencode")) << how;
        EXPECT_EQ(state["workspaces"].size(), 2u) << how << ": registrations are kept";
    }
}

// An OpenCode that ignores its signal is killed after the grace; the daemon
// says so on its error output and in its exit code.
TEST(OrchestratorDaemon, AnOpencodeThatDoesNotEndIsKilledAndTheExitCodeSaysSo) {
    Daemon d("orch-stuck", FAKE_OPENCODE_BIN, {}, {{"FAKE_OPENCODE_IGNORE_STOP", "1"}});
    json health = d.wait_ok();
    ASSERT_TRUE(health.is_object());
    pid_t opencode_pid = health["opencode"]["pid"].get<int>();
    auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(post(d.port, "/shutdown"));
    auto status = d.program->wait(std::chrono::duration_cast<std::chrono::seconds>(corvina::kOpencodeEndLimit));
    ASSERT_TRUE(status.has_value()) << "the daemon did not end";
    EXPECT_GE(std::chrono::steady_clock::now() - asked, corvina::kOpencodeSignalGrace);
    EXPECT_EQ(*status, 3);
    EXPECT_TRUE(wait_gone(opencode_pid));
    EXPECT_NE(d.program->err().find("OpenCode (pid " + std::to_string(opencode_pid) +
                                    ") did not end within 5 s of SIGINT and was killed"),
              std::string::npos)
        << d.program->err();
}

// A daemon that cannot stop anything (kill -9) still takes its OpenCode,
// and the credentials it holds, with it.
TEST(OrchestratorDaemon, ItsOpencodeEndsWhenTheDaemonIsKilled) {
    Daemon d("orch-kill");
    json health = d.wait_ok();
    ASSERT_TRUE(health.is_object());
    pid_t opencode_pid = health["opencode"]["pid"].get<int>();
    ASSERT_FALSE(process_gone(opencode_pid));
    ::kill(d.program->pid(), SIGKILL);
    ASSERT_TRUE(d.program->wait(std::chrono::seconds(10)).has_value());
    EXPECT_TRUE(wait_gone(opencode_pid)) << "OpenCode outlived the killed daemon";
}

// The TMPDIR a running process was started with.
std::string tmpdir_of(pid_t pid) {
    std::string environ = read_text("/proc/" + std::to_string(pid) + "/environ");
    size_t at = 0;
    while (at < environ.size()) {
        size_t end = environ.find('\0', at);
        if (end == std::string::npos) end = environ.size();
        if (environ.compare(at, 7, "TMPDIR=") == 0) return environ.substr(at + 7, end - at - 7);
        at = end + 1;
    }
    return "";
}

// OpenCode unpacks libraries into its temporary folder: it gets one of its
// own inside the daemon's, gone when it ends.
TEST(OrchestratorDaemon, GivesOpencodeAPrivateTmpdirThatGoesWithIt) {
    Daemon d("orch-tmp");
    json health = d.wait_ok();
    ASSERT_TRUE(health.is_object());
    pid_t opencode_pid = health["opencode"]["pid"].get<int>();
    fs::path tmp = tmpdir_of(opencode_pid);
    EXPECT_EQ(tmp.parent_path(), d.box.root() / "tmp");
    struct stat st{};
    ASSERT_EQ(::stat(tmp.c_str(), &st), 0) << tmp;
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    write_text(tmp / "lib.so", "x");

    ASSERT_TRUE(post(d.port, "/shutdown"));
    // The daemon first lets OpenCode settle, as long as that may take.
    ASSERT_TRUE(d.program->wait(std::chrono::duration_cast<std::chrono::seconds>(corvina::kOpencodeEndLimit)).has_value());
    EXPECT_FALSE(fs::exists(tmp)) << "OpenCode's folder outlived it";
}

TEST(OrchestratorDaemon, RemembersWorkspacesAcrossRuns) {
    Sandbox box("orch-again");
    fs::path data = box.dir("orch-data"), project = box.dir("project"), other = box.dir("other");
    auto start = [&] {
        int port = free_port();
        auto p = std::make_unique<Program>(
            box, sidecar("tarnwell-orchestrator"),
            std::vector<std::string>{"daemon", "run", "--data-dir", data.string(), "--daemon-host", "127.0.0.1",
                                     "--daemon-port", std::to_string(port), "--opencode-bin", FAKE_OPENCODE_BIN,
                                     "--opencode-host", "127.0.0.1", "--opencode-workdir", project.string()},
            box.env());
        EXPECT_TRUE(wait_healthy(port, "/workspaces"));
        return std::make_pair(port, std::move(p));
    };
    auto [port, first] = start();
    ASSERT_TRUE(post(port, "/workspaces", json{{"path", other.string()}, {"name", "Other"}}.dump()));
    ASSERT_TRUE(post(port, "/shutdown"));
    ASSERT_TRUE(first->wait(std::chrono::seconds(15)).has_value());

    auto [port2, second] = start();
    json list = get_json(port2, "/workspaces");
    ASSERT_EQ(list["workspaces"].size(), 2u);
    EXPECT_EQ(list["workspaces"][1]["name"], "Other");
}

// A switch starts the next daemon on the same data folder while the last one
// still ends: the end of the last one leaves its successor's record (the
// core's status reads it) and the successor's workspaces as they are.
TEST(OrchestratorDaemon, AnEndAfterTheNextDaemonStartedLeavesTheNextOnesRecord) {
    Sandbox box("orch-overlap");
    fs::path data = box.dir("orch-data"), first_project = box.dir("first"), next_project = box.dir("next");
    auto start = [&](const fs::path& project) {
        int port = free_port();
        auto p = std::make_unique<Program>(
            box, sidecar("tarnwell-orchestrator"),
            std::vector<std::string>{"daemon", "run", "--data-dir", data.string(), "--daemon-host", "127.0.0.1",
                                     "--daemon-port", std::to_string(port), "--opencode-bin", FAKE_OPENCODE_BIN,
                                     "--opencode-host", "127.0.0.1", "--opencode-workdir", project.string()},
            box.env());
        EXPECT_TRUE(wait_healthy(port, "/workspaces"));
        return std::make_pair(port, std::move(p));
    };
    auto state = [&] { return parse(read_text(data / "tarnwell-orchestrator-state.json")); };
    auto [first_port, first] = start(first_project);
    auto [next_port, next] = start(next_project);
    // The daemon is answering once it has recorded itself, and ready once it
    // has recorded its OpenCode too.
    ASSERT_EQ(state()["daemon"]["pid"], next->pid());
    ASSERT_TRUE(wait_ok(next_port, *next).is_object());
    json recorded = state();

    ASSERT_TRUE(post(first_port, "/shutdown"));
    ASSERT_TRUE(first->wait(std::chrono::seconds(15)).has_value());
    json after = state();
    EXPECT_EQ(after["daemon"], recorded["daemon"]);
    EXPECT_EQ(after["opencode"], recorded["opencode"]);
    EXPECT_EQ(after["activeId"], recorded["activeId"]);
    EXPECT_EQ(after["workspaces"].size(), 2u) << after.dump();

    // Its own end still clears the record.
    ASSERT_TRUE(post(next_port, "/shutdown"));
    ASSERT_TRUE(next->wait(std::chrono::seconds(15)).has_value());
    EXPECT_FALSE(state().contains("daemon"));
    EXPECT_FALSE(state().contains("opencode"));
    EXPECT_EQ(state()["workspaces"].size(), 2u);
}

TEST(OrchestratorDaemon, SetsADamagedStateFileAsideInsteadOfLosingIt) {
    Sandbox box("orch-damaged");
    fs::path data = box.dir("orch-data");
    write_text(data / "tarnwell-orchestrator-state.json", "{ half written");
    int port = free_port();
    Program daemon(box, sidecar("tarnwell-orchestrator"),
                   {"daemon", "run", "--data-dir", data.string(), "--daemon-host", "127.0.0.1", "--daemon-port",
                    std::to_string(port), "--opencode-bin", FAKE_OPENCODE_BIN, "--opencode-host", "127.0.0.1",
                    "--opencode-workdir", box.dir("project").string()},
                   box.env());
    ASSERT_TRUE(wait_healthy(port, "/workspaces")) << daemon.err();
    int kept = 0;
    for (const auto& entry : fs::directory_iterator(data)) {
        if (entry.path().filename().string().rfind("tarnwell-orchestrator-state.json.damaged-", 0) != 0) continue;
        EXPECT_EQ(read_text(entry.path()), "{ half written");
        ++kept;
    }
    EXPECT_EQ(kept, 1);
    EXPECT_NE(daemon.err().find("could not be read"), std::string::npos) << daemon.err();
    EXPECT_EQ(parse(read_text(data / "tarnwell-orchestrator-state.json"))["workspaces"].size(), 1u);
}

TEST(OrchestratorDaemon, OpencodeEndingOnItsOwnEndsTheDaemonWithCode1) {
    Daemon d("orch-oc-dies", FAKE_OPENCODE_BIN, {}, {{"FAKE_OPENCODE_EXIT_AFTER_MS", "1500"}});
    auto status = d.program->wait(std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    EXPECT_NE(d.program->err().find("OpenCode exited (code 3)"), std::string::npos) << d.program->err();
    EXPECT_FALSE(d.state().contains("daemon"));
}

// A listener on a port of 127.0.0.1 for as long as it lives: another program
// that took the port.
struct TakenPort {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int port = 0;
    TakenPort() {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(fd, 4), 0);
        EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
        port = ntohs(addr.sin_port);
    }
    ~TakenPort() { ::close(fd); }
};

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The port chosen for OpenCode may be taken by another program before
// OpenCode listens on it, and OpenCode then ends at once. The daemon starts
// it again on a port OpenCode takes itself, and the workspace opens there;
// not given a port, OpenCode takes one itself from the start. Either way the
// daemon names the port OpenCode says it listens on.
TEST(OrchestratorDaemon, OpencodeWhosePortIsTakenStartsAgainOnAPortItTakesItself) {
    TakenPort taken;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool started_again;
    } cases[] = {
        {"given a port another program took", {"--opencode-port", std::to_string(taken.port)}, true},
        {"given no port", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Daemon d("orch-port-taken", opencode_program(), c.args);
        json health = d.wait_ok();
        ASSERT_TRUE(health.is_object());
        int port = health["opencode"]["port"];
        EXPECT_NE(port, taken.port);
        std::string base_url = "http://127.0.0.1:" + std::to_string(port);
        EXPECT_EQ(health["opencode"]["baseUrl"], base_url);
        json state = d.state();
        EXPECT_EQ(state["opencode"]["baseUrl"], base_url);
        EXPECT_EQ(state["workspaces"][0]["baseUrl"], base_url);
        auto answer = client(port)->Get("/global/health", {{"Authorization", companion::basic_auth_value(user, password)}});
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        bool said = d.program->err().find("could not listen on its port; starting it again") != std::string::npos;
        EXPECT_EQ(said, c.started_again) << d.program->err();
    }
}

// Any other early end of OpenCode ends the daemon at once, with what OpenCode
// said: a configuration that does not read is not mended by another try.
TEST(OrchestratorDaemon, OpencodeThatEndsForAnotherReasonIsNotStartedAgain) {
    if (using_fake_opencode()) GTEST_SKIP() << "needs the real OpenCode, which reads its configuration";
    Sandbox files("orch-bad-config-files");
    fs::path config = files.dir("config");
    write_text(config / "opencode" / "opencode.json", "{ \"model\": 5, }x");
    Daemon d("orch-bad-config", opencode_program(), {}, {{"XDG_CONFIG_HOME", config.string()}});
    auto status = d.program->wait(std::chrono::seconds(120));
    ASSERT_TRUE(status.has_value()) << d.program->err();
    EXPECT_EQ(*status, 1);
    std::string err = d.program->err();
    EXPECT_EQ(count_of(err, "is not valid JSON"), 1u) << err;
    EXPECT_EQ(err.find("starting it again"), std::string::npos) << err;
    EXPECT_NE(err.find("OpenCode exited (code 1)"), std::string::npos) << err;
}

// An OpenCode that keeps failing to listen is tried a few times, then the
// daemon ends and says why.
TEST(OrchestratorDaemon, OpencodeThatNeverListensIsTriedAFewTimesThenTheDaemonEnds) {
    Sandbox tools("orch-never-listens");
    fs::path starts = tools.dir("record") / "starts";
    fs::path program = tools.dir("bin") / "opencode";
    // What OpenCode prints when its port is taken.
    write_text(program, "#!/bin/sh\necho \"$*\" >> '" + starts.string() +
                            "'\nprintf 'Error: Unexpected error\\n\\nServeError\\n' >&2\nexit 1\n");
    fs::permissions(program, fs::perms::owner_all);
    int asked = free_port();
    Daemon d("orch-never-listens", program.string(), {"--opencode-port", std::to_string(asked)});
    auto status = d.program->wait(std::chrono::seconds(60));
    ASSERT_TRUE(status.has_value()) << d.program->err();
    EXPECT_EQ(*status, 1);
    std::string recorded = read_text(starts);
    EXPECT_EQ(count_of(recorded, "serve "), 5u) << recorded;
    EXPECT_EQ(recorded.find("--port " + std::to_string(asked)), recorded.find("--port ")) << "the port asked for comes first";
    EXPECT_EQ(count_of(recorded, "--port 0 "), 4u) << "then OpenCode is left to take one: " << recorded;
    std::string err = d.program->err();
    EXPECT_NE(err.find("OpenCode could not listen on its port in 5 tries"), std::string::npos) << err;
    EXPECT_NE(err.find("OpenCode exited (code 1)"), std::string::npos) << err;
    EXPECT_FALSE(d.state().contains("opencode"));
}

TEST(OrchestratorDaemon, RefusesBadCommandLines) {
    Sandbox box("orch-cli");
    std::string data = box.dir("data").string(), work = box.dir("work").string();
    auto args = [&](std::vector<std::pair<std::string, std::string>> changes, bool drop_first = false) {
        std::vector<std::pair<std::string, std::string>> opts = {
            {"--data-dir", data}, {"--daemon-host", "127.0.0.1"}, {"--daemon-port", std::to_string(free_port())},
            {"--opencode-bin", FAKE_OPENCODE_BIN}, {"--opencode-host", "127.0.0.1"}, {"--opencode-workdir", work}};
        if (drop_first) opts.erase(opts.begin());
        for (const auto& [k, v] : changes)
            for (auto& o : opts)
                if (o.first == k) o.second = v;
        std::vector<std::string> out = {"daemon", "run"};
        for (const auto& [k, v] : opts) {
            out.push_back(k);
            out.push_back(v);
        }
        return out;
    };
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {args({}, true), "--data-dir is required"},
        {args({{"--daemon-host", "0.0.0.0"}}), "loopback"},
        {args({{"--opencode-host", "192.0.2.1"}}), "loopback"},
        {args({{"--daemon-port", "70000"}}), "port number"},
        {args({{"--opencode-workdir", (box.root() / "missing").string()}}), "not a folder"},
        {{"daemon", "run", "--frobnicate"}, "unknown option"},
    };
    for (const auto& [argv, text] : cases) {
        auto r = run(box, sidecar("tarnwell-orchestrator"), argv, box.env());
        EXPECT_EQ(r.status, 2) << text;
        EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
    }
    auto missing_opencode = run(box, sidecar("tarnwell-orchestrator"),
                                args({{"--opencode-bin", (box.root() / "no-such-opencode").string()}}), box.env());
    EXPECT_EQ(missing_opencode.status, 1);
    EXPECT_NE(missing_opencode.err.find("Failed to start OpenCode"), std::string::npos) << missing_opencode.err;
}

TEST(DetachedHost, StartsAServerWithTheGivenTokensAndRunsOnItsOwn) {
    Sandbox box("detached");
    fs::path workspace = box.dir("project");
    int port = free_port();
    auto env = box.env();
    companion::env_set(env, "TARNWELL_TOKEN", "client-token-1");
    companion::env_set(env, "TARNWELL_HOST_TOKEN", "host-token-1");
    companion::env_set(env, "TARNWELL_DATA_DIR", box.dir("orch").string());
    companion::env_set(env, "OPENCODE_BIN_PATH", opencode_program());
    auto r = run(box, sidecar("tarnwell-orchestrator"),
                 {"start", "--workspace", workspace.string(), "--approval", "auto", "--relaywick", "true", "--detach",
                  "--tarnwell-port", std::to_string(port), "--run-id", "run/1"},
                 env, std::chrono::seconds(30));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    json answer = parse(r.out);
    EXPECT_EQ(answer["ok"], true);
    EXPECT_EQ(answer["runId"], "run/1");
    EXPECT_EQ(answer["tarnwellUrl"], "http://127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(r.out.find("token-1"), std::string::npos) << "tokens never appear in the output";
    pid_t host = answer["pid"].get<int>();
    // The host runs in a session of its own; whatever happens below, it ends with the test.
    struct HostGuard {
        pid_t pid;
        ~HostGuard() {
            ::kill(-pid, SIGTERM);
            if (!wait_gone(pid, std::chrono::seconds(10))) ::kill(-pid, SIGKILL);
        }
    } guard{host};
    fs::path note = box.root() / "orch" / "hosts" / "run-1.json";  // the run id made a file name
    EXPECT_TRUE(fs::exists(note));
    EXPECT_EQ(read_text(note).find("token-1"), std::string::npos);

    auto tokens = client(port)->Post("/tokens", {{"X-Tarnwell-Host-Token", "host-token-1"}},
                                     R"({"scope":"owner","label":"Corvina detached owner token"})", "application/json");
    ASSERT_TRUE(tokens);
    EXPECT_EQ(tokens->status, 200);
    std::string owner = parse(tokens->body)["token"];
    json list = parse(client(port)->Get("/workspaces", {{"Authorization", "Bearer client-token-1"}})->body);
    ASSERT_EQ(list["items"].size(), 1u);
    EXPECT_EQ(list["items"][0]["directory"], workspace.string());
    EXPECT_TRUE(wait_healthy(port, "/opencode/global/health", std::chrono::seconds(180),
                             {{"Authorization", "Bearer " + owner}}))
        << "OpenCode answers behind the host's server";
    // The launcher is gone, and so may be the TMPDIR it had: each of the
    // host's children (OpenCode, server, router) has a folder of its own in
    // the host's data folder, named after the host.
    fs::path tmp_root = box.root() / "orch" / "tmp";
    std::vector<fs::path> tmps;
    for (const auto& entry : fs::directory_iterator(tmp_root)) tmps.push_back(entry.path());
    EXPECT_EQ(tmps.size(), 3u);
    for (const auto& dir : tmps) {
        EXPECT_EQ(dir.filename().string().rfind(std::to_string(host) + ".", 0), 0u) << dir;
        struct stat st{};
        ASSERT_EQ(::stat(dir.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
    }

    ASSERT_EQ(::kill(host, SIGTERM), 0);
    EXPECT_TRUE(wait_gone(host, std::chrono::seconds(15)));
    EXPECT_TRUE(fs::is_empty(tmp_root)) << "the children's folders went with them";
    EXPECT_FALSE(client(port)->Get("/health")) << "the server ended with its host";
    EXPECT_FALSE(fs::exists(note));
}

// The fake docker named alone (no state folder given) keeps its containers
// in its default folder under the cache folder, and so does the host.
TEST(DetachedHost, WithTheFakeDockerNamedAloneKeepsItsContainerInTheFakesDefaultFolder) {
    Sandbox box("detached-fake-docker");
    fs::path workspace = box.dir("project");
    int port = free_port();
    auto env = box.env();
    companion::env_set(env, "TARNWELL_TOKEN", "c");
    companion::env_set(env, "TARNWELL_HOST_TOKEN", "h");
    companion::env_set(env, "TARNWELL_DATA_DIR", box.dir("orch").string());
    companion::env_set(env, "OPENCODE_BIN_PATH", opencode_program());
    companion::env_set(env, "TARNWELL_DOCKER_BIN", CORVINA_FAKE_DOCKER);
    companion::env_unset(env, "CORVINA_FAKE_DOCKER_STATE");
    auto r = run(box, sidecar("tarnwell-orchestrator"),
                 {"start", "--workspace", workspace.string(), "--relaywick", "false", "--detach", "--tarnwell-port",
                  std::to_string(port), "--run-id", "box1", "--sandbox", "docker"},
                 env, std::chrono::seconds(60));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    pid_t host = parse(r.out)["pid"].get<int>();
    struct HostGuard {
        pid_t pid;
        ~HostGuard() {
            ::kill(-pid, SIGTERM);
            if (!wait_gone(pid, std::chrono::seconds(10))) ::kill(-pid, SIGKILL);
        }
    } guard{host};
    fs::path container = box.root() / "cache" / "corvina-fake-docker" / "containers" / "tarnwell-orchestrator-box1";
    EXPECT_EQ(read_text(container / "status"), "running\n");
    EXPECT_EQ(read_text(container / "pid"), std::to_string(host) + "\n");
    // The fake docker finds it there by itself.
    auto ps = run(box, CORVINA_FAKE_DOCKER, {"ps", "-a", "--format", "{{.Names}}"}, env);
    EXPECT_EQ(ps.out, "tarnwell-orchestrator-box1\n") << ps.err;
}

TEST(DetachedHost, RefusesWhatItCannotDoSafely) {
    Sandbox box("detached-no");
    auto env = box.env();
    companion::env_set(env, "TARNWELL_TOKEN", "c");
    companion::env_set(env, "TARNWELL_HOST_TOKEN", "h");
    std::string ws = box.dir("project").string(), port = std::to_string(free_port());
    auto without_tokens = box.env();
    // A docker that is not the tests' fake: this stand-in drives no real Docker.
    fs::path other = box.dir("bin") / "docker";
    write_text(other, "#!/bin/sh\necho 'Docker version 27.0.3'\n");
    fs::permissions(other, fs::perms::owner_all);
    auto real_docker = env;
    companion::env_set(real_docker, "TARNWELL_DOCKER_BIN", other.string());
    const std::tuple<std::vector<std::string>, companion::Environment, std::string> cases[] = {
        {{"start", "--workspace", ws, "--tarnwell-port", port, "--sandbox", "docker"}, env, "not available"},
        {{"start", "--workspace", ws, "--tarnwell-port", port, "--sandbox", "docker"}, real_docker, "not available"},
        {{"start", "--workspace", ws, "--tarnwell-port", port}, without_tokens, "TARNWELL_TOKEN"},
        {{"start", "--workspace", (box.root() / "missing").string(), "--tarnwell-port", port}, env, "not found"},
        {{"start", "--workspace", ws}, env, "--tarnwell-port is required"},
    };
    for (const auto& [argv, e, text] : cases) {
        auto r = run(box, sidecar("tarnwell-orchestrator"), argv, e);
        EXPECT_EQ(r.status, 2) << text;
        EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace companion_test
