/*
 * Starts a sandbox host through a launcher program that detaches, and reports success only after
 * the host's health address has responded. The start checks its arguments, picks a port and
 * tokens, spawns the launcher, then runs a wait loop that on each pass reads the launcher's
 * output, at intervals asks Docker for the container's state, and sends a health request. A
 * launcher or container that fails ends the wait early; otherwise a deadline does. Progress goes
 * out as events and log lines, with payload fields blanked by key first. The owner token is
 * requested last, since it needs a running server.
 */
#include "orchestrator/detached.h"

#include "orchestrator/docker.h"
#include "tarnwell_server/files.h"
#include "util/child_env.h"
#include "util/env.h"
#include "util/http_client.h"
#include "util/ports.h"
#include "util/process.h"
#include "util/utf8.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace corvina::orchestrator {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SteadyTime = std::chrono::steady_clock::time_point;

namespace {

constexpr const char* kContainerPrefix = "tarnwell-orchestrator-";
constexpr uint64_t kDockerWaitSecs = 90;
constexpr uint64_t kPlainWaitSecs = 12;
// Single requests to the host stay well inside one pass of the wait.
const HttpLimits kHealthLimits{1000ms, 2000ms, 3000ms};
const HttpLimits kTokenLimits{1000ms, 5000ms, 5000ms};

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Shared by the run id check and the container name, which turns everything else into '-'. Plain
// ranges keep non-ASCII bytes out whatever the locale.
bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

json or_null(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

// Set to any valid Unicode text, the empty text included.
bool override_set(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return v && is_valid_utf8(v);
}

uint64_t ms_since(SteadyTime t) {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count());
}

void log_stage(const std::string& run_id, const std::string& stage, const std::string& text) {
    sandbox_log("[sandbox-create][at=" + std::to_string(now_epoch_ms()) + "][runId=" + run_id + "][stage=" + stage + "] " +
                text);
}

struct Launch {
    fs::path program;
    std::string label;
};

// Looks for the bundled companion program first, then for an executable tarnwell in each PATH
// folder in order. The label tells the progress events which source was used without giving the
// full path.
Launch launch_command(App& app) {
    auto exe = app.executable_path();
    if (auto found = find_companion_program("tarnwell-orchestrator", app.resource_dir(),
                                            exe ? std::optional<fs::path>(exe->parent_path()) : std::nullopt)) {
        return {*found, "sidecar:tarnwell-orchestrator"};
    }
    const char* path = std::getenv("PATH");
    for (const auto& dir : split_path_list(path ? path : "")) {
        if (is_executable_file(fs::path(dir) / "tarnwell")) return {fs::path(dir) / "tarnwell", "path:tarnwell"};
    }
    // With nothing found the start goes on with the bare name, so a missing program shows up as a
    // failed start and not here.
    return {"tarnwell", "path:tarnwell"};
}

// The state of the host's container as the health wait sees it.
struct ContainerWatch {
    // Empty both before the first successful probe and when Docker knows no such container.
    std::optional<std::string> state;
    std::optional<std::string> probe_error;
};

// Asks Docker once for the container's state and records it in watch. Events go out only when the
// state or the error changes, so repeated probes do not flood the listener.
void probe_container(App& app, const std::string& run_id, const std::string& container, uint64_t elapsed_ms,
                     ContainerWatch& watch) {
    auto run = run_docker_with_timeout({"inspect", "-f", "{{.State.Status}}", container}, 2, &app.exiting());
    std::optional<std::string> error;
    std::optional<std::string> state;
    if (!run) {
        error = "docker inspect failed: " + run.error();
    } else if (run->output.status != 0) {
        std::string combined = lower(combined_output(run->output));
        // A container that does not exist yet is normal while the launcher works, so these
        // messages count as an empty state and not as an error. The output was lower-cased so that
        // the match ignores case.
        bool missing = combined.find("no such object") != std::string::npos ||
                       combined.find("not found") != std::string::npos ||
                       combined.find("does not exist") != std::string::npos;
        if (!missing) {
            error = "docker inspect " + run->executable + " returned status " + std::to_string(run->output.status) +
                    " (stderr: " + truncate_docker_output(run->output.err) + ")";
        }
    } else {
        std::string s = trim(run->output.out);
        if (!s.empty()) state = s;
    }
    if (error) {
        if (error != watch.probe_error) {
            watch.probe_error = error;
            emit_sandbox_progress(app, run_id, "docker.inspect",
                                  "检查沙盒容器时 Docker 返回了错误。",
                                  {{"containerName", container}, {"error", *error}, {"elapsedMs", elapsed_ms}});
        }
        // The last known state is kept, since a failed probe says nothing about the container.
        return;
    }
    if (state != watch.state) {
        watch.state = state;
        emit_sandbox_progress(app, run_id, "docker.container", "沙盒容器：" + state.value_or("尚未创建"),
                              {{"containerName", container}, {"containerState", or_null(state)}, {"elapsedMs", elapsed_ms}});
    }
    // Clearing it after a good probe lets the same error be reported again if it returns.
    watch.probe_error.reset();
}

// The launcher as the health wait sees it: whether it has ended, and the last
// of what it wrote. A launcher that fails (Docker refused, a missing folder)
// ends at once with its reason on stderr, and the wait answers with it then
// instead of running into its deadline.
constexpr size_t kLauncherTailBytes = 2000;

struct LauncherWatch {
    // Held by shared pointer, so the queue lives on after the child handle is let go.
    std::shared_ptr<ChildEvents> events;
    // Set by the terminated event. The closed flag is separate, so output that arrives after the
    // end is still collected until the stream closes.
    std::optional<ExitStatus> ended;
    std::string out, err;  // the last kLauncherTailBytes of each stream
    bool closed = false;

