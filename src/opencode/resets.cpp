#include "opencode/resets.h"

#include "engine/manager.h"
#include "engine/ending.h"
#include "lib/app_config.h"
#include "opencode/dev_mode.h"
#include "opencode/files.h"
#include "opencode/removal.h"
#include "opencode/text.h"
#include "orchestrator/manager.h"
#include "relaywick/manager.h"
#include "tarnwell_server/manager.h"
#include "util/child_env.h"
#include "util/env.h"

#include <algorithm>
#include <iostream>

namespace corvina::opencode {

namespace fs = std::filesystem;

json RemovalReport::to_json() const {
    json j = json::object();
    j["removed"] = removed;
    j["missing"] = missing;
    j["errors"] = errors;
    return j;
}

namespace {

// Appends the folder unless its text is already listed.
void add_once(std::vector<fs::path>& list, const fs::path& p) {
    if (std::none_of(list.begin(), list.end(), [&](const fs::path& q) { return q.native() == p.native(); })) {
        list.push_back(p);
    }
}

void push_env_opencode_dir(std::vector<fs::path>& list, const char* variable) {
    if (auto v = env_non_blank(variable)) add_once(list, fs::path(trim_text(*v)) / "opencode");
}

// The platform folder of a kind (XDG variable when absolute, else below the
// home folder) with the application's own folder inside.
Result<fs::path> app_dir(const char* variable, const fs::path& below_home, const char* what) {
    if (auto v = env_non_blank(variable); v && fs::path(*v).is_absolute()) return fs::path(*v) / config::kIdentifier;
    if (auto home = home_dir()) return *home / below_home / config::kIdentifier;
    return err(std::string("Failed to resolve app ") + what + " dir: no home folder");
}

// False when the manager is missing or unusable.
template <class Manager, class Stop>
bool stop_one(App& app, Stop stop) {
    auto manager = app.states().get<Manager>();
    if (!manager) return false;
    auto locked = manager->lock();
    if (locked.poisoned()) return false;
    stop(*locked);
    return true;
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (auto& i : items) out += (out.empty() ? "" : ", ") + i;
    return out;
}

// Guards every target first, then stops the programs, then removes in order;
// the first failure ends it, naming what was removed before.
Result<RemovalReport> stop_and_remove(App& app, const std::vector<fs::path>& targets, const char* log_prefix) {
    for (auto& t : targets) {
        if (auto ok = check_removal_target(t); !ok) return err(ok.error());
    }
    stop_all_sidecars(app);
    RemovalReport report;
    for (auto& t : targets) {
        auto removed = remove_path(t);
        if (!removed) {
            std::string before = report.removed.empty() ? "Nothing was removed."
                                                        : "Removed before it: " + joined(report.removed) + ".";
            return err(removed.error() + ". " + before);
        }
        (*removed == Removal::removed ? report.removed : report.missing).push_back(path_text(t));
        if (log_prefix && *removed == Removal::removed) std::cerr << log_prefix << "Removed " << path_text(t) << std::endl;
    }
    return report;
}

}  // namespace

std::vector<fs::path> opencode_cache_dirs() {
    std::vector<fs::path> dirs;
    push_env_opencode_dir(dirs, "XDG_CACHE_HOME");
    if (auto home = home_dir()) add_once(dirs, *home / ".cache" / "opencode");
    push_env_opencode_dir(dirs, "LOCALAPPDATA");
    push_env_opencode_dir(dirs, "APPDATA");
    return dirs;
}

void stop_all_sidecars(App& app) {
    // The engine and the daemon end beside each other, each OpenCode first
    // storing what it accepted; the daemon is stopped here only when the
    // engine's record could not be used.
    if (!stop_one<engine::EngineManager>(app, [&app](engine::EngineState& e) { engine::leave_and_end(app, e); }))
        stop_one<orchestrator::OrchestratorManager>(app, orchestrator::stop_orchestrator);
    stop_one<tarnwell_server::TarnwellServerManager>(app, tarnwell_server::stop_tarnwell_server);
    stop_one<relaywick::RelaywickManager>(app, relaywick::stop_relaywick);
    // Waits for those, and for what a switch stopped a moment ago.
    engine::wait_for_stopped_engines(engine::kStoppedEnginesWait);
}

RemovalReport reset_opencode_cache() {
    RemovalReport report;
    for (auto& dir : opencode_cache_dirs()) {
        if (auto ok = check_removal_target(dir); !ok) {
            report.errors.push_back(ok.error());
            continue;
        }
        auto removed = remove_path(dir);
        if (!removed) {
            // The reason without remove_path's own lead.
            const std::string& e = removed.error();
            std::string lead = "Failed to remove directory " + path_text(dir) + ": ";
            std::string cause = e.rfind(lead, 0) == 0 ? e.substr(lead.size()) : e.substr(e.rfind(": ") + 2);
            report.errors.push_back("Failed to remove " + path_text(dir) + ": " + cause);
        } else {
            (*removed == Removal::removed ? report.removed : report.missing).push_back(path_text(dir));
        }
    }
    return report;
}

Result<std::vector<fs::path>> tarnwell_state_targets(App& app, bool all) {
    std::vector<fs::path> targets;
    auto cache = app_dir("XDG_CACHE_HOME", ".cache", "cache");
    if (!cache) return err(cache.error());
    auto config_dir = app_dir("XDG_CONFIG_HOME", ".config", "config");
    if (!config_dir) return err(config_dir.error());
    auto local = app_dir("XDG_DATA_HOME", fs::path(".local") / "share", "local data");
    if (!local) return err(local.error());
    add_once(targets, *cache);
    add_once(targets, *config_dir);
    add_once(targets, *local);
    if (all) {
        // Worked out like the local data folder (they coincide here), without
        // creating it the way App::app_data_dir does.
        auto data = app_dir("XDG_DATA_HOME", fs::path(".local") / "share", "data");
        if (!data) return err(data.error());
        add_once(targets, *data);
        add_once(targets, fs::path(orchestrator::orchestrator_data_dir()));
    }
    return targets;
}

// The folders the companions keep for themselves: the Tarnwell server's data
// (the messaging identities with their app secrets, the scheduler's jobs, the
// published bundles) and the router's configuration and state. Each where
// the companion looks for it, from its variable or below the home folder.
static void add_companion_dirs(std::vector<fs::path>& targets, const std::optional<fs::path>& home) {
    auto from = [&](const char* variable, const fs::path& below_home, const char* name) {
        if (auto v = env_non_blank(variable)) add_once(targets, fs::path(trim_text(*v)) / name);
        if (home) add_once(targets, *home / below_home / name);
    };
    if (auto dir = env_non_blank("TARNWELL_SERVER_DATA_DIR"); dir && fs::path(trim_text(*dir)).is_absolute()) {
        add_once(targets, fs::path(trim_text(*dir)));
    }
    from("XDG_DATA_HOME", fs::path(".local") / "share", "tarnwell-server");
    from("XDG_CONFIG_HOME", ".config", "relaywick");
    from("XDG_STATE_HOME", fs::path(".local") / "state", "relaywick");
}

Result<std::vector<fs::path>> wipe_targets(App& app, bool dev_mode) {
    auto targets = tarnwell_state_targets(app, true);
    if (!targets) return targets;
    auto home = home_dir();
    if (home) add_once(*targets, *home / "Corvina" / "Welcome" / ".opencode" / "tarnwell.json");
    add_companion_dirs(*targets, home);
    if (dev_mode) return targets;
    std::vector<fs::path> opencode;
    push_env_opencode_dir(opencode, "XDG_CONFIG_HOME");
    push_env_opencode_dir(opencode, "XDG_DATA_HOME");
    push_env_opencode_dir(opencode, "XDG_STATE_HOME");
    for (auto& d : opencode_cache_dirs()) add_once(opencode, d);
    for (auto& d : user_config_dirs()) add_once(opencode, d / "opencode");
    for (auto& d : user_data_dirs()) add_once(opencode, d / "opencode");
    if (home) add_once(opencode, *home / ".local" / "state" / "opencode");
    for (auto& d : opencode) add_once(*targets, d);
    return targets;
}

Result<RemovalReport> reset_tarnwell_state(App& app, const std::string& mode) {
    if (mode != "onboarding" && mode != "all") return err("mode must be 'onboarding' or 'all'");
    auto targets = tarnwell_state_targets(app, mode == "all");
    if (!targets) return err(targets.error());
    return stop_and_remove(app, *targets, "[reset] ");
}

Result<RemovalReport> wipe_desktop_state(App& app) {
    auto targets = wipe_targets(app, tarnwell_dev_mode_enabled());
    if (!targets) return err(targets.error());
    return stop_and_remove(app, *targets, "[wipe] ");
}

}  // namespace corvina::opencode
