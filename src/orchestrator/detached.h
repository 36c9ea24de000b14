// Detached workspace hosts: a Tarnwell server (with its router) that the
// orchestrator's command line starts for one folder, on this machine or in a
// Docker container, and that runs on its own afterwards. The start picks a
// free loopback port, launches `tarnwell-orchestrator start … --detach`, lets
// go of the launcher at once, waits for the host's /health (90 s with Docker,
// 12 s without), asks it for an owner token and answers the host's address
// and tokens. No manager holds the host; it outlives the application.
//
// Progress goes out as "corvina://sandbox-create-progress" events and as
// "[sandbox-create]" lines on stderr; secret-looking values of the payloads
// are replaced by redact_sensitive_json first, and the tokens never appear
// in either.
//
// The start blocks the calling thread (the command thread) for its whole
// wait; the application's exit cuts it short.
#pragma once

#include "lib/app.h"
#include "util/json.h"
#include "util/result.h"

#include <cstdint>
#include <optional>
#include <string>

namespace corvina::orchestrator {

struct DetachedStartArgs {
    std::string workspace_path;
    std::optional<std::string> sandbox_backend;
    std::optional<std::string> run_id;
    std::optional<std::string> tarnwell_token;
    std::optional<std::string> tarnwell_host_token;
};

struct DetachedHostInfo {
    std::string tarnwell_url;
    std::string token;
    std::optional<std::string> owner_token;
    std::string host_token;
    uint16_t port = 0;
    // Docker mode only.
    std::optional<std::string> sandbox_backend;
    std::optional<std::string> sandbox_run_id;
    std::optional<std::string> sandbox_container_name;
    json to_json() const;
};

inline constexpr const char* kSandboxProgressEvent = "corvina://sandbox-create-progress";

Result<DetachedHostInfo> start_detached_orchestrator(App& app, const DetachedStartArgs& args);

// "tarnwell-orchestrator-" + the run id with every character other than an
// ASCII letter, digit, "-", "." or "_" made "-", cut to its first 24 bytes.
std::string sandbox_container_name_for_run(const std::string& run_id);

// A run id given by the caller: [A-Za-z0-9._-]+, not starting with "-".
bool is_valid_run_id(const std::string& run_id);

// Secret-looking keys (token, password, hosttoken, …; TARNWELL_/OPENCODE_/VEX_
// keys holding TOKEN, PASSWORD or USERNAME) get "[REDACTED]", at any depth.
json redact_sensitive_json(const json& value, const std::optional<std::string>& key = std::nullopt);
bool is_secret_key(const std::string& key);

void emit_sandbox_progress(App& app, const std::string& run_id, const std::string& stage, const std::string& message,
                           const json& payload);

}  // namespace corvina::orchestrator