    static void keep(std::string& into, const std::string& data) {
        into += data;
        // Drops from the front: 1500 bytes kept plus 1800 new make 3300, so the first 1300 go. The
        // cut counts bytes and can split a UTF-8 character, which launcher_tail() allows for.
        if (into.size() > kLauncherTailBytes) into.erase(0, into.size() - kLauncherTailBytes);
    }

    // Takes what the launcher's pump has delivered so far, without waiting.
    void drain() {
        while (events && !closed) {
            auto e = events->pop_until(std::chrono::steady_clock::now());
            if (!e) return;
            switch (e->kind) {
            case ChildEvent::Kind::stdout_data: keep(out, e->data); break;
            case ChildEvent::Kind::stderr_data: keep(err, e->data); break;
            case ChildEvent::Kind::terminated: ended = e->status; break;
            case ChildEvent::Kind::error: break;
            case ChildEvent::Kind::closed: closed = true; break;
            }
        }
    }

    // A clean exit is no failure, because a launcher run with --detach is expected to end while
    // the host runs on. An end with neither signal nor code counts as status 0.
    bool failed() const { return ended && (ended->signal || ended->code.value_or(0) != 0); }

    std::string status_text() const {
        if (!ended) return "still running";
        if (ended->signal) return "ended by signal " + std::to_string(*ended->signal);
        return "exited with status " + std::to_string(ended->code.value_or(0));
    }
};

// The launcher's last words for an error text: its stderr, or its stdout when
// it wrote nothing there, from a character boundary, with the host's tokens
// blanked (they are in its environment and must never reach a message).
std::string launcher_tail(const LauncherWatch& l, const std::vector<std::string>& secrets) {
    bool from_err = !trim(l.err).empty();
    std::string text = trim(from_err ? l.err : l.out);
    if (text.empty()) return "no output";
    // keep() may have cut inside a character. Leading continuation bytes (10xxxxxx) are skipped,
    // so a tail that starts with the A9 of C3 A9 begins at the next character.
    size_t start = 0;
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
    text.erase(0, start);
    for (const auto& secret : secrets) {
        // An empty secret would match at every position, and the loop below would insert text
        // without end.
        if (secret.empty()) continue;
        // The search resumes 10 characters on, the length of "[REDACTED]", so the inserted text is
        // not searched again.
        for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 10)) {
            text.replace(at, secret.size(), "[REDACTED]");
        }
    }
    return std::string(from_err ? "stderr: " : "stdout: ") + text;
}

// Input of one health wait. App and launcher are references, so both must outlive the call; the
// launcher's record is updated by the wait itself.
struct HealthWait {
    App& app;
    std::string run_id;
    std::string url;
    std::optional<std::string> container;  // Docker mode
    LauncherWatch& launcher;
    std::vector<std::string> secrets;  // kept out of the launcher's output in messages
};

