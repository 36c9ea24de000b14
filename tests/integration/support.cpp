/*
 * Drives the application from the tests and watches its child processes from outside. Commands go
 * through dispatch_and_wait and come back as parsed JSON, a scripted OpenCode is set up through an
 * environment variable and read back through the files it leaves, and running processes are judged
 * by HTTP probes and /proc. Waiting is done by polling, with wait_until as the shared loop.
 */
#include "support.h"
#include "support/proc_file.h"

#include "engine/monitor.h"
#include "lib/dispatch.h"
#include "lib/lifecycle.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace corvina::itest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path build_dir() { return CORVINA_BUILD_DIR; }
fs::path fake_opencode() { return FAKE_OPENCODE; }
fs::path sidecar_opencode() { return build_dir() / "sidecars" / "opencode"; }

fs::path use_fake_script(const fs::path& dir, json runs, json extra) {
    fs::create_directories(dir / "runs");
    // Both keys below are set after `extra` is taken in, so a "record" or "runs" inside `extra` is
    // overwritten.
    json script = std::move(extra);
    script["record"] = (dir / "runs").string();
    script["runs"] = std::move(runs);
    fs::path path = dir / "script.json";
    testing::write_file(path, script.dump(2));
    ::setenv("FAKE_OPENCODE_SCRIPT", path.c_str(), 1);
    return path;
}

static std::optional<json> read_json(const fs::path& p) {
    std::error_code ec;
    if (!fs::exists(p, ec)) return std::nullopt;
    // Parsing without exceptions makes a half-written file look like an absent one, so a polling
    // caller simply tries again.
    auto doc = json::parse(testing::read_file(p), nullptr, false);
    if (doc.is_discarded()) return std::nullopt;
    return doc;
}

std::optional<json> fake_run(const fs::path& dir, int n) {
    return read_json(dir / "runs" / ("run-" + std::to_string(n) + ".json"));
}

std::optional<json> fake_exit(const fs::path& dir, int n) {
    return read_json(dir / "runs" / ("run-" + std::to_string(n) + ".exit.json"));
}

int fake_run_count(const fs::path& dir) {
    // Counts from run 0 up to the first gap: with run-0, run-1 and run-3 present the answer is 2.
    int n = 0;
    while (fake_run(dir, n)) ++n;
    return n;
}

int health_status(const std::string& base_url, const std::optional<std::string>& user,
                  const std::optional<std::string>& pass) {
    httplib::Client client(base_url);
    // A request that reaches OpenCode while it is still starting can stay
    // unanswered: every probe has its own deadlines.
    client.set_connection_timeout(0, 300 * 1000);
    client.set_read_timeout(1, 0);
    client.set_write_timeout(1, 0);
    if (user && pass) client.set_basic_auth(*user, *pass);
    auto res = client.Get("/global/health");
    return res ? res->status : -1;
}

bool wait_for_health(const std::string& base_url, const std::string& user, const std::string& pass,
                     std::chrono::milliseconds timeout) {
    // The deadline is checked between probes, so a slow last probe can carry the wait past
    // `timeout`.
    return wait_until([&] { return health_status(base_url, user, pass) == 200; }, timeout, 50ms);
}

bool process_alive(pid_t pid) {
    std::string content = testing::read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    // The process name may itself hold a ')', so the last one counts: in "42 (a) b) S 1" the state
    // S stands two characters after it. A process that is gone gives empty text and counts as not
    // alive.
    auto close = content.rfind(')');
    return close != std::string::npos && close + 2 < content.size() && content[close + 2] != 'Z';
}

int live_members_of_group(pid_t pgid) {
    int count = 0;
    for (auto& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        pid_t pid = std::stoi(name);
        // getpgid answers -1 for a process that ended since the listing. A zombie still belongs to
        // its group until it is reaped, hence the second check.
        if (::getpgid(pid) == pgid && process_alive(pid)) ++count;
    }
    return count;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout, std::chrono::milliseconds step) {
    auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Tested before the clock, so the condition is tried at least once even with a zero
        // timeout, and once more after the last sleep.
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(step);
    }
}

json call_ok(App& app, const std::string& command, const json& args) {
    auto r = dispatch_and_wait(app, command, args);
    EXPECT_TRUE(r.ok) << command << ": " << r.body;
    // EXPECT_TRUE lets the test run on, so a failed command yields null instead of parsing an
    // error text that may not be JSON.
    if (!r.ok) return json(nullptr);
    return json::parse(r.body);
}

std::string call_err(App& app, const std::string& command, const json& args) {
    auto r = dispatch_and_wait(app, command, args);
    EXPECT_FALSE(r.ok) << command << " unexpectedly answered " << r.body;
    // An error that is a JSON string is returned without its quotes, other bodies as they came.
    auto body = json::parse(r.body, nullptr, false);
    return body.is_string() ? body.get<std::string>() : r.body;
}

void stop_everything(App& app) {
    on_run_event(app, RunEvent::exit);
    EXPECT_TRUE(engine::wait_for_idle_engine_tasks(10s));
}

}  // namespace corvina::itest
