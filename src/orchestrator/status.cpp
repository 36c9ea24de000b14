/*
 * Composes one JSON status record and drives workspace requests against the daemon it names. The
 * record starts from the state file with `running` false; if the file names a daemon, its health
 * answer and workspace list are laid over that. The workspace calls take the base URL from the
 * same composed status, register the path to learn its id, check the id and put it into the next
 * request's path.
 */
#include "orchestrator/status.h"

#include "orchestrator/records.h"
#include "util/env.h"
#include "util/http_client.h"

namespace corvina::orchestrator {

using namespace std::chrono_literals;

namespace {

// Anything but a string with visible characters becomes null; a string that passes is returned
// untrimmed.
json non_blank_or_null(const json& v) {
    if (!v.is_string() || trim(v.get<std::string>()).empty()) return nullptr;
    return v;
}

// Fills in every key of the record, so that fetch_orchestrator_status can return it as it is when
// the daemon cannot be asked.
json file_status(const std::string& data_dir, const std::optional<json>& state,
                 const std::optional<std::string>& last_error) {
    json s = json::object();
    json workspaces = state ? (*state)["workspaces"] : json::array();
    // The state is const here, so operator[] does not add a missing key: the state has to contain
    // each section read below.
    auto section = [&](const char* key) { return state ? (*state)[key] : json(nullptr); };
    // A state file does not prove a live process; the health answer decides this later.
    s["running"] = false;
    s["dataDir"] = data_dir;
    s["daemon"] = section("daemon");
    s["opencode"] = section("opencode");
    s["cliVersion"] = section("cliVersion");
    s["sidecar"] = section("sidecar");
    s["binaries"] = section("binaries");
    s["activeId"] = non_blank_or_null(section("activeId"));
    s["workspaceCount"] = workspaces.size();
    s["workspaces"] = workspaces;
    s["lastError"] = last_error ? json(*last_error) : json(nullptr);
    return s;
}

// A failed request, bad JSON and an unexpected shape all give nullopt, so healthy_status falls
// back on the health answer instead of reporting an error.
std::optional<json> fetch_workspace_list(const std::string& base) {
    auto answer = http_request_ok("GET", trim_trailing_slashes(base) + "/workspaces",
                                  {{"Accept", "application/json"}}, "", HttpLimits{2000ms, 10000ms, 12000ms});
    if (!answer) return std::nullopt;
    auto doc = parse_json_strict(answer->body);
    if (!doc) return std::nullopt;
    auto list = read_workspace_list(*doc);
    if (!list) return std::nullopt;
    return *list;
}

json healthy_status(json status, const json& health, const std::string& base) {
    // Follows the report's own `ok` value, not the mere fact that the daemon answered.
    status["running"] = health["ok"];
    for (const char* key : {"daemon", "opencode", "cliVersion", "sidecar", "binaries"}) status[key] = health[key];
    status["lastError"] = nullptr;
    auto list = fetch_workspace_list(base);
    bool has_list = list && list->contains("workspaces");
    if (has_list) {
        status["workspaces"] = (*list)["workspaces"];
        status["workspaceCount"] = status["workspaces"].size();
    } else if (health["workspaceCount"].is_number()) {
        // The workspaces array still comes from the state file here, so its length may differ from
        // this count. Without a numeric count the file's count stays too.
        status["workspaceCount"] = health["workspaceCount"];
    }
    // An activeId key in the list wins even when its value is blank; the result is then null, not
    // the health answer's id.
    if (has_list && list->contains("activeId")) status["activeId"] = non_blank_or_null((*list)["activeId"]);
    else status["activeId"] = non_blank_or_null(health["activeId"]);
    // The key order of the record stays as written by file_status.
    return status;
}

}  // namespace

json fetch_orchestrator_status(const std::string& data_dir, const std::optional<std::string>& last_error) {
    auto state = read_orchestrator_state(data_dir);
    json status = file_status(data_dir, state, last_error);
    // Without a daemon section there is no address to ask, so the file's record is the whole
    // answer.
    if (!state || !(*state)["daemon"].is_object()) return status;
    std::string base = (*state)["daemon"]["baseUrl"];
    auto health = fetch_orchestrator_health(base);
    if (!health) {
        // The health error replaces the last stderr text that file_status put here.
        status["lastError"] = health.error();
        return status;
    }
    return healthy_status(std::move(status), *health, base);
}

json orchestrator_status(OrchestratorManager& m) {
    std::string dir = manager_orchestrator_data_dir(m);
    std::optional<std::string> last_error;
    {
        auto lock = m.lock();
        // A poisoned lock costs the last error text and nothing else; the status is still
        // composed.
        if (!lock.poisoned()) last_error = lock->last_stderr;
    }
    return fetch_orchestrator_status(dir, last_error);
}

// The URL comes from the health answer's daemon section if there was one, otherwise from the state
// file. A daemon that is recorded but silent therefore still yields its URL, and the failure shows
// in the caller's request.
Result<std::string> orchestrator_daemon_base_url(OrchestratorManager& m) {
    json status = fetch_orchestrator_status(manager_orchestrator_data_dir(m), std::nullopt);
    if (!status["daemon"].is_object()) return err("orchestrator daemon is not running");
    return status["daemon"]["baseUrl"].get<std::string>();
}

// The id goes into a request path: only plain id characters.
static Result<void> check_workspace_id(const std::string& id) {
    // A slash or '?' would change which resource is requested. "." and ".." pass the character
    // test but act as path segments, so they are refused by name.
    bool plain = !id.empty() && id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") ==
                                    std::string::npos && id != "." && id != "..";
    if (!plain) return err("Failed to parse orchestrator response: invalid workspace id " + json(id).dump());
    return {};
}

// POST base/workspaces {path[, name]}: the registered workspace.
static Result<json> register_workspace(const std::string& base, json body, const char* failure) {
    // `base` must come without a trailing slash; both callers trim it.
    auto answer = http_request_ok("POST", base + "/workspaces", {{"Content-Type", "application/json"}}, body.dump());
    if (!answer) return err(std::string(failure) + answer.error());
    auto w = parse_orchestrator_workspace_response(answer->body);
    if (!w) return err("Failed to parse orchestrator response: " + w.error());
    return w;
}

// The order is fixed: the registration's answer supplies the id that the activation needs. A
// failure after the registration leaves the workspace registered.
Result<json> orchestrator_workspace_activate(OrchestratorManager& m, const std::string& workspace_path,
                                             const std::optional<std::string>& name) {
    auto base = orchestrator_daemon_base_url(m);
    if (!base) return err(base.error());
    std::string b = trim_trailing_slashes(*base);
    json body = json::object();
    body["path"] = workspace_path;
    // An absent name is sent as an explicit null, while orchestrator_instance_dispose leaves the
    // key out.
    body["name"] = name ? json(*name) : json(nullptr);
    auto w = register_workspace(b, body, "Failed to add workspace: ");
    if (!w) return w;
    std::string id = (*w)["id"];
    if (auto ok = check_workspace_id(id); !ok) return err(ok.error());
    auto activated = http_request_ok("POST", b + "/workspaces/" + id + "/activate",
                                     {{"Content-Type", "application/json"}}, "");
    if (!activated) return err("Failed to activate workspace: " + activated.error());
    (void)http_request("GET", b + "/workspaces/" + id + "/path", {}, "");
    // The outcome of the path request is ignored because the activation has already succeeded; the
    // caller gets the workspace as the registration described it.
    return w;
}

// Registers the path first because the dispose request needs an id, and an id comes only from the
// daemon's answer.
Result<bool> orchestrator_instance_dispose(OrchestratorManager& m, const std::string& workspace_path) {
    auto base = orchestrator_daemon_base_url(m);
    if (!base) return err(base.error());
    std::string b = trim_trailing_slashes(*base);
    auto w = register_workspace(b, json{{"path", workspace_path}}, "Failed to ensure workspace: ");
    if (!w) return err(w.error());
    std::string id = (*w)["id"];
    if (auto ok = check_workspace_id(id); !ok) return err(ok.error());
    auto answer = http_request_ok("POST", b + "/instances/" + id + "/dispose", {{"Content-Type", "application/json"}}, "");
    if (!answer) return err("Failed to dispose instance: " + answer.error());
    auto disposed = parse_orchestrator_dispose_response(answer->body);
    if (!disposed) return err("Failed to parse orchestrator response: " + disposed.error());
    return disposed;
}

}  // namespace corvina::orchestrator
