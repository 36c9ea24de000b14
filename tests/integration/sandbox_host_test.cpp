// Detached workspace hosts and the sandbox probe against the stand-ins: the
// orchestrator from sidecars/ starts a real host (Tarnwell server stand-in in
// front of OpenCode), the tests' fake docker keeps the "container" state, and
// the stand-in's fault switches make the host slow, unavailable or stingy
// with tokens. No test can reach a docker installed on this machine.
#include "lib/dispatch.h"
#include "orchestrator/detached.h"
#include "orchestrator/docker.h"
#include "support.h"
#include "support/test_env.h"
#include "unit/scoped_env.h"
#include "util/http_client.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <mutex>

namespace corvina::itest {
namespace {

namespace fs = std::filesystem;
using corvina::testing::ScopedEnv;
using namespace std::chrono_literals;
using orchestrator::ScopedDockerFixedPaths;

// One progress event as the webview would get it, with its JSON text already taken apart by
// SandboxWorld::events(). Tests compare the stages to follow the course of a start, and the
// payloads for the details of a step.
struct Progress {
    std::string stage, message;
    json payload;
};

// The test's world: an App whose sidecars are the build's, a PATH without
// docker, the fake docker as the only candidate (unless `with_docker` is
// false), and every progress event and log line captured.
class SandboxWorld {
public:
    // Members are initialised in the order they are declared, so m_root is ready when m_state
    // builds its path from it. Emptying the fixed paths, shortening PATH and clearing the other
    // two variables leaves TARNWELL_DOCKER_BIN as the one way to find a docker.
    explicit SandboxWorld(bool with_docker = true)
        : m_root(corvina::testing::fresh_dir("sandbox")),
          m_fixed({}),
          m_path("PATH", "/usr/bin:/bin"),
          m_bin("TARNWELL_DOCKER_BIN", with_docker ? CORVINA_FAKE_DOCKER : nullptr),
          m_b("TRNWLL_DOCKER_BIN", nullptr),
          m_c("DOCKER_BIN", nullptr),
          m_state("CORVINA_FAKE_DOCKER_STATE", (m_root / "docker-state").string().c_str()) {
        // The folder must exist before a start: the launcher refuses a missing one, as the "gone"
        // case below shows.
        fs::create_directories(m_root / "ws");
        // The previous sink is kept so that the destructor can put it back. The lock guards the
        // lines against a reader in everything_shown() while a line is being added.
        m_old_sink = orchestrator::set_sandbox_log_sink([this](const std::string& line) {
            std::lock_guard lock(m_mutex);
            m_log.push_back(line);
        });
    }
    ~SandboxWorld() {
        // The sink holds a pointer to this object, so it has to be replaced before the members it
        // writes to are destroyed.
        orchestrator::set_sandbox_log_sink(m_old_sink);
        // A detached host outlives the command that started it. Each one noted is told to end and
        // then waited for, up to 20 seconds, so that it does not run on into the next test. The
        // environment overrides still hold here, because members are destroyed after this body.
        for (pid_t pid : m_hosts) {
            ::kill(pid, SIGTERM);
            wait_until([&] { return !process_alive(pid); }, 20s);
        }
    }

    TestApp app;
    fs::path workspace() const { return m_root / "ws"; }
    fs::path docker_state() const { return m_root / "docker-state"; }