// A container that stopped: "exited" or "dead" as docker reports it.
bool container_stopped(const std::optional<std::string>& state) { return state == "exited" || state == "dead"; }

// The start's last progress event: it failed with `error` after `elapsed_ms`.
void emit_start_failed(const HealthWait& w, const std::string& error, uint64_t elapsed_ms, const ContainerWatch& watch) {
    emit_sandbox_progress(w.app, w.run_id, "error", "沙盒启动失败。",
                          {{"error", error},
                           {"elapsedMs", elapsed_ms},
                           {"tarnwellUrl", w.url},
                           {"containerState", or_null(watch.state)},
                           {"containerProbeError", or_null(watch.probe_error)}});
}

Result<void> fail_early(const HealthWait& w, const std::string& error, uint64_t elapsed_ms,
                        const ContainerWatch& watch) {
    emit_start_failed(w, error, elapsed_ms, watch);
    log_stage(w.run_id, "failed", "launcher " + w.launcher.status_text() + " after " + std::to_string(elapsed_ms) +
                                      "ms error=" + error);
    return err(error);
}

Result<void> wait_for_health(const HealthWait& w) {
    // An empty container means plain mode: no Docker probes, and 12 seconds in place of 90.
    uint64_t deadline_secs = w.container ? kDockerWaitSecs : kPlainWaitSecs;
    auto started = std::chrono::steady_clock::now();
    std::optional<std::string> last_error;
    ContainerWatch watch;
    // Whether this wait saw the container in a state other than stopped: a
    // container of an earlier run of the same id may still show "exited"
    // until the launcher replaces it.
    bool container_seen_up = false;
    // Times of the last probe and the last waiting event. Both are empty on the first pass, so
    // neither is held back then; later ones must be more than 1500 ms and 850 ms apart.
    std::optional<SteadyTime> last_probe, last_waiting;
    // Whole seconds are compared: with a limit of 12, 11999 ms gives 11 and is still inside, 12000
    // ms is not.
    auto within = [&] { return ms_since(started) / 1000 < deadline_secs; };
    while (within()) {
        if (w.app.exiting().raised()) return err(kExitingText);
        uint64_t elapsed_ms = ms_since(started);
        auto now = std::chrono::steady_clock::now();
        // Must precede the failed() test, which sees only events already drained. Draining on each
        // pass also keeps the tail current for the error texts.
        w.launcher.drain();
        if (w.launcher.failed()) {
            return fail_early(w,
                              "The sandbox host's launcher " + w.launcher.status_text() +
                                  " before Corvina server was ready (" + launcher_tail(w.launcher, w.secrets) + ")",
                              elapsed_ms, watch);
        }
        if (w.container && (!last_probe || now - *last_probe > 1500ms)) {
            probe_container(w.app, w.run_id, *w.container, elapsed_ms, watch);
            last_probe = now;
            if (watch.state && !container_stopped(watch.state)) container_seen_up = true;
            // A stopped state counts only if this wait saw the container up before, or the
            // launcher has ended and can no longer replace it. So "exited" on the first probe with
            // the launcher still running keeps the wait going, while "running" and then "exited"
            // fails at once.
            if (container_stopped(watch.state) && (container_seen_up || w.launcher.ended)) {
                return fail_early(w,
                                  "Sandbox container " + *watch.state + " before Corvina server was ready (container=" +
                                      *w.container + ", launcher " + w.launcher.status_text() + ", " +
                                      launcher_tail(w.launcher, w.secrets) + ")",
                                  elapsed_ms, watch);
            }
        }
        auto answer = http_request("GET", w.url + "/health", {}, "", kHealthLimits);
        // Any 2xx status will do; the body is not looked at. A refused connection is normal while
        // the server starts, so it is only remembered as last_error.
        if (answer && answer->status >= 200 && answer->status < 300) {
            emit_sandbox_progress(w.app, w.run_id, "corvina.healthy", "Corvina 服务器已就绪。",
                                  {{"tarnwellUrl", w.url}, {"elapsedMs", elapsed_ms}, {"containerState", or_null(watch.state)}});
            break;
        }
        last_error = answer ? "HTTP " + std::to_string(answer->status) : answer.error();
        if (!last_waiting || std::chrono::steady_clock::now() - *last_waiting > 850ms) {
            emit_sandbox_progress(w.app, w.run_id, "corvina.waiting", "正在等待 Corvina 服务器…",
                                  {{"tarnwellUrl", w.url},
                                   {"elapsedMs", elapsed_ms},
                                   {"lastError", or_null(last_error)},
                                   {"containerState", or_null(watch.state)},
                                   {"containerProbeError", or_null(watch.probe_error)}});
            last_waiting = std::chrono::steady_clock::now();
        }
        w.app.exiting().sleep_for(200ms);
    }
    if (within()) return {};
    uint64_t elapsed_ms = ms_since(started);
    std::string details = "stage=corvina.healthcheck, elapsed_ms=" + std::to_string(elapsed_ms) + ", url=" + w.url +
                          ", last_error=" + last_error.value_or("none") +
                          ", container_state=" + watch.state.value_or("unknown");
    if (watch.probe_error) details += ", container_probe_error=" + *watch.probe_error;
    std::string error = "Timed out waiting for Corvina server (" + details + ")";
    emit_start_failed(w, error, elapsed_ms, watch);
    log_stage(w.run_id, "timeout", "health wait timed out after " + std::to_string(elapsed_ms) + "ms error=" + error);
    return err(error);
}

