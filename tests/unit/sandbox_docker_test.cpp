// The Docker tooling against the tests' fake docker and small scripts: the
// candidate search, the runner's deadlines and fallbacks (and that nothing it
// started is left running), output cutting, the readiness classification,
// the container-name rules, stop and clean-up. No test can reach a docker
// installed on this machine: the fixed install places are replaced and PATH
// holds only the tests' folders.
#include "orchestrator/sandbox.h"
#include "scoped_env.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

namespace corvina::orchestrator {
namespace {

namespace fs = std::filesystem;
using corvina::testing::fresh_dir;
using corvina::testing::ScopedEnv;
using corvina::testing::write_file;
using namespace std::chrono_literals;

fs::path script(const fs::path& dir, const std::string& name, const std::string& body) {
    fs::create_directories(dir);
    fs::path p = dir / name;
    write_file(p, "#!/bin/sh\n" + body);
    fs::permissions(p, fs::perms::owner_all);
    return p;
}

fs::path fake_docker_in(const fs::path& dir) {
    fs::create_directories(dir);
    fs::copy_file(CORVINA_FAKE_DOCKER, dir / "docker", fs::copy_options::overwrite_existing);
    fs::permissions(dir / "docker", fs::perms::owner_all);
    return dir / "docker";
}

bool alive(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    auto close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
}

// A process killed with its group ends a moment after the signal: waits up to
// 10 s for it to be gone (or a zombie).
bool ends(pid_t pid) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (alive(pid)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

pid_t read_pid(const fs::path& file) {
    std::ifstream in(file);
    pid_t pid = 0;
    in >> pid;
    return pid;
}

// A clean docker world: no fixed install places, no override variables, a
// PATH of the test's own folder (plus the basic tools the scripts use).
class DockerWorld {
public:
    explicit DockerWorld(const std::string& name)
        : m_root(fresh_dir(name)),
          m_fixed({}),
          m_path("PATH", ((m_root / "path").string() + ":/usr/bin:/bin").c_str()),
          m_a("TARNWELL_DOCKER_BIN", nullptr),
          m_b("TRNWLL_DOCKER_BIN", nullptr),
          m_c("DOCKER_BIN", nullptr),
          m_state("CORVINA_FAKE_DOCKER_STATE", (m_root / "state").string().c_str()),
          m_info("FAKE_DOCKER_INFO", nullptr),
          m_fault("FAKE_DOCKER_FAULT", nullptr) {
        fs::create_directories(m_root / "path");
        m_old_sink = set_sandbox_log_sink([this](const std::string& line) {
            std::lock_guard lock(m_mutex);
            m_log.push_back(line);
        });
    }
    ~DockerWorld() { set_sandbox_log_sink(m_old_sink); }

    const fs::path& root() const { return m_root; }
    fs::path path_dir() const { return m_root / "path"; }
    fs::path state() const { return m_root / "state"; }
    std::vector<std::string> log() {
        std::lock_guard lock(m_mutex);
        return m_log;
    }
    bool logged(const std::string& needle) {
        for (const auto& line : log())
            if (line.find(needle) != std::string::npos) return true;
        return false;
    }

private:
    fs::path m_root;
    ScopedDockerFixedPaths m_fixed;
    ScopedEnv m_path, m_a, m_b, m_c, m_state, m_info, m_fault;
    SandboxLogSink m_old_sink;
    std::mutex m_mutex;
    std::vector<std::string> m_log;
};

TEST(DockerCandidates, SearchOrderOverridesAndDuplicates) {
    DockerWorld world("candidates");
    fs::path a = script(world.root() / "a", "docker", "exit 0\n");
    fs::path b = script(world.root() / "b", "docker", "exit 0\n");
    fs::path exe_only = world.root() / "exe";
    script(exe_only, "docker.exe", "exit 0\n");
    fs::path fixed = script(world.root() / "fixed", "docker", "exit 0\n");
    fs::path on_path = script(world.path_dir(), "docker", "exit 0\n");
    fs::create_directories(world.root() / "dir-named-docker" / "docker");
    using Opt = std::optional<std::string>;
    struct Case {
        const char* name;
        Opt tarnwell, trnwll, docker;
        std::vector<std::string> fixed;
        std::vector<std::string> want;
    };
    std::string path_list = exe_only.string() + ":" + world.path_dir().string() + ":" +
                            (world.root() / "dir-named-docker").string();
    ScopedEnv path("PATH", path_list.c_str());
    std::vector<Case> cases = {
        {"PATH only; docker.exe and a folder named docker are not candidates", {}, {}, {}, {}, {on_path}},
        {"overrides first, in variable order", b.string(), {}, a.string(), {}, {b, a, on_path}},
        {"blank override adds nothing", "   ", {}, {}, {}, {on_path}},
        {"same path twice is listed once, at the first place", a.string(), a.string(), {}, {}, {a, on_path}},
        {"override trimmed", " " + a.string() + " ", {}, {}, {}, {a, on_path}},
        {"missing override skipped", "/nonexistent/docker", {}, {}, {}, {on_path}},
        {"fixed places last, missing ones dropped", {}, {}, {}, {"/nonexistent/x/docker", fixed}, {on_path, fixed}},
        {"a fixed place already on PATH once", {}, {}, {}, {on_path}, {on_path}},
    };
    auto c_str = [](const Opt& v) { return v ? v->c_str() : nullptr; };
    for (const auto& c : cases) {
        ScopedEnv t("TARNWELL_DOCKER_BIN", c_str(c.tarnwell));
        ScopedEnv r("TRNWLL_DOCKER_BIN", c_str(c.trnwll));
        ScopedEnv d("DOCKER_BIN", c_str(c.docker));
        ScopedDockerFixedPaths f(c.fixed);
        EXPECT_EQ(docker_binary_candidates(), c.want) << c.name;
    }
}

TEST(DockerRunner, NoCandidateAndNoDockerOnPathGivesTheExactText) {
    DockerWorld world("none");
    auto run = run_docker_with_timeout({"--version"}, 2);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(),
              "Failed to run docker: Failed to run docker: No such file or directory (os error 2) (Set TARNWELL_DOCKER_BIN "
              "(or TRNWLL_DOCKER_BIN) to your docker binary, e.g. /opt/homebrew/bin/docker)");
}

TEST(DockerRunner, HangingCandidateIsKilledWithItsGroupThenPlainDockerIsTried) {
    DockerWorld world("hang");
    fs::path pids = world.root() / "pids";
    fs::path hang = script(world.root() / "hang", "docker",
                           "printf partial\nsleep 3600 &\necho $! > '" + pids.string() + ".child'\necho $$ > '" +
                               pids.string() + ".self'\nexec sleep 3600\n");
    ScopedEnv t("TARNWELL_DOCKER_BIN", hang.c_str());
    auto started = std::chrono::steady_clock::now();
    auto run = run_docker_with_timeout({"--version"}, 2);
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(), "Failed to run docker: Timed out after 2000ms running " + hang.string() +
                               " --version; Failed to run docker: No such file or directory (os error 2) (Set "
                               "TARNWELL_DOCKER_BIN (or TRNWLL_DOCKER_BIN) to your docker binary, e.g. "
                               "/opt/homebrew/bin/docker)");
    EXPECT_GE(took, 2s);
    EXPECT_LT(took, 10s);
    EXPECT_TRUE(world.logged("[timeout-helper] Killing " + hang.string() + " after 2000ms timeout"));
    EXPECT_TRUE(world.logged("[timeout-helper] Command timed out: " + hang.string() + " --version (stdout: 7 bytes, stderr: 0 bytes)"));
    // Neither the command nor what it started outlives the deadline.
    pid_t self = read_pid(pids.string() + ".self"), child = read_pid(pids.string() + ".child");
    ASSERT_GT(self, 0);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(ends(self));
    EXPECT_TRUE(ends(child));
}

TEST(DockerRunner, AfterAHangingCandidateTheNextOneAnswers) {
    DockerWorld world("fallback");
    fs::path hang = script(world.root() / "hang", "docker", "exec sleep 3600\n");
    fs::path fake = fake_docker_in(world.path_dir());
    ScopedEnv t("TARNWELL_DOCKER_BIN", hang.c_str());
    auto run = run_docker_with_timeout({"--version"}, 2);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->executable, fake.string());
    EXPECT_EQ(run->output.status, 0);
    EXPECT_EQ(run->output.out, "Docker version 27.0.3, build fake0\n");
}

