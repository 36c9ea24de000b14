#include "lib/lifecycle.h"

#include "engine/manager.h"
#include "engine/ending.h"
#include "orchestrator/manager.h"
#include "relaywick/manager.h"
#include "tarnwell_server/manager.h"
#include "util/child_record.h"
#include "util/child_tmp.h"

#include <iostream>

namespace corvina {

// False when the manager is missing or unusable.
template <class Manager, class Stop>
static bool stop_one(App& app, Stop stop) {
    auto manager = app.states().get<Manager>();
    if (!manager) return false;
    auto locked = manager->lock();
    if (locked.poisoned()) return false;
    stop(*locked);
    return true;
}

void on_run_event(App& app, RunEvent event) {
    if (event != RunEvent::exit_requested && event != RunEvent::exit) return;
    // First, so that a command in the middle of a start or a diagnostic run
    // lets go of the locks below soon and starts nothing after the stops.
    app.exiting().raise();
    // The engine and the daemon end beside each other, each OpenCode first
    // storing what it accepted; the daemon is stopped here only when the
    // engine's record could not be used.
    if (!stop_one<engine::EngineManager>(app, [&app](engine::EngineState& e) { engine::leave_and_end(app, e); }))
        stop_one<orchestrator::OrchestratorManager>(app, orchestrator::stop_orchestrator);
    stop_one<tarnwell_server::TarnwellServerManager>(app, tarnwell_server::stop_tarnwell_server);
    stop_one<relaywick::RelaywickManager>(app, relaywick::stop_relaywick);
    // Waits for those, and for what a switch stopped a moment ago.
    engine::wait_for_stopped_engines(engine::kStoppedEnginesWait);
}

void keep_child_record(App& app) {
    auto dir = app.app_data_dir();
    if (!dir) {
        std::cerr << "[process] No child record: " << dir.error() << std::endl;
        return;
    }
    auto taken = ChildRecord::shared().take_over(*dir / kChildRecordFile);
    for (const auto& c : taken.ended) {
        std::cerr << "[process] Ended " << c.program << " (pid " << c.pid << "), left running by an earlier run"
                  << std::endl;
    }
    if (taken.problem) std::cerr << "[process] " << *taken.problem << std::endl;
}

void keep_child_tmp(App& app) {
    auto dir = app.app_data_dir();
    if (!dir) {
        std::cerr << "[process] No private temporary folders: " << dir.error() << std::endl;
        return;
    }
    auto removed = set_child_tmp_root(*dir / kChildTmpDir);
    if (!removed) {
        std::cerr << "[process] No private temporary folders: " << removed.error() << std::endl;
        return;
    }
    for (const auto& p : *removed) std::cerr << "[process] Removed " << p.string() << ", left by an earlier run" << std::endl;
}

}  // namespace corvina
