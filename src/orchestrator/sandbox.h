// Docker readiness and the application's containers: the readiness check
// behind `sandbox_doctor` (it never fails: every failure becomes a field of
// its result), stopping one detached host's container and removing every
// container this application named. All of them run docker through the
// runner of docker.h and block the calling thread while docker runs.
#pragma once

#include "orchestrator/docker.h"

#include <optional>
#include <string>
#include <vector>

namespace corvina::orchestrator {

struct SandboxDoctorDebug {
    std::vector<std::string> candidates;
    std::optional<std::string> selected_bin;
    std::optional<CommandOutputRecord> version_command;  // cut for display
    std::optional<CommandOutputRecord> info_command;
    json to_json() const;
};

struct SandboxDoctorResult {
    bool installed = false;
    bool daemon_running = false;
    bool permission_ok = false;
    bool ready = false;
    std::optional<std::string> client_version;
    std::optional<std::string> server_version;
    std::optional<std::string> error;
    std::optional<SandboxDoctorDebug> debug;
    json to_json() const;  // absent optional keys are left out
};

// `cancel` (the application's exit) cuts every docker run short.
SandboxDoctorResult run_sandbox_doctor(Cancel* cancel = nullptr);

// The classification of a failed `docker info`, on its combined output.
bool docker_permission_ok(const std::string& combined);
bool docker_daemon_running(const std::string& combined);

struct SandboxCleanupResult {
    std::vector<std::string> candidates;
    std::vector<std::string> removed;
    std::vector<std::string> errors;
    json to_json() const;
};

// The trimmed name, or the refusal text.
Result<std::string> checked_container_name(const std::string& container_name);
// {ok, status, stdout, stderr} of `docker stop`, or the refusal/runner text.
Result<json> sandbox_stop(const std::string& container_name, Cancel* cancel = nullptr);
Result<SandboxCleanupResult> sandbox_cleanup_containers(Cancel* cancel = nullptr);

}  // namespace corvina::orchestrator
