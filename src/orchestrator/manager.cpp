#include "orchestrator/manager.h"

#include "util/env.h"
#include "util/json.h"

#include <httplib.h>

#include <fstream>
#include <iostream>
#include <sstream>

namespace corvina::orchestrator {

namespace fs = std::filesystem;

std::string orchestrator_data_dir() {
    if (auto v = env_non_blank("TARNWELL_DATA_DIR")) return *v;
    if (auto home = home_dir()) return (*home / ".tarnwell" / "tarnwell-orchestrator").string();
    return ".tarnwell/tarnwell-orchestrator";
}

static std::optional<std::string> daemon_base_url(const fs::path& dir) {
    std::ifstream in(dir / "tarnwell-orchestrator-state.json");
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    auto doc = json::parse(ss.str(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    auto daemon = doc.find("daemon");
    if (daemon == doc.end() || !daemon->is_object()) return std::nullopt;
    auto url = opt_string(*daemon, "baseUrl");
    if (!url || trim(*url).empty()) return std::nullopt;
    std::string u = trim(*url);
    while (!u.empty() && u.back() == '/') u.pop_back();
    return u;
}

// POST {base}/shutdown with a 500 ms limit; an error text on failure.
static std::optional<std::string> request_shutdown(const std::string& base) {
    std::string url = base + "/shutdown";
    httplib::Client client(base);
    client.set_connection_timeout(0, 500 * 1000);
    client.set_read_timeout(0, 500 * 1000);
    client.set_write_timeout(0, 500 * 1000);
    httplib::Headers headers{{"Accept", "application/json"}};
    auto res = client.Post("/shutdown", headers, "", "application/json");
    std::string prefix = "Failed to request orchestrator shutdown at " + url + ": ";
    if (!res) return prefix + httplib::to_string(res.error());
    if (res->status >= 400) return prefix + "HTTP status " + std::to_string(res->status);
    return std::nullopt;
}

void stop_orchestrator(OrchestratorState& s) {
    s.stopped = true;
    s.restart.reset_for_stop();
    fs::path dir = s.data_dir ? fs::path(*s.data_dir) : fs::path(orchestrator_data_dir());
    bool release_only = false;
    if (auto base = daemon_base_url(dir)) {
        if (auto failure = request_shutdown(*base)) {
            std::cerr << "[orchestrator] Failed to request shutdown: " << *failure << std::endl;
        } else {
            release_only = true;
        }
    }
    if (auto child = std::move(s.child)) {
        if (!release_only) child->kill();
    }
    std::error_code ec;
    fs::remove(dir / "tarnwell-orchestrator-auth.json", ec);
    s.exited = true;
    s.data_dir.reset();
    s.last_stdout.reset();
    s.last_stderr.reset();
}

}  // namespace corvina::orchestrator