TEST(DockerRunner, OutputsAndExitCodes) {
    DockerWorld world("outputs");
    fs::path fake = fake_docker_in(world.path_dir());
    struct Case {
        const char* fault;
        int32_t status;
        size_t out_size;
        std::string out_contains;
    };
    std::vector<Case> cases = {
        {"*=exit:7", 7, 0, ""},
        {"*=big", 0, 60000, "xxxx"},
        {"*=badutf8", 0, std::string("ok \xEF\xBF\xBD\xEF\xBF\xBD end\n").size(), "ok \xEF\xBF\xBD\xEF\xBF\xBD end"},
    };
    for (const auto& c : cases) {
        ScopedEnv f("FAKE_DOCKER_FAULT", c.fault);
        auto run = run_docker_with_timeout({"info"}, 8);
        ASSERT_TRUE(run) << c.fault << ": " << run.error();
        EXPECT_EQ(run->output.status, c.status) << c.fault;
        EXPECT_EQ(run->output.out.size(), c.out_size) << c.fault;
        EXPECT_NE(run->output.out.find(c.out_contains), std::string::npos) << c.fault;
    }
    // Any exit code ends the search: one call only.
    std::ifstream calls(world.state() / "calls.log");
    int n = 0;
    for (std::string line; std::getline(calls, line);) ++n;
    EXPECT_EQ(n, 3);
}