// Asks the running server for an owner token, using the host token as proof. Each failure, from no
// connection to a blank token, gives an empty result and not an error, because the caller
// completes the start without it.
std::optional<std::string> request_owner_token(const std::string& url, const std::string& host_token) {
    json body = {{"scope", "owner"}, {"label", "Corvina detached owner token"}};
    auto answer = http_request("POST", url + "/tokens",
                               {{"X-Tarnwell-Host-Token", host_token}, {"Content-Type", "application/json"}}, body.dump(),
                               kTokenLimits);
    if (!answer) return std::nullopt;
    auto parsed = parse_json_limited(answer->body);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    auto it = parsed->find("token");
    if (it == parsed->end() || !it->is_string()) return std::nullopt;
    std::string token = trim(it->get<std::string>());
    if (token.empty()) return std::nullopt;
    return token;
}

// A token of only white space counts as not given and is replaced by a new one; a given one is
// used trimmed.
std::string settled_token(const std::optional<std::string>& given) {
    std::string t = trim(given.value_or(""));
    return t.empty() ? tarnwell_server::new_server_token() : t;
}

}  // namespace

// Holds the tokens in clear. redact_sensitive_json() would blank token, ownerToken and hostToken,
// so run it before logging this object. A missing ownerToken is written as null, while unset
// sandbox keys are left out.
json DetachedHostInfo::to_json() const {
    json j = json::object();
    j["tarnwellUrl"] = tarnwell_url;
    j["token"] = token;
    j["ownerToken"] = or_null(owner_token);
    j["hostToken"] = host_token;
    j["port"] = port;
    if (sandbox_backend) j["sandboxBackend"] = *sandbox_backend;
    if (sandbox_run_id) j["sandboxRunId"] = *sandbox_run_id;
    if (sandbox_container_name) j["sandboxContainerName"] = *sandbox_container_name;
    return j;
}

// Builds a container name from any run id: "my run/é" becomes the prefix plus "my-run--". The
// launcher is given only the run id, so probing works only while both sides build the same name.
std::string sandbox_container_name_for_run(const std::string& run_id) {
    std::string safe;
    for (size_t i = 0; i < run_id.size();) {
        unsigned char c = static_cast<unsigned char>(run_id[i]);
        if (c < 0x80) {
            safe.push_back(is_name_char(static_cast<char>(c)) ? static_cast<char>(c) : '-');
            ++i;
            continue;
        }
        // One "-" per non-ASCII character.
        char32_t cp;
        size_t len = decode_utf8_at(run_id, i, cp);
        safe.push_back('-');
        i += len ? len : 1;
    }
    if (safe.size() > 24) safe.resize(24);
    return kContainerPrefix + safe;
}