    // Keeps only the sandbox progress events, in the order they were sent. The tests call it after
    // dispatch_and_wait has returned, when the command has given its answer.
    std::vector<Progress> events() {
        std::vector<Progress> out;
        for (const auto& [name, payload] : app.webview_events) {
            if (name != orchestrator::kSandboxProgressEvent) continue;
            json j = json::parse(payload);
            out.push_back({j["stage"], j["message"], j["payload"]});
        }
        return out;
    }
    std::vector<std::string> stages() {
        std::vector<std::string> out;
        for (const auto& e : events()) out.push_back(e.stage);
        return out;
    }
    // Joins the webview payloads, whatever the event's name, with the captured log lines, so that
    // one search for a secret covers both ways it could be shown.
    std::string everything_shown() {
        std::string all;
        for (const auto& [name, payload] : app.webview_events) all += payload + "\n";
        std::lock_guard lock(m_mutex);
        for (const auto& line : m_log) all += line + "\n";
        return all;
    }
    // The host of a run, stopped when the test ends.
    pid_t note_host(const std::string& run_id) {
        // The process id comes from the note kept under HOME for the run, not from the command's
        // reply, so this also works after a start that failed. HOME must be set. The note is
        // waited for, up to 20 seconds.
        fs::path note = fs::path(std::getenv("HOME")) / ".tarnwell" / "tarnwell-orchestrator" / "hosts" / (run_id + ".json");
        pid_t pid = 0;
        wait_until([&] { return fs::exists(note); }, 20s);
        std::ifstream in(note);
        // A missing or broken note gives a discarded value here instead of an exception; the pid
        // then stays 0.
        json j = json::parse(in, nullptr, false);
        if (j.is_object()) pid = j.value("pid", 0);
        // Only a positive id may be stored: kill() with 0 would signal the test program's own
        // process group.
        if (pid > 0) m_hosts.push_back(pid);
        return pid;
    }

private:
    // Keep this before m_state, whose value is made from it.
    fs::path m_root;
    ScopedDockerFixedPaths m_fixed;
    ScopedEnv m_path, m_bin, m_b, m_c, m_state;
    orchestrator::SandboxLogSink m_old_sink;
    std::mutex m_mutex;
    std::vector<std::string> m_log;
    std::vector<pid_t> m_hosts;
};

// The stages with consecutive waiting events folded into one.
std::vector<std::string> folded(std::vector<std::string> stages) {
    // How many waiting events come depends on the machine's speed. For example init,
    // corvina.waiting, corvina.waiting, corvina.healthy becomes init, corvina.waiting,
    // corvina.healthy. Other stages keep their repeats, so an unexpected second "spawned" would
    // still show.
    std::vector<std::string> out;
    for (auto& s : stages) {
        if (!out.empty() && out.back() == s && s == "corvina.waiting") continue;
        out.push_back(s);
    }
    return out;
}

// Asks the host for an owner token and returns the HTTP status, or -1 when no answer came, which
// matches no status a test expects.
int owner_token_status(const std::string& url, const std::string& host_token) {
    auto answer = http_request("POST", url + "/tokens", {{"X-Tarnwell-Host-Token", host_token}, {"Content-Type", "application/json"}},
                               R"({"scope":"owner"})");
    return answer ? answer->status : -1;
}

// The backend asked for is "podman", which is not treated as docker: the start gives a plain host,
// reports the backend as "none" and leaves the container keys out of the reply. The blanks around
// the folder must not matter either.
TEST(SandboxHost, PlainStartAnswersTheHostAndItsTokens) {
    SandboxWorld world(false);
    auto reply = dispatch_and_wait(world.app, "orchestrator_start_detached",
                                   {{"workspacePath", " " + world.workspace().string() + " "}, {"sandboxBackend", "podman"}, {"runId", "plain-1"}});
    ASSERT_TRUE(reply.ok) << reply.body;
    world.note_host("plain-1");
    json host = json::parse(reply.body);
    for (const char* key : {"sandboxBackend", "sandboxRunId", "sandboxContainerName"}) EXPECT_FALSE(host.contains(key)) << key;
    ASSERT_TRUE(host["ownerToken"].is_string());
    // No tokens were passed in, so the start had to make this one itself.
    EXPECT_EQ(host["token"].get<std::string>().size(), 36u);
    EXPECT_EQ(host["tarnwellUrl"], "http://127.0.0.1:" + std::to_string(host["port"].get<int>()));
    auto stages = folded(world.stages());
    // Only the first three stages and the last are pinned; what lies between depends on how long
    // the host takes to become healthy.
    std::vector<std::string> head(stages.begin(), stages.begin() + 3);
    EXPECT_EQ(head, (std::vector<std::string>{"init", "spawn.config", "spawned"}));
    EXPECT_EQ(stages.back(), "corvina.healthy");
    // rfind at position 0 gives 0 for a stage that begins with "docker.", so any docker step in a
    // plain start fails here.
    for (const auto& s : stages) EXPECT_TRUE(s.rfind("docker.", 0) != 0) << s;
    auto events = world.events();
    EXPECT_EQ(events[0].payload["containerName"], nullptr);
    EXPECT_EQ(events[0].payload["sandboxBackend"], "none");
    // The docker start in the next test counts 14, two more than this one.
    EXPECT_EQ(events[1].payload["argCount"], 12);
    EXPECT_EQ(events[1].payload["command"], "sidecar:tarnwell-orchestrator");
    // An owner token only for the right host token; no secret shown anywhere.
    std::string url = host["tarnwellUrl"];
    // The wrong token is tried first, then the one from the reply, so the 403 is shown to come
    // from the token and not from the route.
    EXPECT_EQ(owner_token_status(url, "wrong"), 403);
    EXPECT_EQ(owner_token_status(url, host["hostToken"]), 200);
    std::string shown = world.everything_shown();
    for (const char* key : {"token", "hostToken", "ownerToken"})
        EXPECT_EQ(shown.find(host[key].get<std::string>()), std::string::npos) << key;
}

TEST(SandboxHost, DockerStartFollowsTheContainerAndItsStopEndsTheHost) {
    SandboxWorld world;
    // Successive inspects by the fake report the container as created and then as running, which
    // gives the two states checked further down.
    ScopedEnv sequence("FAKE_DOCKER_INSPECT_SEQUENCE", "created,running");
    // The host answers 503 for a while, so the container is probed twice.
    ScopedEnv slow("CORVINA_STANDIN_FAIL_TARNWELL_SERVER", "health-503:3000");
    auto reply = dispatch_and_wait(world.app, "orchestrator_start_detached",
                                   {{"workspacePath", world.workspace().string()}, {"sandboxBackend", " Docker "},
                                    {"runId", "sandbox-lq2x9k3m-ab12cd"}, {"tarnwellToken", "client-t"}, {"tarnwellHostToken", "host-t"}});
    ASSERT_TRUE(reply.ok) << reply.body;
    // Kept for the end of the test, where this process must be gone after the container is
    // stopped.
    pid_t host_pid = world.note_host("sandbox-lq2x9k3m-ab12cd");
    json host = json::parse(reply.body);
    // The request said " Docker "; blanks and capitals are removed before the backend is chosen
    // and reported.
    EXPECT_EQ(host["sandboxBackend"], "docker");
    EXPECT_EQ(host["sandboxRunId"], "sandbox-lq2x9k3m-ab12cd");
    // The container's name is a fixed prefix followed by the run id, here 23 characters long and
    // used whole.
    EXPECT_EQ(host["sandboxContainerName"], "tarnwell-orchestrator-sandbox-lq2x9k3m-ab12cd");
    EXPECT_EQ(host["token"], "client-t");
    EXPECT_EQ(host["hostToken"], "host-t");

    auto stages = folded(world.stages());
    // A docker start has one fixed stage more than a plain one: docker.config, between init and
    // spawn.config.
    std::vector<std::string> head(stages.begin(), stages.begin() + 4);
    EXPECT_EQ(head, (std::vector<std::string>{"init", "docker.config", "spawn.config", "spawned"}));
    EXPECT_EQ(stages.back(), "corvina.healthy");
    std::vector<std::string> states;
    for (const auto& e : world.events()) {
        if (e.stage == "docker.container") states.push_back(e.payload["containerState"]);
        if (e.stage == "docker.config") {
            // The constructor left the override as the sole candidate, so a count above 1 would
            // mean that a docker of this machine could be picked.
            EXPECT_EQ(e.payload["candidateCount"], 1);
            EXPECT_EQ(e.payload["resolvedDockerBin"], CORVINA_FAKE_DOCKER);
            EXPECT_EQ(e.payload["hasTarnwellDockerBinOverride"], true);
            EXPECT_EQ(e.payload["hasDockerBinOverride"], false);
        }
        if (e.stage == "spawn.config") {
            EXPECT_EQ(e.payload["argCount"], 14);
        }
    }
    // These states come from the unfolded events, so a state reported twice would appear as an
    // extra entry and fail.
    EXPECT_EQ(states, (std::vector<std::string>{"created", "running"}));
    std::string shown = world.everything_shown();
    for (const char* secret : {"client-t", "host-t"}) EXPECT_EQ(shown.find(secret), std::string::npos) << secret;

    // The host registered itself as the container; stopping it ends the host.
    fs::path container = world.docker_state() / "containers" / "tarnwell-orchestrator-sandbox-lq2x9k3m-ab12cd";
    // Checked before the stop, so that the end of the host below can be put down to stopping this
    // container.
    ASSERT_TRUE(fs::exists(container / "pid"));
    auto stopped = dispatch_and_wait(world.app, "sandbox_stop", {{"containerName", "tarnwell-orchestrator-sandbox-lq2x9k3m-ab12cd"}});
    ASSERT_TRUE(stopped.ok) << stopped.body;
    EXPECT_EQ(json::parse(stopped.body)["ok"], true);
    // Polled, because the host may need a moment to end after the stop was answered.
    EXPECT_TRUE(wait_until([&] { return !process_alive(host_pid); }, 20s));
    auto cleaned = dispatch_and_wait(world.app, "sandbox_cleanup_tarnwell_containers", json::object());
    ASSERT_TRUE(cleaned.ok) << cleaned.body;
    // The stopped container is still a candidate, so stopping alone does not remove it; the
    // cleanup names it under both lists and then its folder is gone.
    EXPECT_EQ(json::parse(cleaned.body),
              json({{"candidates", {"tarnwell-orchestrator-sandbox-lq2x9k3m-ab12cd"}},
                    {"removed", {"tarnwell-orchestrator-sandbox-lq2x9k3m-ab12cd"}},
                    {"errors", json::array()}}));
    EXPECT_FALSE(fs::exists(container));
}

TEST(SandboxHost, AHostAnswering503TimesOutWithTheDetails) {
    SandboxWorld world(false);
    // Unlike "health-503:3000" above, this has no time after it, and the host does not become
    // healthy during the wait.
    ScopedEnv unavailable("CORVINA_STANDIN_FAIL_TARNWELL_SERVER", "health-503");
    auto reply = dispatch_and_wait(world.app, "orchestrator_start_detached",
                                   {{"workspacePath", world.workspace().string()}, {"runId", "busy-1"}});
    // The host outlives the start (the core lets go of it); the test ends it.
    world.note_host("busy-1");
    ASSERT_FALSE(reply.ok);
    // The elapsed time differs on each run, so the text before it and the text after it are
    // checked apart.
    EXPECT_EQ(reply.body.rfind("Timed out waiting for Corvina server (stage=corvina.healthcheck, elapsed_ms=", 0), 0u) << reply.body;
    // A plain start has no container to ask about, hence the state "unknown" and, below, no probe
    // error.
    EXPECT_NE(reply.body.find(", last_error=HTTP 503, container_state=unknown)"), std::string::npos) << reply.body;
    EXPECT_EQ(reply.body.find("container_probe_error"), std::string::npos);
    auto events = world.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().stage, "error");
    // The last event carries the same text as the reply, so the progress view and the caller are
    // told the same reason.
    EXPECT_EQ(events.back().payload["error"], reply.body);
}

// A launcher that fails at once is answered at once, with its status and the
// end of its stderr, instead of after the whole health wait; the tokens it
// was given never show.
TEST(SandboxHost, ALauncherThatFailsIsAnsweredWithItsStatusAndStderr) {
    struct Case {
        const char* name;
        bool docker;
        std::string folder;  // under the world's root
        // {folder} marks where the full path goes; it is known only once the case has its own
        // world.
        std::string error;
    };
    std::vector<Case> cases = {
        {"a missing folder", false, "gone",
         "The sandbox host's launcher exited with status 2 before Corvina server was ready (stderr: "
         "tarnwell-orchestrator start: Workspace folder not found: {folder})"},
        // A docker other than the fake, and no state folder: the stand-in refuses to run a container.
        {"Docker refused", true, "ws",
         "The sandbox host's launcher exited with status 2 before Corvina server was ready (stderr: "
         "tarnwell-orchestrator start: --sandbox docker is not available: this host cannot run workspaces in a "
         "container)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SandboxWorld world(c.docker);
        // Declared after the world, so this setting takes the place of the one made in the world's
        // constructor.
        ScopedEnv no_docker_state("CORVINA_FAKE_DOCKER_STATE", nullptr);
        // The fake behind a launcher of its own, so the stand-in does not take it for the fake.
        fs::path other_docker = world.workspace().parent_path() / "other-docker";
        {
            // The inner block closes the stream, so the script is completely written and no longer
            // open for writing when it is run.
            std::ofstream out(other_docker);
            // exec replaces the shell with the fake, and "$@" hands over the arguments unchanged,
            // including those with blanks.
            out << "#!/bin/sh\nexec '" << CORVINA_FAKE_DOCKER << "' \"$@\"\n";
        }
        fs::permissions(other_docker, fs::perms::owner_all);
        ScopedEnv docker_bin("TARNWELL_DOCKER_BIN", c.docker ? other_docker.c_str() : nullptr);
        std::string folder = (world.workspace().parent_path() / c.folder).string();
        json args = {{"workspacePath", folder}, {"runId", "refused-1"}, {"tarnwellToken", "client-t"},
                     {"tarnwellHostToken", "host-t"}};
        if (c.docker) args["sandboxBackend"] = "docker";
        auto reply = dispatch_and_wait(world.app, "orchestrator_start_detached", args);
        ASSERT_FALSE(reply.ok) << reply.body;
        std::string expected = c.error;
        // 8 is the length of "{folder}". The docker case has no marker and keeps its text as
        // written.
        if (auto at = expected.find("{folder}"); at != std::string::npos) expected.replace(at, 8, folder);
        // Compared whole, since nothing in this message depends on time: the status and the
        // launcher's own words must both be there.
        EXPECT_EQ(reply.body, expected);
        auto events = world.events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().stage, "error");
        EXPECT_EQ(events.back().payload["error"], reply.body);
        std::string shown = world.everything_shown();
        for (const char* secret : {"client-t", "host-t"}) EXPECT_EQ(shown.find(secret), std::string::npos) << secret;
    }
}

// A container seen to stop while its host never became healthy ends the wait
// then, with the container's state, though the launcher still waits.
TEST(SandboxHost, AContainerThatStopsBeforeTheHostIsReadyEndsTheWait) {
    SandboxWorld world;
    // The second inspect already finds the container stopped, while the fault below keeps the
    // health check failing, so the stopped container alone can end the wait.
    ScopedEnv sequence("FAKE_DOCKER_INSPECT_SEQUENCE", "created,exited");
    ScopedEnv unavailable("CORVINA_STANDIN_FAIL_TARNWELL_SERVER", "health-503");
    auto reply = dispatch_and_wait(world.app, "orchestrator_start_detached",
                                   {{"workspacePath", world.workspace().string()}, {"sandboxBackend", "docker"},
                                    {"runId", "stopped-1"}});
    // Noted before the assertions, so that the host is stopped at the end even if one of them
    // leaves the test early.
    world.note_host("stopped-1");
    ASSERT_FALSE(reply.ok) << reply.body;
    // Only the text up to the launcher's state is pinned; how that state is worded is left open.
    EXPECT_EQ(reply.body.rfind("Sandbox container exited before Corvina server was ready "
                               "(container=tarnwell-orchestrator-stopped-1, launcher ",
                               0),
              0u)
        << reply.body;
    // The start must end because of the container and not by running out of time.
    EXPECT_EQ(reply.body.find("Timed out"), std::string::npos) << reply.body;
    std::vector<std::string> states;
    for (const auto& e : world.events()) {
        if (e.stage == "docker.container") states.push_back(e.payload["containerState"]);
    }
    EXPECT_EQ(states, (std::vector<std::string>{"created", "exited"}));
    EXPECT_EQ(world.events().back().payload["error"], reply.body);
}

// The host becomes healthy but will not issue an owner token. The start still succeeds, and the
// reply's ownerToken reads as null.
TEST(SandboxHost, NoOwnerTokenIsNotAFailure) {
    SandboxWorld world(false);
    ScopedEnv refuse("CORVINA_STANDIN_FAIL_TARNWELL_SERVER", "refuse-tokens");
    auto reply = dispatch_and_wait(world.app, "orchestrator_start_detached",
                                   {{"workspacePath", world.workspace().string()}, {"runId", "stingy-1"}});
    ASSERT_TRUE(reply.ok) << reply.body;
    world.note_host("stingy-1");
    EXPECT_TRUE(json::parse(reply.body)["ownerToken"].is_null());
}

TEST(SandboxHost, InputsAreCheckedBeforeAnythingStarts) {
    SandboxWorld world(false);
    struct Case {
        json args;
        std::string error;
    };
    // The path and the run id both reach other programs, and the id also becomes part of a file
    // name and a container name. Hence the cases with a leading hyphen, which could be read as an
    // option, and the one with a slash.
    std::vector<Case> cases = {
        {{{"workspacePath", "  "}}, "workspacePath is required"},
        {{{"workspacePath", "relative/ws"}}, "workspacePath must be an absolute path"},
        {{{"workspacePath", "--help"}}, "workspacePath must be an absolute path"},
        {{{"workspacePath", world.workspace().string()}, {"runId", "-rf"}},
         "runId may hold only ASCII letters, digits, '.', '_' and '-', and must not start with '-'"},
        {{{"workspacePath", world.workspace().string()}, {"runId", "a/b c"}},
         "runId may hold only ASCII letters, digits, '.', '_' and '-', and must not start with '-'"},
    };
    for (const auto& c : cases) {
        auto reply = dispatch_and_wait(world.app, "orchestrator_start_detached", c.args);
        EXPECT_FALSE(reply.ok) << c.args.dump();
        EXPECT_EQ(reply.body, c.error) << c.args.dump();
    }
    // A refused request sends no progress at all, not even "init".
    EXPECT_TRUE(world.events().empty());
}

TEST(SandboxProbe, FullProbeWithTheFakeDockerLeavesNothingBehind) {
    SandboxWorld world;
    auto reply = dispatch_and_wait(world.app, "sandbox_debug_probe", json::object());
    ASSERT_TRUE(reply.ok) << reply.body;
    json report = json::parse(reply.body);
    EXPECT_EQ(report["ready"], true) << report.dump(2);
    std::string run_id = report["runId"];
    EXPECT_EQ(run_id.size(), 42u);
    // The probe's run id has 42 characters but the container takes only the first 24, so its name
    // is 22 + 24 = 46 characters long. The shorter ids used above go in whole.
    std::string container = "tarnwell-orchestrator-" + run_id.substr(0, 24);
    EXPECT_EQ(report["detachedHost"]["sandboxContainerName"], container);
    EXPECT_EQ(report["detachedHost"]["token"], "[REDACTED]");
    EXPECT_EQ(report["detachedHost"]["hostToken"], "[REDACTED]");
    std::string inspect = report["dockerInspect"]["stdout"];
    // Inspect output includes the container's environment, where the tokens appear again, so
    // redacting the host's own fields would not be enough.
    EXPECT_NE(inspect.find("TARNWELL_TOKEN=[REDACTED]"), std::string::npos) << inspect;
    EXPECT_NE(inspect.find("TARNWELL_HOST_TOKEN=[REDACTED]"), std::string::npos) << inspect;
    EXPECT_TRUE(report.contains("dockerLogs"));
    EXPECT_EQ(report["cleanup"]["containerName"], container);
    EXPECT_EQ(report["cleanup"]["containerRemoved"], true);
    EXPECT_EQ(report["cleanup"]["workspaceRemoved"], true);
    EXPECT_EQ(report["cleanup"]["errors"], json::array());
    // The disk is checked as well, because the report's cleanup flags alone would not show a
    // folder left behind.
    EXPECT_FALSE(fs::exists(report["workspacePath"].get<std::string>()));
    EXPECT_FALSE(fs::exists(world.docker_state() / "containers" / container));
}

// A container whose log is one very long line: the report shows its first
// 48000 bytes and the probe cleans up as always.
TEST(SandboxProbe, ALogOfOneLongLineIsCutAndTheProbeEnds) {
    struct Case {
        const char* fault;
        std::string head;
    };
    // Both heads are exactly 48000 bytes: 48000 times 'x', or the 5 of "blob=" plus 47995 times
    // 'A'.
    for (const Case& c : {Case{"logs=big", std::string(48000, 'x')}, Case{"logs=bigtoken", "blob=" + std::string(47995, 'A')}}) {
        SandboxWorld world;
        ScopedEnv fault("FAKE_DOCKER_FAULT", c.fault);
        auto reply = dispatch_and_wait(world.app, "sandbox_debug_probe", json::object());
        ASSERT_TRUE(reply.ok) << c.fault << ": " << reply.body;
        json report = json::parse(reply.body);
        EXPECT_EQ(report["ready"], true) << c.fault;
        // The marker is added after the 48000 bytes and does not count towards them. The long run
        // of letters in the second case is expected as it is, not redacted.
        EXPECT_EQ(report["dockerLogs"]["stdout"], c.head + "...[truncated]") << c.fault;
        EXPECT_EQ(report["cleanup"]["containerRemoved"], true) << c.fault;
        EXPECT_EQ(report["cleanup"]["workspaceRemoved"], true) << c.fault;
        EXPECT_FALSE(fs::exists(report["workspacePath"].get<std::string>())) << c.fault;
    }
}

// A missing docker is a finding and not a failed command: the reply is ok, and the report carries
// ready=false with the reason.
TEST(SandboxProbe, WithoutDockerNothingStartsAndTheFolderGoes) {
    SandboxWorld world(false);
    auto reply = dispatch_and_wait(world.app, "sandbox_debug_probe", json::object());
    ASSERT_TRUE(reply.ok) << reply.body;
    json report = json::parse(reply.body);
    EXPECT_EQ(report["ready"], false);
    EXPECT_EQ(report["doctor"]["installed"], false);
    EXPECT_EQ(report["error"].get<std::string>().rfind("Failed to run docker: ", 0), 0u);
    // No container was started, so there is no name to report, while the workspace folder had been
    // made and must be removed.
    EXPECT_FALSE(report["cleanup"].contains("containerName"));
    EXPECT_EQ(report["cleanup"]["containerRemoved"], false);
    EXPECT_EQ(report["cleanup"]["workspaceRemoved"], true);
    EXPECT_FALSE(report.contains("detachedHost"));
    EXPECT_TRUE(world.events().empty());
}

}  // namespace
}  // namespace corvina::itest
