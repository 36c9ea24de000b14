// Engine commands: start, stop, status, diagnostics, install hint, restart.
#include "commands/handlers.h"
#include "engine/doctor.h"
#include "engine/manager.h"
#include "engine/start.h"
#include "util/env.h"

namespace corvina::commands {

using engine::EngineManagers;

CommandResult engine_start(CommandCall& call) {
    engine::EngineStartArgs a;
    a.project_dir = call.args.text("projectDir");
    a.prefer_sidecar = call.args.opt_flag("preferSidecar").value_or(false);
    a.opencode_bin_path = call.args.opt_text("opencodeBinPath");
    a.opencode_enable_exa = call.args.opt_flag("opencodeEnableExa").value_or(false);
    a.tarnwell_remote_access = call.args.opt_flag("tarnwellRemoteAccess").value_or(false);
    a.runtime = call.args.opt_text("runtime");
    a.workspace_paths = call.args.opt_texts("workspacePaths");
    return engine::start_engine(call.app, EngineManagers::of(call.app), a);
}

CommandResult engine_stop(CommandCall& call) {
    auto m = EngineManagers::of(call.app);
    auto e = m.engine->lock();
    if (e.poisoned()) return err(engine::kPoisoned);
    {
        auto o = m.orchestrator->lock();
        if (!o.poisoned()) orchestrator::stop_orchestrator(*o);
    }
    engine::stop_engine(*e);
    {
        auto t = m.tarnwell->lock();
        if (!t.poisoned()) tarnwell_server::stop_tarnwell_server(*t);
    }
    {
        auto r = m.relaywick->lock();
        if (!r.poisoned()) relaywick::stop_relaywick(*r);
    }
    return engine::engine_info_snapshot(*e);
}

CommandResult engine_info(CommandCall& call) {
    auto e = call.app.states().get<engine::EngineManager>()->lock();
    if (e.poisoned()) return err(engine::kPoisoned);
    // Every start runs OpenCode directly until the orchestrator runtime
    // lands; its status then comes from the daemon here.
    return engine::engine_info_snapshot(*e);
}

CommandResult engine_doctor(CommandCall& call) {
    return engine::run_engine_doctor(call.app, call.args.opt_flag("preferSidecar").value_or(false),
                                     call.args.opt_text("opencodeBinPath"))
        .to_json();
}

CommandResult engine_install(CommandCall&) {
    ExecResult r;
    r.ok = false;
    r.status = -1;
    r.err =
        "Guided install is not supported on Linux yet. Install the Corvina-pinned OpenCode version manually, "
        "then restart Corvina.";
    return r.to_json();
}

CommandResult engine_restart(CommandCall& call) {
    auto m = EngineManagers::of(call.app);
    engine::EngineStartArgs a;
    {
        auto e = m.engine->lock();
        if (e.poisoned()) return err(engine::kPoisoned);
        if (!e->project_dir) return err("OpenCode is not configured for a local workspace");
        a.project_dir = *e->project_dir;
        a.runtime = e->runtime;
        // The same program as the last start: without it a restart of an
        // engine that runs the sidecar copy would search PATH and fail.
        a.prefer_sidecar = e->prefer_sidecar;
        a.opencode_bin_path = e->opencode_bin_path;
    }
    a.opencode_enable_exa = call.args.opt_flag("opencodeEnableExa").value_or(false);
    a.tarnwell_remote_access = call.args.opt_flag("tarnwellRemoteAccess").value_or(false);
    a.workspace_paths = std::vector<std::string>{a.project_dir};
    return engine::start_engine(call.app, m, a);
}

}  // namespace corvina::commands
