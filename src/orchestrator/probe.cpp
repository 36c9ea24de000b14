#include "orchestrator/probe.h"

#include "tarnwell_server/files.h"
#include "util/env.h"

#include <filesystem>
#include <regex>

namespace corvina::orchestrator {

namespace fs = std::filesystem;

namespace {

// "NAME=value" with a secret-looking name keeps only "NAME=[REDACTED]".
std::string redact_assignments(const std::string& text) {
    static const std::regex assignment(R"(([A-Za-z_][A-Za-z0-9_]*)=([^\s"',;]*))");
    std::string out;
    auto begin = std::sregex_iterator(text.begin(), text.end(), assignment);
    size_t last = 0;
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
        const auto& m = *it;
        if (!is_secret_key(m[1].str())) continue;
        out.append(text, last, static_cast<size_t>(m.position(0)) - last);
        out += m[1].str() + "=[REDACTED]";
        last = static_cast<size_t>(m.position(0) + m.length(0));
    }
    out.append(text, last, std::string::npos);
    return out;
}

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

CommandOutputRecord redacted(const CommandOutputRecord& r) {
    return cut_probe_output({r.status, redact_docker_text(r.out), redact_docker_text(r.err)});
}

std::string temp_dir() {
    std::error_code ec;
    auto dir = fs::temp_directory_path(ec);
    return ec ? std::string("/tmp") : dir.string();
}

}  // namespace

std::string redact_docker_text(const std::string& text) {
    auto parsed = json::parse(text, nullptr, false);
    if (!parsed.is_discarded() && (parsed.is_object() || parsed.is_array()))
        return redact_strings(redact_sensitive_json(parsed)).dump(4);
    return redact_assignments(text);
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
            else report.docker_inspect = redacted(inspect->output);
            auto logs = run_docker_with_timeout({"logs", "--timestamps", "--tail", "400", *container}, 8, cancel);
            if (!logs) report.cleanup.errors.push_back("docker logs failed: " + logs.error());
            else report.docker_logs = redacted(logs->output);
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
