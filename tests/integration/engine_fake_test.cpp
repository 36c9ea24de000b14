// The engine against a scriptable fake `opencode`: the spawn and its
// environment, the start-up watch, automatic restarts and their timing,
// stops that end whole process groups, and the late end of a replaced child.
#include "engine/companions.h"
#include "engine/ending.h"
#include "engine/manager.h"
#include "engine/monitor.h"
#include "engine/start.h"
#include "lib/dispatch.h"
#include "orchestrator/manager.h"
#include "support.h"
#include "support/proc_file.h"
#include "support/test_env.h"
#include "unit/scoped_env.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

namespace corvina::itest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class EngineWithFake : public ::testing::Test {
protected:
    fs::path dir = testing::fresh_dir("fake");
    // A listed workspace's folder exists before its engine starts.
    fs::path project = [](fs::path p) {
        fs::create_directories(p);
        return p;
    }(dir / "project");
    TestApp app;

    void TearDown() override { stop_everything(app); }

    json start_args(json extra = json::object()) {
        json args = {{"projectDir", project.string()}, {"opencodeBinPath", fake_opencode().string()},
                     {"runtime", "direct"}};
        args.update(extra);
        return args;
    }
    json info() { return call_ok(app, "engine_info", json::object()); }
    engine::EngineManager& manager() { return *app.states().get<engine::EngineManager>(); }
};

std::string env_of(const json& run, const char* name) {
    return run["env"].contains(name) ? run["env"][name].get<std::string>() : std::string("<unset>");
}

TEST_F(EngineWithFake, StartsServeWithTheCredentialsOnlyInItsEnvironment) {
    use_fake_script(dir, json::array({json::object()}));
    ::setenv("OPENCODE_BIN_PATH", "/the/users/own/opencode", 1);
    auto started = call_ok(app, "engine_start",
                           start_args({{"projectDir", "  " + project.string() + " "},
                                       {"workspacePaths", {"/other", project.string()}}}));
    ::unsetenv("OPENCODE_BIN_PATH");
    std::vector<std::string> keys;
    for (auto& [k, v] : started.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"running", "runtime", "baseUrl", "projectDir", "hostname", "port",
                                              "opencodeUsername", "opencodePassword", "pid", "lastStdout",
                                              "lastStderr"}));
    EXPECT_EQ(started["running"], true);
    EXPECT_EQ(started["runtime"], "direct");
    EXPECT_EQ(started["hostname"], "127.0.0.1");
    EXPECT_EQ(started["projectDir"], project.string());
    int port = started["port"];
    EXPECT_EQ(started["baseUrl"], "http://127.0.0.1:" + std::to_string(port));
    std::string user = started["opencodeUsername"], pass = started["opencodePassword"];
    EXPECT_TRUE(std::regex_match(pass, std::regex("[0-9a-f]{512}")));
    EXPECT_NE(user, pass);
    // The server and the router came up beside it: the only note is the router's port.
    std::string notes = started["lastStderr"];
    EXPECT_TRUE(std::regex_match(notes, std::regex("Relaywick health port: [0-9]+"))) << notes;

    auto run = fake_run(dir, 0);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->at("pid"), started["pid"]);
    EXPECT_EQ(run->at("pgid"), started["pid"]);  // leads its own group
    EXPECT_EQ(run->at("args"), json::array({"serve", "--hostname", "127.0.0.1", "--port", std::to_string(port),
                                             "--cors", "corvina-app://localhost"}));
    EXPECT_EQ(fs::path(run->at("cwd").get<std::string>()), fs::canonical(project));
    EXPECT_EQ(env_of(*run, "OPENCODE_SERVER_USERNAME"), user);
    EXPECT_EQ(env_of(*run, "OPENCODE_SERVER_PASSWORD"), pass);
    EXPECT_EQ(env_of(*run, "OPENCODE_BIN_PATH"), fake_opencode().string());  // the override, not the user's
    EXPECT_EQ(env_of(*run, "OPENCODE_CLIENT"), "tarnwell");
    EXPECT_EQ(env_of(*run, "TARNWELL"), "1");
    EXPECT_EQ(env_of(*run, "OPENCODE_ENABLE_QUESTION_TOOL"), "1");
    EXPECT_EQ(env_of(*run, "BUN_CONFIG_DNS_RESULT_ORDER"), "verbatim");
    EXPECT_EQ(run->at("args").dump().find(pass), std::string::npos);
    EXPECT_EQ(testing::read_file(project / "opencode.jsonc"), "{\n  \"$schema\": \"https://opencode.ai/config.json\"\n}\n");
    {
        auto e = manager().lock();
        EXPECT_EQ(e->workspace_paths, (std::vector<std::string>{project.string(), "/other"}));
    }

    std::string base = started["baseUrl"];
    ASSERT_TRUE(wait_for_health(base, user, pass, 10s));
    EXPECT_EQ(health_status(base, std::nullopt, std::nullopt), 401);
    EXPECT_EQ(health_status(base, user, "wrong"), 401);

    pid_t pid = started["pid"];
    auto stopped = call_ok(app, "engine_stop", json::object());
    EXPECT_EQ(stopped["running"], false);
    EXPECT_EQ(stopped["opencodePassword"], nullptr);
    EXPECT_EQ(stopped["baseUrl"], nullptr);
    ASSERT_TRUE(engine::wait_for_stopped_engines(engine::kStoppedEnginesWait));
    EXPECT_FALSE(process_alive(pid));
    EXPECT_EQ(live_members_of_group(pid), 0);
}

