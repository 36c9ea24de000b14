// Sandbox figures.
//
//   corvina_bench_sandbox [rounds]
//
// 1. The Docker runner's overshoot past its deadline: one candidate that never
//    ends, deadlines of 1 and 2 s; the time past the deadline until the runner
//    has killed the command's group, collected its output and answered.
// 2. A sandbox start as the interface drives it, with the tests' fake docker
//    and the orchestrator stand-in: sandbox_doctor, then
//    orchestrator_start_detached in Docker mode until its host answers and
//    hands out an owner token; beside it, the same stand-in host started by
//    hand (`tarnwell-orchestrator start --detach`) until its /health answers.
// 3. The end-to-end probe with one hanging candidate before the fake docker,
//    so every docker command waits out its deadline once.
//
// Runs in a temporary HOME/XDG sandbox; prints figures, never fails on them.
#include "lib/dispatch.h"
#include "orchestrator/docker.h"
#include "support/test_env.h"
#include "util/http_client.h"
#include "util/ports.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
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

double ms_since(Steady::time_point t) { return std::chrono::duration<double, std::milli>(Steady::now() - t).count(); }

void print(const char* label, std::vector<double> v) {
    v.erase(std::remove(v.begin(), v.end(), -1.0), v.end());
    if (v.empty()) {
        std::printf("  %-56s no successful round\n", label);
        return;
    }
    std::sort(v.begin(), v.end());
    std::printf("  %-56s median %8.1f ms   min %8.1f   max %8.1f   (n=%zu)\n", label, v[v.size() / 2], v.front(),
                v.back(), v.size());
}

fs::path script(const fs::path& dir, const std::string& body) {
    fs::create_directories(dir);
    fs::path p = dir / "docker";
    std::ofstream(p) << "#!/bin/sh\n" << body;
    fs::permissions(p, fs::perms::owner_all);
    return p;
}

// Ends the detached hosts the rounds left (their notes hold the pids).
void stop_hosts() {
    fs::path hosts = fs::path(std::getenv("HOME")) / ".tarnwell" / "tarnwell-orchestrator" / "hosts";
    std::error_code ec;
    for (auto& entry : fs::directory_iterator(hosts, ec)) {
        if (entry.path().extension() != ".json") continue;
        json note = json::parse(std::ifstream(entry.path()), nullptr, false);
        if (note.is_object() && note.value("pid", 0) > 0) ::kill(note.value("pid", 0), SIGTERM);
    }
    std::this_thread::sleep_for(1500ms);
}

double start_by_hand(const fs::path& workspace) {
    auto port = find_free_port();
    if (!port) return -1;
    auto t0 = Steady::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("TARNWELL_TOKEN", "bench-client", 1);
        ::setenv("TARNWELL_HOST_TOKEN", "bench-host", 1);
        std::string program = std::string(CORVINA_BUILD_DIR) + "/sidecars/tarnwell-orchestrator";
        std::string p = std::to_string(*port);
        ::execl(program.c_str(), program.c_str(), "start", "--workspace", workspace.c_str(), "--tarnwell-port", p.c_str(),
                "--detach", "--run-id", ("by-hand-" + p).c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string url = "http://127.0.0.1:" + std::to_string(*port) + "/health";
    double took = -1;
    for (auto until = t0 + 60s; Steady::now() < until; std::this_thread::sleep_for(10ms)) {
        auto answer = http_request("GET", url, {}, "", HttpLimits{200ms, 1000ms, 1000ms});
        if (answer && answer->status == 200) {
            took = ms_since(t0);
            break;
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return took;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const auto& root = testing::sandbox_root();
    ::setenv("OPENCODE_DISABLE_MODELS_FETCH", "1", 1);
    ::setenv("OPENCODE_DISABLE_AUTOUPDATE", "1", 1);
    ::unsetenv("TRNWLL_DOCKER_BIN");
    ::unsetenv("DOCKER_BIN");
    ::setenv("PATH", "/usr/bin:/bin", 1);
    orchestrator::ScopedDockerFixedPaths no_fixed({});
    orchestrator::set_sandbox_log_sink([](const std::string&) {});
    fs::path hang = script(root / "hang", "exec sleep 3600\n");
    fs::path fake_dir = root / "fake";
    fs::create_directories(fake_dir);
    fs::copy_file(CORVINA_FAKE_DOCKER, fake_dir / "docker", fs::copy_options::overwrite_existing);
    ::setenv("CORVINA_FAKE_DOCKER_STATE", (root / "docker-state").c_str(), 1);

    std::printf("Docker runner, one candidate that never ends (%d rounds)\n", rounds);
    ::setenv("TARNWELL_DOCKER_BIN", hang.c_str(), 1);
    for (uint64_t deadline : {1, 2}) {
        std::vector<double> over;
        for (int i = 0; i < rounds; ++i) {
            auto t0 = Steady::now();
            auto run = orchestrator::run_docker_with_timeout({"info"}, deadline);
            over.push_back(run ? -1 : ms_since(t0) - static_cast<double>(deadline) * 1000);
        }
        std::string label = "past a " + std::to_string(deadline) + " s deadline";
        print(label.c_str(), over);
    }

    std::printf("Sandbox start with the fake docker and the stand-in host (%d rounds)\n", rounds);
    ::setenv("TARNWELL_DOCKER_BIN", (fake_dir / "docker").c_str(), 1);
    BenchApp app;
    std::vector<double> create, by_hand;
    for (int i = 0; i < rounds; ++i) {
        fs::path ws = root / ("ws-" + std::to_string(i));
        fs::create_directories(ws);
        auto t0 = Steady::now();
        auto doctor = dispatch_and_wait(app, "sandbox_doctor", json::object());
        auto host = dispatch_and_wait(app, "orchestrator_start_detached",
                                      {{"workspacePath", ws.string()}, {"sandboxBackend", "docker"}, {"runId", "bench-" + std::to_string(i)}});
        create.push_back(doctor.ok && host.ok ? ms_since(t0) : -1);
        if (!host.ok) std::fprintf(stderr, "start failed: %s\n", host.body.c_str());
        by_hand.push_back(start_by_hand(ws));
        stop_hosts();
    }
    print("doctor + detached start until healthy, owner token", create);
    print("stand-in host started by hand until healthy", by_hand);

    std::printf("Sandbox probe with one hanging candidate before the fake docker\n");
    ::setenv("TARNWELL_DOCKER_BIN", hang.c_str(), 1);
    ::setenv("PATH", (fake_dir.string() + ":/usr/bin:/bin").c_str(), 1);
    auto t0 = Steady::now();
    auto probe = dispatch_and_wait(app, "sandbox_debug_probe", json::object());
    double took = ms_since(t0);
    json report = json::parse(probe.body, nullptr, false);
    std::printf("  %-56s %8.1f ms (ready=%s)\n", "probe total", took,
                report.is_object() ? report.value("ready", false) ? "true" : "false" : "?");
    stop_hosts();
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
