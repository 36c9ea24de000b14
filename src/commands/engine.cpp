// Engine commands: start, stop, status, diagnostics, install hint, restart.
#include "commands/handlers.h"
#include "engine/doctor.h"
#include "engine/ending.h"
#include "engine/manager.h"
#include "engine/start.h"
#include "orchestrator/records.h"
#include "orchestrator/status.h"
#include "util/fs.h"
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
    // Both end apart, each OpenCode first storing what it accepted.
    engine::leave_and_end(call.app, *e);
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

// Copies one field of the orchestrator's record under a short lock.
template <class F>
static auto orchestrator_read(orchestrator::OrchestratorManager& m, F read) -> decltype(read(std::declval<orchestrator::OrchestratorState&>())) {
    auto lock = m.lock();
    if (lock.poisoned()) return {};
    return read(*lock);
}

static json opt_text_json(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

// EngineInfo in the orchestrator runtime: the daemon's status, the record's
// credentials, else those of the auth file. The engine lock is held.
static json orchestrator_engine_info(const engine::EngineState& e, orchestrator::OrchestratorManager& o) {
    using OS = orchestrator::OrchestratorState;
    std::string dir = orchestrator_read(o, [](OS& s) { return s.data_dir; }).value_or(orchestrator::orchestrator_data_dir());
    auto out = orchestrator_read(o, [](OS& s) { return s.last_stdout; });
    auto last_error = orchestrator_read(o, [](OS& s) { return s.last_stderr; });
    json status = orchestrator::fetch_orchestrator_status(dir, last_error);
    std::optional<json> auth;
    if (auto text = read_file_if_exists(std::filesystem::path(dir) / orchestrator::kAuthFileName); text && *text)
        auth = orchestrator::parse_orchestrator_auth_file(**text);
    auto from_auth = [&](const char* key) -> std::optional<std::string> {
        if (!auth || !(*auth)[key].is_string()) return std::nullopt;
        return (*auth)[key].get<std::string>();
    };
    const json& oc = status["opencode"];
    std::optional<std::string> project;
    if (status["activeId"].is_string()) {
        for (const auto& w : status["workspaces"]) {
            if (w["id"] == status["activeId"]) {
                project = w["path"].get<std::string>();
                break;
            }
        }
    }
    if (!project) project = e.project_dir ? e.project_dir : from_auth("projectDir");
    // OpenCode opens its port a moment before it serves it, and a request
    // that arrives in between is never answered. While the daemon says its
    // OpenCode is not ready yet, the address is not handed out, as a direct
    // start hands it out only once OpenCode listens. A daemon that did not
    // answer leaves the recorded address as it stands.
    bool answered_not_ready = status["running"] == false && status["daemon"].is_object() && status["lastError"].is_null();
    bool addressed = oc.is_object() && !answered_not_ready;
    json info = json::object();
    info["running"] = status["running"];
    info["runtime"] = e.runtime;
    info["baseUrl"] = addressed ? json("http://127.0.0.1:" + oc["port"].dump()) : json(nullptr);
    info["projectDir"] = opt_text_json(project);
    info["hostname"] = "127.0.0.1";
    info["port"] = addressed ? oc["port"] : json(nullptr);
    info["opencodeUsername"] = opt_text_json(e.opencode_username ? e.opencode_username : from_auth("opencodeUsername"));
    info["opencodePassword"] = opt_text_json(e.opencode_password ? e.opencode_password : from_auth("opencodePassword"));
    info["pid"] = oc.is_object() ? oc["pid"] : json(nullptr);
    info["lastStdout"] = opt_text_json(out);
    info["lastStderr"] = opt_text_json(last_error);
    return info;
}

CommandResult engine_info(CommandCall& call) {
    auto m = EngineManagers::of(call.app);
    auto e = m.engine->lock();
    if (e.poisoned()) return err(engine::kPoisoned);
    if (e->runtime != engine::kRuntimeOrchestrator) return engine::engine_info_snapshot(*e);
    return orchestrator_engine_info(*e, *m.orchestrator);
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
