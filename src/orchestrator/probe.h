// The sandbox end-to-end probe (`sandbox_debug_probe`): the readiness check,
// a detached Docker host for a throw-away folder started exactly as a real
// sandbox worker would be, what Docker says about its container (inspection
// and last log lines), then the container and the folder removed again. One
// report of everything seen; the probe itself never fails.
//
// Outputs in the report are trimmed and cut to 48000 bytes, and the
// inspection and logs pass through redact_sensitive_json's rules before they
// reach the page: a container's environment holds the host's tokens.
#pragma once

#include "lib/app.h"
#include "orchestrator/detached.h"
#include "orchestrator/sandbox.h"

namespace corvina::orchestrator {

inline constexpr size_t kProbeOutputBytes = 48000;

struct SandboxProbeCleanup {
    std::optional<std::string> container_name;
    bool container_removed = false;
    std::optional<CommandOutputRecord> remove_result;
    bool workspace_removed = false;
    std::vector<std::string> errors;
    json to_json() const;
};

struct SandboxProbeReport {
    uint64_t started_at = 0;
    uint64_t finished_at = 0;
    std::string run_id;
    std::string workspace_path;
    bool ready = false;
    SandboxDoctorResult doctor;
    std::optional<DetachedHostInfo> detached_host;
    std::optional<CommandOutputRecord> docker_inspect;
    std::optional<CommandOutputRecord> docker_logs;
    SandboxProbeCleanup cleanup;
    std::optional<std::string> error;
    json to_json() const;
};

SandboxProbeReport run_sandbox_probe(App& app);

// Both streams trimmed and cut to 48000 bytes.
CommandOutputRecord cut_probe_output(const CommandOutputRecord& record);

// What the report shows of a docker output: redacted (below) and cut to
// 48000 bytes, plain text cut before it is redacted.
CommandOutputRecord redact_probe_output(const CommandOutputRecord& record);

// Secret values inside docker output: JSON documents (inspect) are redacted
// by key, and in any text "KEY=value" pairs whose key looks secret lose their
// value.
std::string redact_docker_text(const std::string& text);

}  // namespace corvina::orchestrator