// /proc/<pid>/environ as NAME -> value.
std::map<std::string, std::string> environment_of(pid_t pid) {
    std::map<std::string, std::string> env;
    std::string text = testing::read_proc_file("/proc/" + std::to_string(pid) + "/environ");
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        std::string entry = text.substr(start, end - start);
        if (auto eq = entry.find('='); eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
        start = end + 1;
    }
    return env;
}

TEST_F(EngineWithFake, TheApplicationsSecretsReachOnlyTheChildThatNeedsThem) {
    use_fake_script(dir, json::array({json::object()}));
    // The application's secrets in its own environment, and a key of the user's that OpenCode needs.
    const std::pair<const char*, const char*> secrets[] = {
        {"TARNWELL_SHARE_PUBLISH_TOKEN", "canary-publish"}, {"CORVINA_SHARE_PUBLISH_TOKEN", "canary-share"},
        {"TARNWELL_TOKEN", "canary-client"},               {"TARNWELL_HOST_TOKEN", "canary-host"},
        {"TARNWELL_OPENCODE_PASSWORD", "canary-pass"},     {"OPENCODE_SERVER_PASSWORD", "canary-opencode"}};
    std::vector<std::unique_ptr<testing::ScopedEnv>> set;
    for (const auto& [name, value] : secrets) set.push_back(std::make_unique<testing::ScopedEnv>(name, value));
    testing::ScopedEnv users_key("ANTHROPIC_API_KEY", "users-own-key");
    auto started = call_ok(app, "engine_start", start_args());
    auto server = call_ok(app, "tarnwell_server_info", json::object());
    auto router = call_ok(app, "relaywick_info", json::object());
    ASSERT_TRUE(server["pid"].is_number()) << server.dump();
    ASSERT_TRUE(router["pid"].is_number()) << router.dump();

    auto run = fake_run(dir, 0);
    ASSERT_TRUE(run);
    std::map<std::string, std::map<std::string, std::string>> children = {
        {"opencode", run->at("env").get<std::map<std::string, std::string>>()},
        {"tarnwell-server", environment_of(server["pid"])},
        {"relaywick", environment_of(router["pid"])}};
    for (const auto& [child, env] : children) {
        ASSERT_FALSE(env.empty()) << child;
        for (const auto& [name, value] : env) {
            bool expected = child == "tarnwell-server" && name == "TARNWELL_SHARE_PUBLISH_TOKEN";
            if (expected) continue;
            EXPECT_EQ(value.find("canary-"), std::string::npos) << child << " got " << name << "=" << value;
        }
    }
    // The publish token goes to the Tarnwell server alone; OpenCode has its own password and the user's key.
    EXPECT_EQ(children["tarnwell-server"]["TARNWELL_SHARE_PUBLISH_TOKEN"], "canary-publish");
    EXPECT_EQ(children["opencode"]["OPENCODE_SERVER_PASSWORD"], started["opencodePassword"]);
    EXPECT_EQ(children["opencode"]["ANTHROPIC_API_KEY"], "users-own-key");
}

TEST_F(EngineWithFake, DevelopmentModeGivesOpencodeFoldersOfItsOwn) {
    use_fake_script(dir, json::array({json::object()}));
    ::setenv("TARNWELL_DEV_MODE", " Yes ", 1);
    auto started = call_ok(app, "engine_start", start_args());
    ::unsetenv("TARNWELL_DEV_MODE");
    EXPECT_EQ(started["running"], true);
    EXPECT_EQ(started["runtime"], "direct");
    auto run = fake_run(dir, 0);
    ASSERT_TRUE(run);
    fs::path dev = *app.app_data_dir() / "tarnwell-dev-data";
    EXPECT_EQ(env_of(*run, "HOME"), (dev / "home").string());
    EXPECT_EQ(env_of(*run, "TARNWELL_DEV_MODE"), "1");
}