TEST(DockerRunner, AGrandchildHoldingTheOutputDoesNotHoldTheCaller) {
    DockerWorld world("grandchild");
    fs::path pid_file = world.root() / "grandchild.pid";
    fs::path docker = script(world.path_dir(), "docker",
                             "sleep 3600 &\necho $! > '" + pid_file.string() + "'\necho answered\nexit 0\n");
    auto started = std::chrono::steady_clock::now();
    auto run = run_docker_with_timeout({"ps", "-a"}, 8);
    ASSERT_TRUE(run) << run.error();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(run->output.out, "answered\n");
    pid_t grandchild = read_pid(pid_file);
    ASSERT_GT(grandchild, 0);
    // The command's group ends with it.
    auto until = std::chrono::steady_clock::now() + 10s;
    while (alive(grandchild) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(alive(grandchild));
}

TEST(DockerRunner, CancelEndsARunningCommandAtOnce) {
    DockerWorld world("cancel");
    script(world.path_dir(), "docker", "exec sleep 3600\n");
    Cancel cancel;
    std::thread raiser([&] {
        std::this_thread::sleep_for(300ms);
        cancel.raise();
    });
    auto started = std::chrono::steady_clock::now();
    auto run = run_docker_with_timeout({"info"}, 20, &cancel);
    raiser.join();
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(), "Corvina is exiting");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(DockerOutput, TruncationForDisplay) {
    std::string two = "\xC3\xA9";  // one two-byte character
    std::string straddling = std::string(1199, 'a') + two + std::string(299, 'b');
    ASSERT_EQ(straddling.size(), 1500u);
    struct Case {
        const char* name;
        std::string in;
        std::string want;
    };
    std::vector<Case> cases = {
        {"short text trimmed", "  hello \n", "hello"},
        {"exactly 1200 bytes after trimming", " " + std::string(1200, 'z') + "\n", std::string(1200, 'z')},
        {"1201 bytes", std::string(1201, 'z'), std::string(1200, 'z') + "...[truncated]"},
        {"a character across the limit is left out whole", straddling, std::string(1199, 'a') + "...[truncated]"},
    };
    for (const auto& c : cases) EXPECT_EQ(truncate_docker_output(c.in), c.want) << c.name;
    std::string big(60000, 'l');
    EXPECT_EQ(truncate_for_display(big, 48000), std::string(48000, 'l') + "...[truncated]");
}

TEST(DockerDoctor, ClassifiesReadinessFromTheFake) {
    DockerWorld world("doctor");
    fs::path fake = fake_docker_in(world.root() / "bin");
    ScopedEnv t("TARNWELL_DOCKER_BIN", fake.c_str());
    struct Case {
        const char* info;
        const char* fault;
        bool installed, daemon, permission, ready;
        std::optional<std::string> server_version;
        std::optional<std::string> error_start;
    };
    std::vector<Case> cases = {
        {"ready", nullptr, true, true, true, true, "27.0.3", std::nullopt},
        {"daemon-down", nullptr, true, false, true, false, std::nullopt, "Cannot connect to the Docker daemon"},
        {"permission-denied", nullptr, true, false, false, false, std::nullopt, "permission denied while trying"},
        {"ready", "--version=exit:3", false, false, false, false, std::nullopt, "docker --version failed (status 3): fake docker failure"},
        {"ready", "info=exit:4", true, true, true, false, std::nullopt, "fake docker failure"},
    };
    for (const auto& c : cases) {
        ScopedEnv i("FAKE_DOCKER_INFO", c.info);
        ScopedEnv f("FAKE_DOCKER_FAULT", c.fault);
        auto r = run_sandbox_doctor();
        std::string label = std::string(c.info) + "/" + (c.fault ? c.fault : "-");
        EXPECT_EQ(r.installed, c.installed) << label;
        EXPECT_EQ(r.daemon_running, c.daemon) << label;
        EXPECT_EQ(r.permission_ok, c.permission) << label;
        EXPECT_EQ(r.ready, c.ready) << label;
        EXPECT_EQ(r.server_version, c.server_version) << label;
        if (c.error_start) {
            ASSERT_TRUE(r.error) << label;
            EXPECT_EQ(r.error->rfind(*c.error_start, 0), 0u) << label << ": " << *r.error;
        } else {
            EXPECT_FALSE(r.error) << label;
        }
        ASSERT_TRUE(r.debug);
        EXPECT_EQ(r.debug->candidates, std::vector<std::string>{fake.string()}) << label;
        EXPECT_EQ(r.debug->selected_bin, fake.string()) << label;
        if (c.installed) {
            EXPECT_EQ(r.client_version, "Docker version 27.0.3, build fake0") << label;
        }
    }
    json j = run_sandbox_doctor().to_json();
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"installed", "daemonRunning", "permissionOk", "ready", "clientVersion",
                                              "serverVersion", "debug"}));
}

