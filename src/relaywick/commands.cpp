// The router's own command line: version, status report, configuration.
#include "relaywick/manager.h"

#include "util/child_env.h"
#include "util/env.h"
#include "util/utf8.h"

namespace corvina::relaywick {

using namespace std::chrono_literals;

namespace {

// The router's one-shot runs get a deadline of their own so a hung program
// cannot hold a worker for ever.
constexpr std::chrono::milliseconds kCommandDeadline{60000};

// Turns a cancelled or timed-out run into an error, but hands back a non-zero exit as a value, so
// callers must test exited_zero themselves.
Result<CommandOutput> run(App& app, const std::vector<std::string>& args) {
    auto program = relaywick_program(app);
    if (!program) return err("no program relaywick beside the application or on PATH");
    SpawnSpec spec = command_for_program(*program);
    spec.args = args;
    spec.env = EnvBlock::current().entries();
    auto out = run_command(spec, kCommandDeadline, &app.exiting());
    if (!out) return out;
    if (out->cancelled) return err("the program was stopped because Corvina is exiting");
    if (out->timed_out) return err("the program did not end within 60 s");
    return out;
}

// A missing status or exit code counts as failure, not as zero.
bool exited_zero(const CommandOutput& out) { return out.status && out.status->code && *out.status->code == 0; }

json text_or(const json& obj, const char* key, json fallback) {
    if (obj.is_object() && obj.contains(key) && obj[key].is_string()) return obj[key];
    return fallback;
}

// Copies the port out so that the health request runs without the lock. A poisoned lock looks like
// an unset port, and callers then use kDefaultHealthPort.
std::optional<uint16_t> health_port_of(RelaywickManager& m) {
    auto lock = m.lock();
    if (lock.poisoned()) return std::nullopt;
    return lock->health_port;
}

}  // namespace

// `action` is placed inside the error texts: "get status" gives "Failed to get status: ..." and
// "Failed to parse get status: ...". On a non-zero exit the program's stderr is the reason given,
// and its stdout is ignored.
Result<json> run_relaywick_command(App& app, const std::vector<std::string>& args, const std::string& action) {
    auto out = run(app, args);
    if (!out) return err("Failed to " + action + ": " + out.error());
    if (!exited_zero(*out)) return err("Failed to " + action + ": " + utf8_lossy(out->err));
    auto parsed = parse_json_limited(utf8_lossy(out->out));
    if (!parsed) return err("Failed to parse " + action + ": " + parsed.error());
    return parsed;
}

// Starts from the manager's own state and fills the gaps from outside. Each later step is a
// fallback whose failure leaves its keys as they were; a poisoned lock at the start is the one
// error returned.
Result<json> relaywick_info(App& app, RelaywickManager& m) {
    json info;
    {
        auto lock = m.lock();
        if (lock.poisoned()) return err(kPoisoned);
        info = relaywick_info_snapshot(*lock);
    }
    if (info["running"] == false) {
        // A router that this manager has no child for can still answer on the port. It is then
        // reported as running while `pid` stays null.
        if (auto health = relaywick_health(health_port_of(m).value_or(kDefaultHealthPort))) {
            info["running"] = true;
            if (health->is_object() && (*health)["opencode"].is_object() && (*health)["opencode"]["url"].is_string())
                info["opencodeUrl"] = (*health)["opencode"]["url"];
        }
    }
    if (info["version"].is_null()) {
        auto out = run(app, {"--version"});
        std::string version = out && exited_zero(*out) ? trim(utf8_lossy(out->out)) : "";
        if (!version.empty()) {
            info["version"] = version;
            auto lock = m.lock();
            // Kept in the state so later calls skip the program run; stop_relaywick clears it, so
            // the version is asked again after a restart.
            if (!lock.poisoned()) lock->version = version;
        }
    }
    // Runs after the health request because that may already have supplied the URL; the program is
    // started just for what is still null.
    if (info["opencodeUrl"].is_null() || info["workspacePath"].is_null()) {
        auto report = run_relaywick_command(app, {"status", "--json"}, "get status");
        if (report && report->is_object() && (*report)["opencode"].is_object()) {
            const json& oc = (*report)["opencode"];
            auto fill = [&](const char* into, const char* from) {
                // Fills nulls only, so a value from the state or the health answer wins over the
                // report.
                if (!info[into].is_null() || !oc.contains(from) || !oc[from].is_string()) return;
                std::string v = trim(oc[from].get<std::string>());
                if (!v.empty()) info[into] = v;
            };
            fill("opencodeUrl", "url");
            fill("workspacePath", "directory");
        }
    }
    return info;
}

// The report is required here, unlike in relaywick_info: if the program fails, the call fails,
// even with a healthy child.
Result<json> relaywick_status(App& app, RelaywickManager& m) {
    auto report = run_relaywick_command(app, {"status", "--json"}, "get status");
    if (!report) return err(report.error());
    bool running = false;
    {
        auto lock = m.lock();
        if (lock.poisoned()) return err(kPoisoned);
        running = relaywick_info_snapshot(*lock)["running"] == true;
    }
    // The snapshot knows just this manager's child, so an answer on the health port is accepted as
    // well.
    if (!running) running = relaywick_health(health_port_of(m).value_or(kDefaultHealthPort)).has_value();
    std::optional<uint16_t> port;
    {
        auto lock = m.lock();
        if (lock.poisoned()) return err(kPoisoned);
        // The lock was free during the health request, so the port is read again instead of
        // reusing the earlier value.
        port = lock->health_port;
    }
    const json& r = *report;
    // Keys in alphabetical order, objects inside too.
    json out = json::object();
    out["config"] = text_or(r, "config", "");
    // The manager's port wins, then an unsigned number from the report, then null; the key is
    // present in each case.
    if (port) out["healthPort"] = *port;
    else if (r.is_object() && r.contains("healthPort") && r["healthPort"].is_number_unsigned()) out["healthPort"] = r["healthPort"];
    else out["healthPort"] = nullptr;
    json opencode = json::object();
    json oc = r.is_object() && r.contains("opencode") && r["opencode"].is_object() ? r["opencode"] : json::object();
    // A blank directory leaves the key out, whereas `url` is written even when it is empty.
    if (oc.contains("directory") && oc["directory"].is_string() && !trim(oc["directory"].get<std::string>()).empty())
        opencode["directory"] = trim(oc["directory"].get<std::string>());
    opencode["url"] = text_or(oc, "url", "");
    out["opencode"] = opencode;
    out["running"] = running;
    auto items = [&](const char* key) {
        // A missing or non-array entry becomes an empty list, so a report without "slack" still
        // gives {"items": []}.
        json list = r.is_object() && r.contains(key) && r[key].is_array() ? r[key] : json::array();
        return json{{"items", list}};
    };
    out["slack"] = items("slack");
    out["telegram"] = items("telegram");
    return out;
}

// Exit code 0 is the whole test of success; what the program prints is not read then.
Result<void> relaywick_config_set(App& app, const std::string& key, const std::string& value) {
    auto out = run(app, {"config", "set", key, value});
    if (!out) return err("Failed to set config: " + out.error());
    if (!exited_zero(*out)) return err("Failed to set config: " + utf8_lossy(out->err));
    return {};
}

}  // namespace corvina::relaywick
