#include "lib/lifecycle.h"

#include "engine/manager.h"
#include "engine/start.h"
#include "orchestrator/manager.h"
#include "relaywick/manager.h"
#include "tarnwell_server/manager.h"
#include "util/child_record.h"
#include "util/child_tmp.h"

#include <iostream>

namespace corvina {

template <class Manager, class Stop>
static void stop_one(App& app, Stop stop) {
    auto manager = app.states().get<Manager>();
    if (!manager) return;
    auto locked = manager->lock();
    if (locked.poisoned()) return;
    stop(*locked);
}

void on_run_event(App& app, RunEvent event) {
    if (event != RunEvent::exit_requested && event != RunEvent::exit) return;
    // First, so that a command in the middle of a start or a diagnostic run
    // lets go of the locks below soon and starts nothing after the stops.
    app.exiting().raise();
    stop_one<engine::EngineManager>(app, engine::stop_engine);
    stop_one<orchestrator::OrchestratorManager>(app, orchestrator::stop_orchestrator);
    stop_one<tarnwell_server::TarnwellServerManager>(app, tarnwell_server::stop_tarnwell_server);
    stop_one<relaywick::RelaywickManager>(app, relaywick::stop_relaywick);
    // What a switch stopped a moment ago may still be ending.
    engine::wait_for_stopped_engines(std::chrono::seconds(10));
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