// OpenCode opens its port before it serves it and never answers a request
// that came in between: a start hands out the address once OpenCode says it
// listens. The fake says so only once `gate` exists.
TEST_F(EngineWithFake, AStartAnswersOnceOpencodeSaysItListens) {
    fs::path gate = dir / "listen-gate";
    use_fake_script(dir, json::array({{{"healthWaitFor", gate.string()}}}));
    auto start = std::async(std::launch::async, [&] { return dispatch_and_wait(app, "engine_start", start_args()); });
    ASSERT_TRUE(wait_until([&] { return fake_run(dir, 0).has_value(); }, 30s));
    // Past the start-up watch: a start that did not wait would answer now.
    EXPECT_EQ(start.wait_for(3s), std::future_status::timeout) << "answered before OpenCode listened";
    testing::write_file(gate, "");
    ASSERT_EQ(start.wait_for(30s), std::future_status::ready);
    Reply r = start.get();
    ASSERT_TRUE(r.ok) << r.body;
    json started = json::parse(r.body);
    EXPECT_EQ(started["running"], true);
    // What OpenCode said while the start held the record is in its tails.
    ASSERT_TRUE(started["lastStdout"].is_string()) << r.body;
    EXPECT_NE(started["lastStdout"].get<std::string>().find("opencode server listening on http://"), std::string::npos);
    EXPECT_TRUE(wait_for_health(started["baseUrl"], started["opencodeUsername"], started["opencodePassword"], 30s));
}

TEST_F(EngineWithFake, AStartDoesNotWaitForTheHealthToAnswer) {
    // The fake listens at once but answers its health only once `gate`
    // exists. The test makes it after the start answered, or after a long
    // bound so that a start that waits for the health still ends (and is
    // caught by `released`).
    fs::path gate = dir / "answer-gate";
    use_fake_script(dir, json::array({{{"answerWaitFor", gate.string()}}}));
    std::atomic<bool> answered{false}, released{false};
    std::thread bound([&] {
        wait_until([&] { return answered.load(); }, 60s, 50ms);
        released = true;
        testing::write_file(gate, "");
    });
    auto started = call_ok(app, "engine_start", start_args());
    bool released_before_answer = released.load();
    answered = true;
    bound.join();
    EXPECT_FALSE(released_before_answer) << "the start waited for the health";
    EXPECT_EQ(started["running"], true);
    EXPECT_TRUE(wait_for_health(started["baseUrl"], started["opencodeUsername"], started["opencodePassword"], 30s));
    EXPECT_EQ(info()["pid"], started["pid"]);
}

TEST_F(EngineWithFake, AnOpencodeThatNeverSaysItListensIsStillStartedAfterTheBound) {
    ::setenv("CORVINA_ENGINE_LISTEN_WAIT_MS", "500", 1);
    use_fake_script(dir, json::array({{{"listen", false}}}));
    auto started = call_ok(app, "engine_start", start_args());
    ::unsetenv("CORVINA_ENGINE_LISTEN_WAIT_MS");
    EXPECT_EQ(started["running"], true);
    EXPECT_EQ(info()["pid"], started["pid"]);
}