bool is_valid_run_id(const std::string& run_id) {
    // A leading '-' would let the id be read as an option by a command it is passed to. The empty
    // test comes first, before run_id[0] is used.
    return !run_id.empty() && run_id[0] != '-' && std::all_of(run_id.begin(), run_id.end(), is_name_char);
}

bool is_secret_key(const std::string& key) {
    static const char* exact[] = {"token",         "password",         "hosttoken",        "ownertoken",
                                  "authorization", "opencodepassword", "opencodeusername", "collaboratortoken"};
    // Two separate rules apply. Field names are trimmed and compared without case, so "ownerToken"
    // matches. Names in the style of environment variables are taken as they are and need both a
    // listed prefix and a secret word, so TARNWELL_TOKEN matches and TARNWELL_PORT does not.
    std::string folded = lower(trim(key));
    for (const char* e : exact) {
        if (folded == e) return true;
    }
    bool prefixed = key.rfind("TARNWELL_", 0) == 0 || key.rfind("OPENCODE_", 0) == 0 || key.rfind("VEX_", 0) == 0;
    bool secret_word = key.find("TOKEN") != std::string::npos || key.find("PASSWORD") != std::string::npos ||
                       key.find("USERNAME") != std::string::npos;
    return prefixed && secret_word;
}

json redact_sensitive_json(const json& value, const std::optional<std::string>& key) {
    // The key decides, not the value: a secret key blanks its whole value, even an object or
    // array. Secrets inside other strings, such as an error text, are not found here and must be
    // removed earlier, as launcher_tail() does.
    if (key && is_secret_key(*key)) return "[REDACTED]";
    if (value.is_object()) {
        json out = json::object();
        for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = redact_sensitive_json(it.value(), it.key());
        return out;
    }
    if (value.is_array()) {
        json out = json::array();
        for (const auto& item : value) out.push_back(redact_sensitive_json(item, key));
        return out;
    }
    return value;
}

void emit_sandbox_progress(App& app, const std::string& run_id, const std::string& stage, const std::string& message,
                           const json& payload) {
    // Redaction comes first because the log line and the event both take their payload from this
    // copy.
    json redacted = redact_sensitive_json(payload);
    uint64_t at = now_epoch_ms();
    std::string elapsed = "n/a";
    if (redacted.is_object()) {
        auto it = redacted.find("elapsedMs");
        if (it != redacted.end() && it->is_number_integer() && it->get<int64_t>() >= 0)
            elapsed = std::to_string(it->get<int64_t>()) + "ms";
    }
    // nlohmann::json keeps object keys sorted, so the round trip gives the log a fixed key order;
    // the event below carries the redacted payload without this step.
    std::string sorted = nlohmann::json::parse(redacted.dump()).dump();
    sandbox_log("[sandbox-create][at=" + std::to_string(at) + "][runId=" + run_id + "][stage=" + stage + "][elapsed=" +
                elapsed + "] " + message + " payload=" + truncate_docker_output(sorted));
    json event = {{"runId", run_id}, {"stage", stage}, {"message", message}, {"at", at}, {"payload", redacted}};
    (void)emit_json_event(app, kSandboxProgressEvent, event);
}

