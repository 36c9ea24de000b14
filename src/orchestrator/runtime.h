// The orchestrator runtime of an engine start and the watch over its daemon.
//
// The start spawns the daemon, writes the auth file, records the child and
// waits (without any lock) for the daemon to report itself and OpenCode
// healthy; the caller's work beside the wait runs on its own thread meanwhile
// and has ended when the start returns. A daemon spawned by a start that then
// fails is stopped, never left behind.
//
// The monitor keeps the daemon's output tails and, on an unexpected end that
// the daemon's own status does not contradict, restarts the whole engine
// under the orchestrator's restart policy.
#pragma once

#include "engine/companions.h"
#include "lib/app.h"
#include "orchestrator/manager.h"
#include "util/json.h"
#include "util/result.h"

#include <functional>
#include <optional>
#include <string>

namespace corvina::orchestrator {

struct RuntimeStart {
    std::string project_dir;
    std::string opencode_bin;
    std::string opencode_host = "127.0.0.1";
    uint16_t opencode_port = 0;
    std::string username;
    std::string password;
    bool dev_mode = false;
    bool enable_exa = false;
    std::vector<EnvPair> extra_env;
    // Runs once the daemon is spawned, beside the wait for its health.
    std::function<void()> beside_wait;
};

// The OpenCode section of the daemon's healthy report, or the start's error.
Result<json> start_orchestrator_runtime(App& app, const engine::EngineManagers& m, const RuntimeStart& start);

void monitor_engine_orchestrator(std::shared_ptr<ChildEvents> events, App* app, engine::EngineManagers m,
                                 uint64_t spawn_id);

}  // namespace corvina::orchestrator