// Only an end because the port was taken is tried again, on another port,
// and only a few times; every other end fails the start with the first run's
// output.
TEST_F(EngineWithFake, AnEndDuringTheStartupWatchFailsTheStartWithItsOutput) {
    struct Case {
        json run;
        std::string want;
        int runs = 1;
    } cases[] = {
        {{{"stderr", "boom\n"}, {"exitAfterMs", 100}, {"exitCode", 3}, {"listen", false}},
         "OpenCode exited immediately with status 3.\n\nstderr:\nboom"},
        {{{"exitAfterMs", 300}, {"exitCode", 0}, {"listen", false}}, "OpenCode exited immediately with status 0."},
        // Late in the 2 s watch, with room for a slow start of the program.
        {{{"stdout", " ready?\n"}, {"stderr", "no port\n"}, {"exitAfterMs", 900}, {"exitCode", 1}, {"listen", false}},
         "OpenCode exited immediately with status 1.\n\nstdout:\nready?\n\nstderr:\nno port"},
        // What OpenCode says of a configuration that does not read: another port mends nothing.
        {{{"stderr", "Error: Config file at /home/u/.config/opencode/opencode.json is not valid JSON(C)\n"},
          {"exitAfterMs", 100}, {"exitCode", 1}, {"listen", false}},
         "OpenCode exited immediately with status 1.\n\nstderr:\nError: Config file at "
         "/home/u/.config/opencode/opencode.json is not valid JSON(C)"},
        // What OpenCode says when it cannot listen on its port, every time.
        {{{"stderr", "Error: Unexpected error\n\nServeError\n"}, {"exitAfterMs", 100}, {"exitCode", 1}, {"listen", false}},
         "OpenCode exited immediately with status 1.\n\nstderr:\nError: Unexpected error\n\nServeError\n\n"
         "OpenCode could not listen on its port in 5 tries.",
         5},
    };
    int n = 0;
    for (auto& c : cases) {
        fs::path case_dir = dir / std::to_string(n++);
        use_fake_script(case_dir, json::array({c.run}));
        EXPECT_EQ(call_err(app, "engine_start", start_args()), c.want);
        auto now = info();
        EXPECT_EQ(now["running"], false);
        EXPECT_EQ(now["pid"], nullptr);
        EXPECT_EQ(now["projectDir"], nullptr);
        // No automatic restart follows a failed start: once the monitor has
        // handled the end, none is pending and no second run came.
        ASSERT_TRUE(engine::wait_for_idle_engine_tasks(30s));
        EXPECT_EQ(fake_run_count(case_dir), c.runs) << c.want;
        EXPECT_FALSE(manager().lock()->restart.pending);
    }
}