Result<DetachedHostInfo> start_detached_orchestrator(App& app, const DetachedStartArgs& a) {
    std::string workspace = trim(a.workspace_path);
    if (workspace.empty()) return err("workspacePath is required");
    // Both reach a command line: only an absolute folder and a plain run id.
    if (workspace[0] != '/') return err("workspacePath must be an absolute path");
    // Case and outer spaces are ignored, so " Docker " selects Docker; any other value means plain
    // mode.
    bool docker = lower(trim(a.sandbox_backend.value_or("none"))) == "docker";
    std::string run_id = trim(a.run_id.value_or(""));
    if (run_id.empty()) run_id = tarnwell_server::new_server_token();
    else if (!is_valid_run_id(run_id))
        return err("runId may hold only ASCII letters, digits, '.', '_' and '-', and must not start with '-'");
    std::optional<std::string> container;
    if (docker) container = sandbox_container_name_for_run(run_id);
    log_stage(run_id, "entry",
              "workspacePath=" + workspace + " sandboxBackend=" + (docker ? "docker" : "none") +
                  " container=" + container.value_or("<none>"));

    // Picked before the launch because the URL, the launcher's argument and the returned info must
    // agree on it.
    auto port = find_free_port();
    if (!port) return err("Failed to allocate free port: " + port.error());
    std::string token = settled_token(a.tarnwell_token);
    std::string host_token = settled_token(a.tarnwell_host_token);
    std::string url = "http://127.0.0.1:" + std::to_string(*port);
    emit_sandbox_progress(app, run_id, "init", "正在启动沙盒…",
                          {{"workspacePath", workspace},
                           {"tarnwellUrl", url},
                           {"port", *port},
                           {"sandboxBackend", docker ? "docker" : "none"},
                           {"containerName", or_null(container)}});
    if (docker) {
        auto candidates = docker_binary_candidates();
        emit_sandbox_progress(app, run_id, "docker.config", "正在检查 Docker 配置…",
                              {{"candidateCount", candidates.size()},
                               {"resolvedDockerBin", candidates.empty() ? json(nullptr) : json(candidates.front())},
                               {"hasTarnwellDockerBinOverride", override_set("TARNWELL_DOCKER_BIN")},
                               {"hasTrnwllDockerBinOverride", override_set("TRNWLL_DOCKER_BIN")},
                               {"hasDockerBinOverride", override_set("DOCKER_BIN")}});
    }

    Launch launch = launch_command(app);
    SpawnSpec spec;
    spec.program = launch.program;
    spec.args = {"start", "--workspace", workspace, "--approval", "auto", "--relaywick", "true", "--detach",
                 "--tarnwell-port", std::to_string(*port), "--run-id", run_id};
    if (docker) spec.args.insert(spec.args.end(), {"--sandbox", "docker"});
    EnvBlock env = EnvBlock::current();
    // Tokens go in the environment and not in the arguments, where they would show in a process
    // listing.
    env.set("TARNWELL_TOKEN", token);
    env.set("TARNWELL_HOST_TOKEN", host_token);
    spec.env = env.entries();
    bool any_override = override_set("TARNWELL_DOCKER_BIN") || override_set("TRNWLL_DOCKER_BIN") || override_set("DOCKER_BIN");
    emit_sandbox_progress(app, run_id, "spawn.config", "正在启动沙盒主机…",
                          {{"command", launch.label},
                           {"workspacePath", workspace},
                           {"tarnwellUrl", url},
                           {"argCount", spec.args.size()},
                           {"hasDockerOverrides", any_override}});
    // Checked just before the spawn, because nothing later in this function stops a host once
    // started.
    if (app.exiting().raised()) return err(kExitingText);
    auto spawned = spawn_child(spec);
    if (!spawned) {
        emit_sandbox_progress(app, run_id, "spawn.error", "沙盒主机启动失败。",
                              {{"error", spawned.error()}, {"command", launch.label}});
        return err("Failed to start tarnwell orchestrator: " + spawned.error());
    }
    // Let go of the launcher: its pump reads and reaps it on its own. Its end
    // and its output still reach the health wait through its events.
    spawned->child.reset();
    LauncherWatch launcher;
    launcher.events = spawned->events;
    log_stage(run_id, "spawn", "launched tarnwell sidecar for detached sandbox host");
    emit_sandbox_progress(app, run_id, "spawned", "沙盒进程已启动，正在等待 Corvina 服务器…",
                          {{"tarnwellUrl", url}});

    auto wait_started = std::chrono::steady_clock::now();
    // Apart from shutdown, the wait has already sent its failure event and log line, so its error
    // is just passed on.
    if (auto healthy = wait_for_health({app, run_id, url, container, launcher, {token, host_token}}); !healthy) {
        return err(healthy.error());
    }
    log_stage(run_id, "complete",
              "detached sandbox host ready in " + std::to_string(ms_since(wait_started)) + "ms url=" + url);

    DetachedHostInfo info;
    info.tarnwell_url = url;
    info.token = token;
    // Asked for only now, since it needs the server to answer. An empty result does not fail the
    // start.
    info.owner_token = request_owner_token(url, host_token);
    info.host_token = host_token;
    info.port = *port;
    if (docker) {
        info.sandbox_backend = "docker";
        info.sandbox_run_id = run_id;
        info.sandbox_container_name = container;
    }
    return info;
}

}  // namespace corvina::orchestrator