TEST(DockerDoctor, NoDockerAtAll) {
    DockerWorld world("doctor-none");
    auto r = run_sandbox_doctor();
    EXPECT_FALSE(r.installed || r.daemon_running || r.permission_ok || r.ready);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->rfind("Failed to run docker: Failed to run docker: ", 0), 0u) << *r.error;
    json j = r.to_json();
    EXPECT_FALSE(j.contains("clientVersion"));
    EXPECT_FALSE(j["debug"].contains("selectedBin"));
    EXPECT_TRUE(world.logged("[sandbox-doctor]"));
}

TEST(DockerDoctor, ClassificationTexts) {
    struct Case {
        const char* text;
        bool permission_ok, daemon_running;
    };
    std::vector<Case> cases = {
        {"permission denied while trying to connect to the Docker daemon socket at unix:///var/run/docker.sock: ... dial unix ...", false, false},
        {"Cannot connect to the Docker daemon at unix:///var/run/docker.sock. Is the docker daemon running?", true, false},
        {"error during connect: this error may indicate", true, false},
        {"Access is denied.", false, true},
        {"some other failure", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(docker_permission_ok(c.text), c.permission_ok) << c.text;
        EXPECT_EQ(docker_daemon_running(c.text), c.daemon_running) << c.text;
    }
}

TEST(DockerContainers, NamesOfThisApplication) {
    EXPECT_EQ(sandbox_container_names(" tarnwell-orchestrator-a \n\nother\ntarnwell-dev-x\r\ntrnwll-y\nmy-tarnwell-dev-z\n"),
              (std::vector<std::string>{"tarnwell-orchestrator-a", "tarnwell-dev-x", "trnwll-y"}));
    EXPECT_TRUE(sandbox_container_names("").empty());
}

TEST(DockerContainers, StopChecksTheNameBeforeDocker) {
    DockerWorld world("stop");
    fake_docker_in(world.path_dir());
    struct Case {
        const char* name;
        std::optional<std::string> error;
    };
    std::vector<Case> cases = {
        {"   ", "containerName is required"},
        {"other", "Refusing to stop container: expected name starting with 'tarnwell-orchestrator-'"},
        {"tarnwell-dev-x", "Refusing to stop container: expected name starting with 'tarnwell-orchestrator-'"},
        {"tarnwell-orchestrator-a b", "containerName contains invalid characters"},
        {"tarnwell-orchestrator-a/b", "containerName contains invalid characters"},
        {"tarnwell-orchestrator-caf\xC3\xA9", "containerName contains invalid characters"},
        {"tarnwell-orchestrator-", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = sandbox_stop(c.name);
        if (c.error) {
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error(), *c.error) << c.name;
        } else {
            ASSERT_TRUE(r) << c.name << ": " << r.error();
        }
    }
    // A valid name, trimmed, reaches docker; a missing container is an answer.
    auto missing = sandbox_stop("  tarnwell-orchestrator-abc ");
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_EQ((*missing)["ok"], false);
    EXPECT_EQ((*missing)["status"], 1);
    EXPECT_NE((*missing)["stderr"].get<std::string>().find("No such container: tarnwell-orchestrator-abc"), std::string::npos);
    fs::create_directories(world.state() / "containers" / "tarnwell-orchestrator-abc");
    auto stopped = sandbox_stop("tarnwell-orchestrator-abc");
    ASSERT_TRUE(stopped);
    EXPECT_EQ(*stopped, json({{"ok", true}, {"status", 0}, {"stdout", "tarnwell-orchestrator-abc\n"}, {"stderr", ""}}));
}

TEST(DockerContainers, CleanupRemovesOnlyOurContainersOnceEach) {
    DockerWorld world("cleanup");
    fs::path calls = world.root() / "calls";
    script(world.path_dir(), "docker",
           "echo \"$*\" >> '" + calls.string() +
               "'\n"
               "case $1 in\n"
               "  ps) printf 'tarnwell-dev-x\\nother\\ntrnwll-b\\ntarnwell-dev-x\\ntarnwell-orchestrator-bad\\n' ;;\n"
               "  rm) [ \"$3\" = tarnwell-orchestrator-bad ] && { echo 'device busy' >&2; exit 1; }; echo \"$3\" ;;\n"
               "esac\n");
    auto r = sandbox_cleanup_containers();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->candidates, (std::vector<std::string>{"tarnwell-dev-x", "tarnwell-orchestrator-bad", "trnwll-b"}));
    EXPECT_EQ(r->removed, (std::vector<std::string>{"tarnwell-dev-x", "trnwll-b"}));
    EXPECT_EQ(r->errors, (std::vector<std::string>{"tarnwell-orchestrator-bad: exit 1: device busy"}));
    EXPECT_EQ(corvina::testing::read_file(calls),
              "ps -a --format {{.Names}}\nrm -f tarnwell-dev-x\nrm -f tarnwell-orchestrator-bad\nrm -f trnwll-b\n");
}

TEST(DockerContainers, CleanupFailsWhenTheListingFails) {
    DockerWorld world("cleanup-fails");
    fake_docker_in(world.path_dir());
    ScopedEnv f("FAKE_DOCKER_FAULT", "ps=exit:3");
    auto r = sandbox_cleanup_containers();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "docker ps -a failed (status 3): fake docker failure");
}

}  // namespace
}  // namespace corvina::orchestrator