// Another program may take the port a start chose before OpenCode listens on
// it, and OpenCode then ends at once: the start tries it again on another
// port and hands that one out. The fake listens only once `gate` exists; the
// test takes the chosen port in between.
TEST_F(EngineWithFake, AnOpencodeWhosePortWasTakenStartsAgainOnAnother) {
    fs::path gate = dir / "listen-gate";
    use_fake_script(dir, json::array({{{"healthWaitFor", gate.string()}}}));
    auto start = std::async(std::launch::async, [&] { return dispatch_and_wait(app, "engine_start", start_args()); });
    ASSERT_TRUE(wait_until([&] { return fake_run(dir, 0).has_value(); }, 30s));
    json first_args = fake_run(dir, 0)->at("args");
    int chosen = std::stoi(first_args[4].get<std::string>());
    int taker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(chosen));
    ASSERT_EQ(::bind(taker, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    ASSERT_EQ(::listen(taker, 4), 0);
    testing::write_file(gate, "");

    ASSERT_EQ(start.wait_for(60s), std::future_status::ready);
    Reply r = start.get();
    ::close(taker);
    ASSERT_TRUE(r.ok) << r.body;
    json started = json::parse(r.body);
    int port = started["port"];
    EXPECT_NE(port, chosen);
    EXPECT_EQ(started["baseUrl"], "http://127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(fake_run_count(dir), 2);
    auto second = fake_run(dir, 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->at("args")[4], std::to_string(port));
    EXPECT_EQ(info()["pid"], second->at("pid"));
    EXPECT_EQ(info()["port"], port);
    EXPECT_TRUE(wait_for_health(started["baseUrl"], started["opencodeUsername"], started["opencodePassword"], 30s));
    // The companions were handed the address OpenCode listens on.
    auto server = call_ok(app, "tarnwell_server_info", json::object());
    ASSERT_TRUE(server["pid"].is_number()) << server.dump();
    std::string cmdline = testing::read_proc_file("/proc/" + std::to_string(server["pid"].get<int>()) + "/cmdline");
    std::string given = "--opencode-base-url";
    given += '\0';
    given += started["baseUrl"].get<std::string>();
    given += '\0';
    EXPECT_NE(cmdline.find(given), std::string::npos) << cmdline;
}

// The watch for an early end lasts until OpenCode says that it listens, no
// longer: an OpenCode that said so is handed out at once, and an end right
// after it is a crash like any other, restarted.
TEST_F(EngineWithFake, AnEndRightAfterOpencodeSaidItListensIsACrashNotAFailedStart) {
    fs::path gate = dir / "end-now";
    use_fake_script(dir, json::array({{{"exitWaitFor", gate.string()}, {"exitCode", 1}}, json::object()}));
    std::thread ender([&] {
        if (wait_until([&] { return fake_run(dir, 0).has_value(); }, 30s)) testing::write_file(gate, "");
    });
    Reply r = dispatch_and_wait(app, "engine_start", start_args());
    ender.join();
    // The answer may already tell the end; the start itself did not fail.
    ASSERT_TRUE(r.ok) << r.body;
    ASSERT_TRUE(wait_until([&] { return fake_run(dir, 1).has_value(); }, 30s)) << "the crash was not restarted";
    ASSERT_TRUE(wait_until([&] { return info()["pid"] == fake_run(dir, 1)->at("pid"); }, 30s));
    EXPECT_EQ(info()["running"], true);
}

TEST_F(EngineWithFake, CrashesAreRestartedAfterOneThenTwoSecondsWithFreshCredentials) {
    json crash = {{"exitAfterMs", 2400}, {"exitCode", 1}};
    use_fake_script(dir, json::array({crash, crash, json::object()}));
    auto first = call_ok(app, "engine_start", start_args());
    ASSERT_TRUE(wait_until([&] { return fake_run(dir, 2).has_value(); }, 40s, 50ms));
    ASSERT_TRUE(wait_until([&] { return info()["running"] == true && info()["pid"] == fake_run(dir, 2)->at("pid"); },
                           10s))
        << "engine: " << info().dump() << "\nthird run: pid " << fake_run(dir, 2)->at("pid") << ", started " << fake_run(dir, 2)->at("startMs")
        << "\nits end: " << (fake_exit(dir, 2) ? fake_exit(dir, 2)->dump() : std::string("none"))
        << "\nruns: " << fake_run_count(dir);
    auto r0 = *fake_run(dir, 0), r1 = *fake_run(dir, 1), r2 = *fake_run(dir, 2);
    long long gap1 = r1["startMs"].get<long long>() - fake_exit(dir, 0)->at("exitMs").get<long long>();
    long long gap2 = r2["startMs"].get<long long>() - fake_exit(dir, 1)->at("exitMs").get<long long>();
    EXPECT_GE(gap1, 1000);
    EXPECT_LT(gap1, 1000 + 5000);
    EXPECT_GE(gap2, 2000);
    EXPECT_LT(gap2, 2000 + 5000);
    EXPECT_NE(r0["pid"], r2["pid"]);
    EXPECT_NE(env_of(r0, "OPENCODE_SERVER_PASSWORD"), env_of(r1, "OPENCODE_SERVER_PASSWORD"));
    auto now = info();
    EXPECT_EQ(now["opencodePassword"], env_of(r2, "OPENCODE_SERVER_PASSWORD"));
    EXPECT_EQ(now["projectDir"], first["projectDir"]);
    EXPECT_NE(now["port"], first["port"]);
    EXPECT_EQ(manager().lock()->restart.attempts, 2u);
    EXPECT_TRUE(wait_for_health(now["baseUrl"], now["opencodeUsername"], now["opencodePassword"], 10s));
}

TEST_F(EngineWithFake, KillNineIsReportedThenRestarted) {
    use_fake_script(dir, json::array({json::object(), json::object()}));
    auto started = call_ok(app, "engine_start", start_args());
    pid_t pid = started["pid"];
    auto killed_at = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(wait_until([&] { return info()["running"] == false; }, 30s));
    EXPECT_EQ(info()["pid"], nullptr);
    ASSERT_TRUE(wait_until([&] { return info()["running"] == true; }, 30s, 50ms));
    EXPECT_GE(std::chrono::steady_clock::now() - killed_at, 1000ms);
    EXPECT_NE(info()["pid"], started["pid"]);
    EXPECT_FALSE(process_alive(pid));
}

TEST_F(EngineWithFake, ACleanExitAfterTheWatchIsNotRestarted) {
    use_fake_script(dir, json::array({{{"exitAfterMs", 2400}, {"exitCode", 0}}, json::object()}));
    call_ok(app, "engine_start", start_args());
    ASSERT_TRUE(wait_until([&] { return fake_exit(dir, 0).has_value(); }, 30s));
    ASSERT_TRUE(wait_until([&] { return info()["running"] == false; }, 30s));
    // The monitor has handled the end: a restart would be pending by now.
    ASSERT_TRUE(engine::wait_for_idle_engine_tasks(30s));
    EXPECT_EQ(fake_run_count(dir), 1);
    auto e = manager().lock();
    EXPECT_FALSE(e->restart.pending);
    EXPECT_FALSE(e->stopped);
    EXPECT_TRUE(e->exited);
}

TEST_F(EngineWithFake, AStopDuringTheBackoffCancelsTheRestart) {
    use_fake_script(dir, json::array({{{"exitAfterMs", 2300}, {"exitCode", 1}}, json::object()}));
    manager().lock()->restart.base_delay_ms = 1500;
    call_ok(app, "engine_start", start_args());
    ASSERT_TRUE(wait_until([&] { return manager().lock()->restart.pending; }, 30s));
    call_ok(app, "engine_stop", json::object());
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(fake_run_count(dir), 1);
    EXPECT_EQ(info()["running"], false);
}

TEST_F(EngineWithFake, StopEndsTheWholeGroupEvenAGrandchildThatIgnoresTerm) {
    use_fake_script(dir, json::array({{{"grandchild", true}, {"ignoreTerm", true}}}));
    auto started = call_ok(app, "engine_start", start_args());
    auto run = fake_run(dir, 0);
    ASSERT_TRUE(run);
    pid_t pid = started["pid"], grandchild = run->at("grandchildPid");
    ASSERT_GT(grandchild, 0);
    ASSERT_TRUE(process_alive(grandchild));
    auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(call_ok(app, "engine_stop", json::object())["running"], false);
    ASSERT_TRUE(engine::wait_for_stopped_engines(engine::kStoppedEnginesWait));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 8s);
    EXPECT_FALSE(process_alive(pid));
    EXPECT_TRUE(wait_until([&] { return !process_alive(grandchild); }, 2s));
    EXPECT_EQ(live_members_of_group(pid), 0);
}

// A process a start has stopped, whose end the test decides: kill() returns
// once the test lets it.
struct HeldEnd {
    std::mutex mutex;
    std::condition_variable cv;
    bool let_go = false;
    int kills = 0;
    int ended = 0;
    void release() {
        {
            std::lock_guard lock(mutex);
            let_go = true;
        }
        cv.notify_all();
    }
    std::pair<int, int> counts() {
        std::lock_guard lock(mutex);
        return {kills, ended};
    }
};

class HeldChild : public ChildProcess {
public:
    explicit HeldChild(std::shared_ptr<HeldEnd> end) : m_end(std::move(end)) {}
    uint32_t pid() const override { return 0; }
    bool kill() override {
        std::unique_lock lock(m_end->mutex);
        ++m_end->kills;
        m_end->cv.wait(lock, [&] { return m_end->let_go; });
        ++m_end->ended;
        return true;
    }
    bool has_exited() override {
        std::lock_guard lock(m_end->mutex);
        return m_end->ended > 0;
    }

private:
    std::shared_ptr<HeldEnd> m_end;
};

// A switch stops the running engine (or daemon) and starts the next one: the
// start answers without waiting for the stopped one to end, and the stopped
// one is still ended, once.
TEST_F(EngineWithFake, AStartDoesNotWaitForWhatItStoppedToEndAndStillEndsIt) {
    const char* cases[] = {"engine", "daemon"};
    int n = 0;
    for (std::string what : cases) {
        fs::path case_dir = dir / std::to_string(n++);
        use_fake_script(case_dir, json::array({json::object()}));
        auto end = std::make_shared<HeldEnd>();
        if (what == "engine") {
            manager().lock()->child = std::make_unique<HeldChild>(end);
        } else {
            app.states().get<orchestrator::OrchestratorManager>()->lock()->child = std::make_unique<HeldChild>(end);
        }
        // The test lets the stopped one end after the start answered, or
        // after a long bound so that a start that waits for it still ends
        // (and is caught by `released`).
        std::atomic<bool> answered{false}, released{false};
        std::thread bound([&] {
            wait_until([&] { return answered.load(); }, 30s, 50ms);
            released = true;
            end->release();
        });
        auto started = call_ok(app, "engine_start", start_args());
        bool released_before_answer = released.load();
        answered = true;
        bound.join();
        EXPECT_FALSE(released_before_answer) << "the start waited for the stopped " << what;
        EXPECT_EQ(started["running"], true) << what;
        EXPECT_TRUE(wait_until([&] { return end->counts().second == 1; }, 30s)) << "the stopped " << what << " was not ended";
        EXPECT_EQ(end->counts().first, 1) << what;
    }
}

// The requests a fake noted in run-N.requests.jsonl, in order.
std::vector<json> requests_of(const fs::path& dir, int n) {
    std::vector<json> out;
    std::istringstream lines(testing::read_file(dir / "runs" / ("run-" + std::to_string(n) + ".requests.jsonl")));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) out.push_back(json::parse(line));
    return out;
}

