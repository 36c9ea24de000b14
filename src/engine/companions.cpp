/*
 * Starts and stops the two processes that accompany a running engine. start_engine_companions
 * completes its own copy of the start data with the scheduler settings and a health port, runs the
 * two starters in parallel and turns their failures into notes. The pids it returns are the link
 * to the later stop: stop_started_companions compares them with what the managers hold by then, so
 * a caller has to keep them from one call to the other.
 */
#include "engine/companions.h"

#include "orchestrator/manager.h"
#include "relaywick/manager.h"
#include "tarnwell_server/manager.h"
#include "util/child_env.h"
#include "util/env.h"
#include "util/ports.h"

#include <thread>

namespace corvina::engine {

namespace fs = std::filesystem;

// The bundle holds shared pointers, so it keeps the four managers alive by itself, for instance
// while a start is still using them.
EngineManagers EngineManagers::of(App& app) {
    auto& s = app.states();
    return {s.get<EngineManager>(), s.get<orchestrator::OrchestratorManager>(),
            s.get<tarnwell_server::TarnwellServerManager>(), s.get<relaywick::RelaywickManager>()};
}

bool orchestrator_runtime_available() { return true; }

// A value is returned even when no folder has the program: command then keeps its default, while
// the data folder and the OpenCode path are filled in regardless.
std::optional<SchedulerRunnerSettings> resolve_orchestrator_binary(App& app, const std::string& opencode_path) {
    SchedulerRunnerSettings s;
    auto exe = app.executable_path();
    for (const auto& dir :
         sidecar_dirs(app.resource_dir(), exe ? std::optional<fs::path>(exe->parent_path()) : std::nullopt)) {
        // The first folder with an executable match wins, so the order in which sidecar_dirs lists
        // them is the order of preference.
        if (is_executable_file(dir / "tarnwell-orchestrator")) {
            s.command = (dir / "tarnwell-orchestrator").string();
            break;
        }
    }
    s.data_dir = orchestrator::orchestrator_data_dir();
    s.opencode_path = trim(opencode_path);
    return s;
}

// A pid that is absent, null or not an integer gives nullopt. The start still counts as
// successful, but stop_started_companions will then leave that companion alone.
static std::optional<uint32_t> pid_of(const json& info) {
    auto it = info.find("pid");
    if (it == info.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<uint32_t>();
}

Result<std::optional<uint32_t>> start_tarnwell_server_for_engine(App& app, const EngineManagers& m,
                                                            const CompanionStart& start) {
    tarnwell_server::ServerStart s;
    s.workspace_paths = start.workspace_paths;
    s.opencode_base_url = start.opencode_base_url;
    s.opencode_username = start.opencode_username;
    s.opencode_password = start.opencode_password;
    // The server is told the same port that start_relaywick_for_engine gives the router as its
    // own, so the two must come from one CompanionStart.
    s.router_health_port = start.router_health_port;
    s.remote_access = start.remote_access;
    s.scheduler = start.scheduler;
    auto info = tarnwell_server::start_tarnwell_server(app, m.tarnwell, s, false);
    if (!info) return err(info.error());
    return pid_of(*info);
}

Result<std::optional<uint32_t>> start_relaywick_for_engine(App& app, const EngineManagers& m, const CompanionStart& start) {
    relaywick::RelaywickStartArgs r;
    r.workspace_path = start.project_dir;
    r.opencode_url = start.opencode_base_url;
    r.opencode_username = start.opencode_username;
    r.opencode_password = start.opencode_password;
    r.health_port = start.router_health_port;
    auto info = relaywick::start_relaywick(app, m.relaywick, r, false);
    if (!info) return err(info.error());
    return pid_of(*info);
}

// The start data is taken by value, so the fields filled in below do not change the caller's copy.
StartedCompanions start_engine_companions(App& app, const EngineManagers& m, CompanionStart start,
                                          const EngineNote& note) {
    StartedCompanions started;
    start.scheduler = resolve_orchestrator_binary(app, start.opencode_bin_path);
    // Finding no free port is not a failure: the field keeps what the caller put there, no port is
    // noted, and both starts go ahead.
    if (auto port = find_free_port()) {
        start.router_health_port = *port;
        note("Relaywick health port: " + std::to_string(*port));
    }
    // The two share nothing (each has its own lock, port and folder): they
    // start side by side.
    Result<std::optional<uint32_t>> server = err(std::string());
    {
        // The thread borrows server and start by reference. Until the join, this thread must not
        // touch server or change start; the router start only reads it.
        std::jthread beside([&] { server = start_tarnwell_server_for_engine(app, m, start); });
        auto router = start_relaywick_for_engine(app, m, start);
        // The join has to come before server is read below. Leaving it to the end of the block
        // would let that read race with the thread's write.
        beside.join();
        if (!server) note("Corvina server: " + server.error());
        else started.server_pid = *server;
        if (!router) note("Relaywick: " + router.error());
        else started.router_pid = *router;
    }
    return started;
}

// True only when a pid was recorded, the manager has a child, and the two match. If the start left
// 4100 and a restart has since put 4200 in place, the answer is false and the newer process stays.
template <class State>
static bool holds(const State& s, const std::optional<uint32_t>& pid) {
    return pid && s.child && s.child->pid() == *pid;
}

void stop_started_companions(const EngineManagers& m, const StartedCompanions& started) {
    {
        // The inner block releases the server's lock before the router's is taken, so the two are
        // never held together. A poisoned lock skips its companion, and the other one is still
        // handled.
        auto t = m.tarnwell->lock();
        if (!t.poisoned() && holds(*t, started.server_pid)) tarnwell_server::stop_tarnwell_server(*t);
    }
    auto r = m.relaywick->lock();
    if (!r.poisoned() && holds(*r, started.router_pid)) relaywick::stop_relaywick(*r);
}

}  // namespace corvina::engine
