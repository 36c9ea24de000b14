// OrchestratorManager: the locked state of the orchestrator daemon.
#pragma once

#include "util/guarded.h"
#include "util/process.h"
#include "util/restart_policy.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace corvina::orchestrator {

inline constexpr const char* kPoisoned = "orchestrator mutex poisoned";

struct OrchestratorState {
    std::optional<std::string> data_dir;
    std::optional<std::string> last_stdout;
    std::optional<std::string> last_stderr;
    RestartBackoff restart;
    std::unique_ptr<ChildProcess> child;
    bool exited = false;
    bool stopped = false;
};

using OrchestratorManager = Guarded<OrchestratorState>;

// TARNWELL_DATA_DIR when set and not blank, else ~/.tarnwell/tarnwell-orchestrator.
std::string orchestrator_data_dir();

// Asks the daemon to shut down (500 ms), kills the child otherwise, removes the
// auth file and clears the record; the caller holds the lock.
void stop_orchestrator(OrchestratorState& s);

}  // namespace corvina::orchestrator
