// Helpers of the integration tests: the programs under test, an App whose
// resource folder is the build folder (so sidecars/opencode is found), the
// fake's script and records, health probes and process checks.
#pragma once

#include "lib/app.h"
#include "util/json.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace corvina::itest {

std::filesystem::path build_dir();
std::filesystem::path fake_opencode();
std::filesystem::path sidecar_opencode();

class TestApp : public HeadlessApp {
public:
    std::optional<std::filesystem::path> resource_dir() override { return build_dir(); }
};

// Writes the fake's script into `dir` and points FAKE_OPENCODE_SCRIPT at it;
// the runs are recorded in dir/runs.
std::filesystem::path use_fake_script(const std::filesystem::path& dir, json runs, json extra = json::object());
// run-N.json / run-N.exit.json of the fake, once written.
std::optional<json> fake_run(const std::filesystem::path& script_dir, int n);
std::optional<json> fake_exit(const std::filesystem::path& script_dir, int n);
int fake_run_count(const std::filesystem::path& script_dir);

// HTTP status of GET /global/health (with Basic credentials when given), or
// -1 when no answer came within the deadlines.
int health_status(const std::string& base_url, const std::optional<std::string>& user,
                  const std::optional<std::string>& pass);
// Polls until the health answers 200 with the credentials or the time is up.
bool wait_for_health(const std::string& base_url, const std::string& user, const std::string& pass,
                     std::chrono::milliseconds timeout);

// Alive and not a zombie.
bool process_alive(pid_t pid);
// Live processes whose process group is `pgid`.
int live_members_of_group(pid_t pgid);
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                std::chrono::milliseconds step = std::chrono::milliseconds(20));

json call_ok(App& app, const std::string& command, const json& args);
std::string call_err(App& app, const std::string& command, const json& args);

// Stops the engine and waits for its tasks; every test ends with it.
void stop_everything(App& app);

}  // namespace corvina::itest