// A switch stops an engine that is idle: its settle and its exit wait until
// the new engine says it listens, so they do not take the processor from its
// start. The start's answer then ends it, as before; a start that fails
// (the new OpenCode ends before it listens) ends it too.
TEST_F(EngineWithFake, TheStoppedEngineEndsOnceTheNewOneListens) {
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the new start fails" : "the new engine listens");
        dir = testing::fresh_dir("held-end");
        fs::path gate = dir / "listen-gate";
        json second = fails ? json{{"listen", false}, {"exitAfterMs", 300}, {"exitCode", 3}}
                            : json{{"healthWaitFor", gate.string()}};
        use_fake_script(dir, json::array({json::object(), second}));
        auto first = call_ok(app, "engine_start", start_args());
        ASSERT_TRUE(wait_for_health(first["baseUrl"], first["opencodeUsername"], first["opencodePassword"], 30s));
        auto start = std::async(std::launch::async, [&] { return dispatch_and_wait(app, "engine_start", start_args()); });
        ASSERT_TRUE(wait_until([&] { return fake_run(dir, 1).has_value(); }, 30s));
        if (!fails) {
            // The new OpenCode is up and has not said it listens: the stopped one is untouched.
            EXPECT_TRUE(process_alive(first["pid"].get<pid_t>()));
            EXPECT_TRUE(requests_of(dir, 0).empty()) << json(requests_of(dir, 0)).dump();
            testing::write_file(gate, "");
        }
        ASSERT_EQ(start.wait_for(60s), std::future_status::ready);
        Reply r = start.get();
        EXPECT_EQ(r.ok, !fails) << r.body;
        EXPECT_TRUE(wait_until([&] { return !process_alive(first["pid"].get<pid_t>()); }, 30s));
        ASSERT_TRUE(engine::wait_for_stopped_engines(engine::kStoppedEnginesWait));
        // It was still let to store what it accepted.
        auto asked = requests_of(dir, 0);
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.back()["path"], "/global/dispose");
        call_ok(app, "engine_stop", json::object());
        ASSERT_TRUE(engine::wait_for_stopped_engines(engine::kStoppedEnginesWait));
    }
}

