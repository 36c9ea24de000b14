/*
 * Checks how far the Docker installation is usable and stops or removes containers, in each case
 * by running the docker program. The readiness check runs `docker --version` and then `docker
 * info`; the first failure ends it, and the fields filled so far tell how far it got. A failed
 * info run is classified by searching its output for known phrases. Stopping takes a name from the
 * caller and checks it before docker runs, while the cleanup takes its names from docker's own
 * listing. No state is kept between calls.
 */
#include "orchestrator/sandbox.h"

#include "lib/dispatch.h"
#include "util/env.h"

#include <algorithm>
#include <chrono>

namespace corvina::orchestrator {

namespace {

// checked_container_name demands this prefix; its refusal text repeats the prefix as a literal, so
// the two must change together.
constexpr const char* kStopPrefix = "tarnwell-orchestrator-";

// The unsigned char parameter matters: std::tolower is undefined for negative values, which a
// plain char can hold for non-ASCII bytes.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The search is case sensitive, so callers pass lowercased text and lower-case needles.
bool contains_any(const std::string& text, std::initializer_list<const char*> needles) {
    return std::any_of(needles.begin(), needles.end(), [&](const char* n) { return text.find(n) != std::string::npos; });
}

// Returns a shortened copy and leaves the record alone, because run_sandbox_doctor still parses
// the full output for the version lines.
CommandOutputRecord cut_for_display(const CommandOutputRecord& r) {
    return {r.status, truncate_docker_output(r.out), truncate_docker_output(r.err)};
}

class DoctorLog {
public:
    // m_start is set by its initialiser before this body runs, so the elapsed times count from
    // just before the start line.
    DoctorLog() { sandbox_log("[sandbox-doctor][at=" + std::to_string(now_epoch_ms()) + "] start"); }
    void operator()(const std::string& text) const {
        // Elapsed time uses the steady clock, so a change of the wall clock during the check does
        // not distort it.
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start);
        sandbox_log("[sandbox-doctor][at=" + std::to_string(now_epoch_ms()) + "][elapsed=" +
                    std::to_string(elapsed.count()) + "ms] " + text);
    }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// The first line counts and is returned whole: "Docker version 1.2.3, build x" comes back as it
// stands. Any other first line gives no version, which the readiness check does not treat as a
// failure.
std::optional<std::string> client_version_of(const std::string& out) {
    std::string first = trim(out.substr(0, out.find('\n')));
    if (lower(first).rfind("docker version", 0) == 0) return first;
    return std::nullopt;
}

std::optional<std::string> server_version_of(const std::string& out) {
    size_t start = 0;
    while (start <= out.size()) {
        size_t end = out.find('\n', start);
        // A last line without a newline ends at the end of the text; `start` then becomes size +
        // 1, which ends the loop.
        if (end == std::string::npos) end = out.size();
        std::string line = trim(std::string_view(out).substr(start, end - start));
        start = end + 1;
        static const std::string key = "Server Version:";
        if (line.rfind(key, 0) != 0) continue;
        std::string rest = trim(line.substr(key.size()));
        // A key with nothing behind it is passed over and the search goes on with the next line.
        if (!rest.empty()) return rest;
    }
    return std::nullopt;
}

bool valid_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

}  // namespace

json SandboxDoctorDebug::to_json() const {
    json j = json::object();
    j["candidates"] = candidates;
    if (selected_bin) j["selectedBin"] = *selected_bin;
    if (version_command) j["versionCommand"] = version_command->to_json();
    if (info_command) j["infoCommand"] = info_command->to_json();
    return j;
}

json SandboxDoctorResult::to_json() const {
    json j = json::object();
    j["installed"] = installed;
    j["daemonRunning"] = daemon_running;
    j["permissionOk"] = permission_ok;
    j["ready"] = ready;
    if (client_version) j["clientVersion"] = *client_version;
    if (server_version) j["serverVersion"] = *server_version;
    if (error) j["error"] = *error;
    if (debug) j["debug"] = debug->to_json();
    return j;
}

// Looks for signs of a refusal, so text without them, even empty text, counts as permitted.
bool docker_permission_ok(const std::string& combined) {
    return !contains_any(lower(combined), {"permission denied", "got permission denied", "access is denied"});
}

// Works by absence like docker_permission_ok, and the two are independent: text holding both "dial
// unix" and "permission denied" makes both return false.
bool docker_daemon_running(const std::string& combined) {
    return !contains_any(lower(combined),
                         {"cannot connect to the docker daemon", "is the docker daemon running", "error during connect",
                          "connection refused", "failed to connect to the docker api", "dial unix",
                          "connect: no such file or directory", "no such file or directory"});
}

SandboxDoctorResult run_sandbox_doctor(Cancel* cancel) {
    DoctorLog log;
    SandboxDoctorResult result;
    result.debug = SandboxDoctorDebug{};
    auto& debug = *result.debug;
    debug.candidates = docker_binary_candidates();

    auto version = run_docker_with_timeout({"--version"}, 2, cancel);
    if (!version) {
        log("docker --version failed: " + version.error());
        result.error = version.error();
        return result;
    }
    // Recorded before the status is looked at, so the debug part names the program even when its
    // version run failed.
    debug.selected_bin = version->executable;
    log("docker --version via " + version->executable + " status=" + std::to_string(version->output.status));
    debug.version_command = cut_for_display(version->output);
    // A program that starts but exits non-zero counts as not installed: this return comes before
    // `installed` is set, and `docker info` is not tried.
    if (version->output.status != 0) {
        log("docker --version non-zero status=" + std::to_string(version->output.status) +
            " stderr=" + truncate_docker_output(version->output.err));
        result.error = "docker --version failed (status " + std::to_string(version->output.status) +
                       "): " + trim(version->output.err);
        return result;
    }
    result.client_version = client_version_of(version->output.out);

    auto info = run_docker_with_timeout({"info"}, 8, cancel);
    if (!info) {
        log("docker info failed: " + info.error());
        // The version run succeeded, so docker is installed; the daemon and permission flags stay
        // false because this run gave no output to judge.
        result.installed = true;
        result.error = info.error();
        return result;
    }
    debug.info_command = cut_for_display(info->output);
    log("docker info status=" + std::to_string(info->output.status));
    result.installed = true;
    // Status 0 alone decides readiness. A missing server version is logged as <unknown> and does
    // not change the result.
    if (info->output.status == 0) {
        result.server_version = server_version_of(info->output.out);
        log("ready=true serverVersion=" + result.server_version.value_or("<unknown>"));
        result.daemon_running = result.permission_ok = result.ready = true;
        return result;
    }
    std::string combined = combined_output(info->output);
    // Both flags can come out true here while `ready` stays false, when the output matches neither
    // list of phrases; `error` then carries the reason.
    result.permission_ok = docker_permission_ok(combined);
    result.daemon_running = docker_daemon_running(combined);
    result.error = combined.empty() ? "docker info failed (status " + std::to_string(info->output.status) + ")" : combined;
    return result;
}

json SandboxCleanupResult::to_json() const {
    json j = json::object();
    j["candidates"] = candidates;
    j["removed"] = removed;
    j["errors"] = errors;
    return j;
}

// The rules run in order and the first broken one gives the text: "web" fails on the prefix,
// "tarnwell-orchestrator-a/b" on the slash, and " tarnwell-orchestrator-a1 " passes without its
// spaces. The prefix also keeps a name from starting with '-' and being read by docker as an
// option.
Result<std::string> checked_container_name(const std::string& container_name) {
    std::string name = trim(container_name);
    if (name.empty()) return err("containerName is required");
    if (name.rfind(kStopPrefix, 0) != 0)
        return err("Refusing to stop container: expected name starting with 'tarnwell-orchestrator-'");
    if (!std::all_of(name.begin(), name.end(), valid_name_char)) return err("containerName contains invalid characters");
    return name;
}

Result<json> sandbox_stop(const std::string& container_name, Cancel* cancel) {
    auto name = checked_container_name(container_name);
    if (!name) return err(name.error());
    auto run = run_docker({"stop", *name}, 15, cancel);
    if (!run) return err(run.error());
    // A `docker stop` that ran and failed is still a value, with ok false and docker's own status
    // and text.
    return ExecResult{run->status == 0, run->status, run->out, run->err}.to_json();
}

// A failed listing ends the cleanup with an error. A failed removal is recorded and the loop goes
// on, so each candidate ends up in either `removed` or `errors`.
Result<SandboxCleanupResult> sandbox_cleanup_containers(Cancel* cancel) {
    auto listed = run_docker({"ps", "-a", "--format", "{{.Names}}"}, 8, cancel);
    if (!listed) return err(listed.error());
    if (listed->status != 0) {
        std::string combined = combined_output(*listed);
        std::string text = "docker ps -a failed (status " + std::to_string(listed->status) + ")";
        return err(combined.empty() ? text : text + ": " + combined);
    }
    SandboxCleanupResult result;
    result.candidates = sandbox_container_names(listed->out);
    std::sort(result.candidates.begin(), result.candidates.end());
    // std::unique drops neighbouring duplicates, which is why the sort comes first: b, a, b
    // becomes a, b, and no container is removed twice.
    result.candidates.erase(std::unique(result.candidates.begin(), result.candidates.end()), result.candidates.end());
    for (const auto& name : result.candidates) {
        auto removed = run_docker({"rm", "-f", name}, 20, cancel);
        if (!removed) {
            result.errors.push_back(name + ": " + removed.error());
        } else if (removed->status != 0) {
            std::string combined = combined_output(*removed);
            std::string text = "exit " + std::to_string(removed->status);
            result.errors.push_back(name + ": " + (combined.empty() ? text : text + ": " + truncate_docker_output(combined)));
        } else {
            result.removed.push_back(name);
        }
    }
    return result;
}

}  // namespace corvina::orchestrator
