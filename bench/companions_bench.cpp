// Engine start with its companions.
//
//   corvina_bench_companions [rounds]
//
// 1. engine_start until OpenCode (the real one from sidecars/) answers its
//    health: orchestrator runtime beside the direct runtime, rounds alternating.
// 2. The full engine start (OpenCode, Tarnwell server with its health wait and
//    owner token, router with its health) with the scriptable fake OpenCode
//    and the stand-ins, which answer at once: the command's own time.
//
// Runs in a temporary HOME/XDG sandbox; prints figures, never fails on them.
#include "lib/dispatch.h"
#include "lib/lifecycle.h"
#include "support/test_env.h"

#include <httplib.h>

#include <algorithm>
#include <cstdio>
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

bool healthy(const std::string& base, const std::string& user, const std::string& pass) {
    httplib::Client client(base);
    client.set_connection_timeout(0, 200 * 1000);
    client.set_read_timeout(0, 300 * 1000);
    client.set_basic_auth(user, pass);
    auto res = client.Get("/global/health");
    return res && res->status == 200;
}

double ms_since(Steady::time_point t) { return std::chrono::duration<double, std::milli>(Steady::now() - t).count(); }

// engine_start, then polls OpenCode's health; -1 when either fails.
double start_until_healthy(App& app, const json& args, bool wait_health) {
    auto t0 = Steady::now();
    auto r = dispatch_and_wait(app, "engine_start", args);
    if (!r.ok) {
        std::fprintf(stderr, "engine_start failed: %s\n", r.body.c_str());
        return -1;
    }
    if (!wait_health) return ms_since(t0);
    json info = json::parse(r.body);
    auto until = t0 + 60s;
    while (Steady::now() < until) {
        if (healthy(info["baseUrl"], info["opencodeUsername"], info["opencodePassword"])) return ms_since(t0);
        std::this_thread::sleep_for(20ms);
    }
    return -1;
}

void print(const char* label, std::vector<double> v) {
    v.erase(std::remove(v.begin(), v.end(), -1.0), v.end());
    if (v.empty()) {
        std::printf("  %-48s no successful round\n", label);
        return;
    }
    std::sort(v.begin(), v.end());
    std::printf("  %-48s median %7.0f ms   min %7.0f   max %7.0f   (n=%zu)\n", label, v[v.size() / 2], v.front(),
                v.back(), v.size());
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const auto& root = testing::sandbox_root();
    ::setenv("OPENCODE_DISABLE_MODELS_FETCH", "1", 1);
    ::setenv("OPENCODE_DISABLE_AUTOUPDATE", "1", 1);
    ::setenv("TARNWELL_DATA_DIR", (root / "orchestrator").c_str(), 1);
    BenchApp app;
    fs::path project = testing::fresh_dir("bench") / "project";

    std::vector<double> orch, direct;
    for (int i = 0; i < rounds; ++i) {
        json args = {{"projectDir", project.string()}, {"preferSidecar", true}};
        orch.push_back(start_until_healthy(app, args, true));
        args["runtime"] = "direct";
        direct.push_back(start_until_healthy(app, args, true));
    }
    on_run_event(app, RunEvent::exit);
    std::printf("engine_start until OpenCode answers health (%d rounds, alternating; companions included):\n", rounds);
    print("orchestrator runtime", orch);
    print("direct runtime", direct);

    ::setenv("FAKE_OPENCODE_SCRIPT", (root / "no-script.json").c_str(), 1);
    std::vector<double> full_direct, full_orch;
    for (int i = 0; i < rounds; ++i) {
        json args = {{"projectDir", project.string()}, {"opencodeBinPath", FAKE_OPENCODE}};
        full_orch.push_back(start_until_healthy(app, args, false));
        args["runtime"] = "direct";
        full_direct.push_back(start_until_healthy(app, args, false));
    }
    on_run_event(app, RunEvent::exit);
    std::printf("Full engine start (OpenCode + server + router), instantly healthy stand-ins:\n");
    print("direct runtime (2 s start-up watch included)", full_direct);
    print("orchestrator runtime", full_orch);
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
