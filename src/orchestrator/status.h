// The orchestrator's status composed from its state file and its HTTP
// answers, and the workspace requests built on it. No lock is held during
// the file read or the requests.
#pragma once

#include "orchestrator/manager.h"
#include "util/json.h"
#include "util/result.h"

#include <optional>
#include <string>

namespace corvina::orchestrator {

// OrchestratorStatus; never fails: failures show in the record.
json fetch_orchestrator_status(const std::string& data_dir, const std::optional<std::string>& last_error);

// The body of `orchestrator_status`.
json orchestrator_status(OrchestratorManager& m);

// The running daemon's base URL or "orchestrator daemon is not running".
Result<std::string> orchestrator_daemon_base_url(OrchestratorManager& m);

Result<json> orchestrator_workspace_activate(OrchestratorManager& m, const std::string& workspace_path,
                                             const std::optional<std::string>& name);
Result<bool> orchestrator_instance_dispose(OrchestratorManager& m, const std::string& workspace_path);

}  // namespace corvina::orchestrator