// OpenCode holds a lock folder while it installs a configuration folder's
// dependencies and does not end on SIGTERM meanwhile; the next OpenCode
// waits for such a lock until it is a minute stale. A restart releases the
// lock of the engine it had to kill, and only locks whose owner has ended on
// this host.
TEST_F(EngineWithFake, ARestartReleasesTheLockOfTheKilledEngineOnly) {
    fs::path locks = dir / "state" / "opencode" / "locks";
    testing::ScopedEnv state("XDG_STATE_HOME", (dir / "state").c_str());
    pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    ::waitpid(ended, nullptr, 0);
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    auto lock_of = [&](const std::string& name, pid_t pid, const std::string& owner_host) {
        fs::create_directories(locks / name);
        std::ofstream(locks / name / "meta.json") << json{{"token", name}, {"pid", pid}, {"hostname", owner_host},
                                                          {"createdAt", "2026-01-01T00:00:00.000Z"}}
                                                         .dump();
    };
    lock_of("running.lock", ::getpid(), host);
    lock_of("elsewhere.lock", ended, "another-host");
    use_fake_script(dir, json::array({{{"holdLock", "install.lock"}, {"ignoreTerm", true}}, json::object()}));
    auto first = call_ok(app, "engine_start", start_args());
    ASSERT_TRUE(fs::exists(locks / "install.lock" / "meta.json"));
    call_ok(app, "engine_restart", json::object());
    // The killed engine ends beside the new start; its lock goes once it has.
    auto names = [&] {
        std::vector<std::string> out;
        for (auto& entry : fs::directory_iterator(locks)) out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_TRUE(wait_until([&] { return !process_alive(first["pid"].get<pid_t>()); }, 30s));
    EXPECT_TRUE(wait_until([&] { return !fs::exists(locks / "install.lock"); }, 30s));
    EXPECT_EQ(names(), (std::vector<std::string>{"elsewhere.lock", "running.lock"}));
}

TEST_F(EngineWithFake, RestartReplacesTheEngineAndTheOldEndChangesNothing) {
    // Nothing named opencode on PATH: the restart must reuse the program of
    // the last start.
    ::setenv("PATH", "/usr/bin:/bin", 1);
    use_fake_script(dir, json::array({json::object(), json::object(), json::object()}));
    auto first = call_ok(app, "engine_start", start_args());
    auto second = call_ok(app, "engine_restart", {{"opencodeEnableExa", true}});
    EXPECT_EQ(second["running"], true);
    EXPECT_NE(second["pid"], first["pid"]);
    EXPECT_NE(second["opencodePassword"], first["opencodePassword"]);
    EXPECT_EQ(second["projectDir"], first["projectDir"]);
    EXPECT_TRUE(wait_until([&] { return !process_alive(first["pid"].get<pid_t>()); }, 30s));
    // The killed first child's end arrives late; it must neither restart nor
    // mark the new engine ended.
    std::this_thread::sleep_for(2500ms);
    auto now = info();
    EXPECT_EQ(now["running"], true);
    EXPECT_EQ(now["pid"], second["pid"]);
    EXPECT_EQ(fake_run_count(dir), 2);
    auto e = manager().lock();
    EXPECT_FALSE(e->restart.pending);
    EXPECT_TRUE(e->opencode_enable_exa);
    EXPECT_EQ(e->workspace_paths, (std::vector<std::string>{project.string()}));
}

// A stopped engine that served is asked, with its credentials, for the
// project folder's agents and providers (which answer once the folder has
// loaded, and with it what OpenCode accepted), then to dispose of everything,
// and only then gets its signal; the command does not wait for that.
TEST_F(EngineWithFake, AStoppedEngineFirstLetsOpencodeStoreWhatItAccepted) {
    for (const char* how : {"engine_stop", "engine_start", "engine_restart"}) {
        SCOPED_TRACE(how);
        dir = testing::fresh_dir("settle");
        use_fake_script(dir, json::array({json::object()}));
        auto started = call_ok(app, "engine_start", start_args());
        ASSERT_TRUE(wait_for_health(started["baseUrl"], started["opencodeUsername"], started["opencodePassword"], 30s));
        call_ok(app, how, std::string(how) == "engine_start" ? start_args() : json::object());
        ASSERT_TRUE(engine::wait_for_stopped_engines(engine::kStoppedEnginesWait));
        EXPECT_FALSE(process_alive(started["pid"].get<pid_t>()));
        auto asked = requests_of(dir, 0);
        ASSERT_EQ(asked.size(), 3u) << json(asked).dump();
        std::set<std::string> probes;
        for (size_t i = 0; i < 2; ++i) {
            probes.insert(asked[i]["method"].get<std::string>() + " " + asked[i]["path"].get<std::string>());
            EXPECT_EQ(asked[i]["directory"], project.string());
        }
        EXPECT_EQ(probes, (std::set<std::string>{"GET /agent", "GET /config/providers"}));
        EXPECT_EQ(asked[2]["method"], "POST");
        EXPECT_EQ(asked[2]["path"], "/global/dispose");
        for (const auto& r : asked) EXPECT_EQ(r["authorized"], true) << r.dump();
        EXPECT_EQ(info()["lastStderr"].dump().find("killed"), std::string::npos) << info().dump();
        call_ok(app, "engine_stop", json::object());
        ASSERT_TRUE(engine::wait_for_stopped_engines(engine::kStoppedEnginesWait));
    }
}

// An OpenCode that ignores its signal is killed once the grace has passed,
// and the error tail the page reads says so.
TEST_F(EngineWithFake, AnEngineThatDoesNotEndIsKilledAndTheTailSaysSo) {
    use_fake_script(dir, json::array({{{"ignoreSignals", true}}}));
    auto started = call_ok(app, "engine_start", start_args());
    ASSERT_TRUE(wait_for_health(started["baseUrl"], started["opencodeUsername"], started["opencodePassword"], 30s));
    pid_t pid = started["pid"];
    auto before = std::chrono::steady_clock::now();
    call_ok(app, "engine_stop", json::object());
    EXPECT_TRUE(process_alive(pid)) << "killed without its grace";
    ASSERT_TRUE(engine::wait_for_stopped_engines(engine::kStoppedEnginesWait));
    EXPECT_GE(std::chrono::steady_clock::now() - before, kOpencodeSignalGrace);
    EXPECT_FALSE(process_alive(pid));
    std::string tail = info()["lastStderr"].is_string() ? info()["lastStderr"].get<std::string>() : "";
    EXPECT_NE(tail.find("OpenCode (pid " + std::to_string(pid) + ") did not end within 5 s of SIGINT and was killed"),
              std::string::npos)
        << tail;
}

}  // namespace
}  // namespace corvina::itest
