#include "orchestrator/probe.h"

#include "tarnwell_server/files.h"
#include "util/env.h"

#include <filesystem>

namespace corvina::orchestrator {

namespace fs = std::filesystem;

namespace {

bool name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool name_char(char c) { return name_start(c) || (c >= '0' && c <= '9'); }
// Where an assignment's value ends: white space, a quote, ',' or ';'.
bool value_end(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '"' || c == '\'' ||
           c == ',' || c == ';';
}

// "NAME=value" with a secret-looking name keeps only "NAME=[REDACTED]". A
// name is the longest run of letters, digits and '_' before the '=' that does
// not start with a digit; the value runs to the next white space, quote, ','
// or ';'. One pass over the text: the output of a container is outside input
// and may hold a single token of any length.
std::string redact_assignments(const std::string& text) {
    std::string out;
    const size_t n = text.size();
    size_t copied = 0;
    size_t i = 0;
    while (i < n) {
        if (!name_char(text[i])) {
            ++i;
            continue;
        }
        size_t run = i;
        while (i < n && name_char(text[i])) ++i;
        if (i == n || text[i] != '=') continue;
        size_t name = run;
        while (name < i && !name_start(text[name])) ++name;
        if (name == i) continue;  // digits only: no name
        size_t eq = i;
        size_t end = eq + 1;
        while (end < n && !value_end(text[end])) ++end;
        if (is_secret_key(text.substr(name, eq - name))) {
            out.append(text, copied, eq + 1 - copied);
            out += "[REDACTED]";
            copied = end;
        }
        i = end;
    }
    if (copied == 0) return text;
    out.append(text, copied, std::string::npos);
    return out;
}

// A document too deep to walk is not shown at all: read as text, a secret
// under a secret-named key would pass.
const std::string kTooDeepNote = std::string("[not shown: JSON ") + kJsonTooDeep + "]";

json redact_strings(const json& value) {
    if (value.is_string()) return redact_assignments(value.get<std::string>());
    if (value.is_object()) {
        json out = json::object();
        for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = redact_strings(it.value());
        return out;
    }
    if (value.is_array()) {
        json out = json::array();
        for (const auto& item : value) out.push_back(redact_strings(item));
        return out;
    }
    return value;
}

json redact_document(const json& document) { return redact_strings(redact_sensitive_json(document)); }

// A JSON document (inspect) is redacted whole and then cut; plain text is
// cut before it is redacted, so a long output costs no more than its first
// 48000 bytes. The mark goes on after the redaction: a value cut short runs
// to the end of the text and must not swallow it.
std::string redact_and_cut(const std::string& text) {
    auto parsed = parse_json_limited(text);
    if (parsed && (parsed->is_object() || parsed->is_array()))
        return truncate_for_display(redact_document(*parsed).dump(4), kProbeOutputBytes);
    if (!parsed && parsed.error() == kJsonTooDeep) return kTooDeepNote;
    const bool cut = trim(text).size() > kProbeOutputBytes;
    std::string body = truncate_for_display(text, kProbeOutputBytes);
    if (cut) body.resize(body.size() - std::string_view(kTruncatedMark).size());
    std::string out = redact_assignments(body);
    if (out.size() > kProbeOutputBytes) return truncate_for_display(out, kProbeOutputBytes);
    return cut ? out + kTruncatedMark : out;
}

std::string temp_dir() {
    std::error_code ec;
    auto dir = fs::temp_directory_path(ec);
    return ec ? std::string("/tmp") : dir.string();
}

}  // namespace

std::string redact_docker_text(const std::string& text) {
    auto parsed = parse_json_limited(text);
    if (parsed && (parsed->is_object() || parsed->is_array())) return redact_document(*parsed).dump(4);
    if (!parsed && parsed.error() == kJsonTooDeep) return kTooDeepNote;
    return redact_assignments(text);
}

CommandOutputRecord redact_probe_output(const CommandOutputRecord& record) {
    return {record.status, redact_and_cut(record.out), redact_and_cut(record.err)};
}

CommandOutputRecord cut_probe_output(const CommandOutputRecord& record) {
    return {record.status, truncate_for_display(record.out, kProbeOutputBytes),
            truncate_for_display(record.err, kProbeOutputBytes)};
}

json SandboxProbeCleanup::to_json() const {
    json j = json::object();
    if (container_name) j["containerName"] = *container_name;
    j["containerRemoved"] = container_removed;
    if (remove_result) j["removeResult"] = remove_result->to_json();
    j["workspaceRemoved"] = workspace_removed;
    j["errors"] = errors;
    return j;
}

json SandboxProbeReport::to_json() const {
    json j = json::object();
    j["startedAt"] = started_at;
    j["finishedAt"] = finished_at;
    j["runId"] = run_id;
    j["workspacePath"] = workspace_path;
    j["ready"] = ready;
    j["doctor"] = doctor.to_json();
    if (detached_host) j["detachedHost"] = redact_sensitive_json(detached_host->to_json());
    if (docker_inspect) j["dockerInspect"] = docker_inspect->to_json();
    if (docker_logs) j["dockerLogs"] = docker_logs->to_json();
    j["cleanup"] = cleanup.to_json();
    if (error) j["error"] = *error;
    return j;
}

SandboxProbeReport run_sandbox_probe(App& app) {
    SandboxProbeReport report;
    report.started_at = now_epoch_ms();
    report.run_id = "probe-" + tarnwell_server::new_server_token();
    fs::path folder = fs::path(temp_dir()) / ("tarnwell-sandbox-probe-" + tarnwell_server::new_server_token());
    report.workspace_path = folder.string();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        report.finished_at = now_epoch_ms();
        report.doctor = run_sandbox_doctor(&app.exiting());
        report.error = "Failed to create sandbox probe workspace: " + ec.message();
        report.cleanup.errors.push_back("Failed to create probe workspace: " + ec.message());
        return report;
    }
    report.doctor = run_sandbox_doctor(&app.exiting());
    std::optional<std::string> container;
    Cancel* cancel = &app.exiting();
    if (report.doctor.ready) {
        auto host = start_detached_orchestrator(app, {folder.string(), "docker", report.run_id, std::nullopt, std::nullopt});
        if (!host) {
            report.error = "Sandbox probe failed to start: " + host.error();
            container = sandbox_container_name_for_run(report.run_id);
        } else {
            report.detached_host = *host;
            container = host->sandbox_container_name.value_or(sandbox_container_name_for_run(report.run_id));
            auto inspect = run_docker_with_timeout({"inspect", *container}, 6, cancel);
            if (!inspect) report.cleanup.errors.push_back("docker inspect failed: " + inspect.error());
            else report.docker_inspect = redact_probe_output(inspect->output);
            auto logs = run_docker_with_timeout({"logs", "--timestamps", "--tail", "400", *container}, 8, cancel);
            if (!logs) report.cleanup.errors.push_back("docker logs failed: " + logs.error());
            else report.docker_logs = redact_probe_output(logs->output);
        }
    } else {
        report.error = report.doctor.error.value_or("Docker is not ready for sandbox creation");
    }
    if (container) {
        report.cleanup.container_name = container;
        auto removed = run_docker_with_timeout({"rm", "-f", *container}, 20, cancel);
        if (!removed) {
            report.cleanup.errors.push_back("docker rm -f " + *container + " failed: " + removed.error());
        } else {
            report.cleanup.remove_result = cut_probe_output(removed->output);
            report.cleanup.container_removed = removed->output.status == 0;
        }
    }
    fs::remove_all(folder, ec);
    if (ec) report.cleanup.errors.push_back("Failed to remove probe workspace: " + ec.message());
    report.cleanup.workspace_removed = !ec;
    report.finished_at = now_epoch_ms();
    report.ready = report.doctor.ready && !report.error;
    return report;
}

}  // namespace corvina::orchestrator
