#include "engine/manager.h"

namespace corvina::engine {

void stop_engine(EngineState& s) {
    s.stopped = true;
    s.restart.reset_for_stop();
    if (auto child = std::move(s.child)) {
        child->kill();
        s.runtime = kRuntimeDirect;
        s.exited = true;
        s.base_url.reset();
        s.project_dir.reset();
        s.opencode_bin_path.reset();
        s.prefer_sidecar = false;
        s.opencode_enable_exa = false;
        s.workspace_paths.clear();
        s.tarnwell_remote_access = false;
        s.hostname.reset();
        s.port.reset();
        s.opencode_username.reset();
        s.opencode_password.reset();
        s.last_stdout.reset();
        s.last_stderr.reset();
    }
}

static json opt(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

json engine_info_snapshot(EngineState& s) {
    if (s.child && s.child->has_exited()) s.child.reset();
    json info = json::object();
    info["running"] = static_cast<bool>(s.child);
    info["runtime"] = s.runtime;
    info["baseUrl"] = opt(s.base_url);
    info["projectDir"] = opt(s.project_dir);
    info["hostname"] = opt(s.hostname);
    info["port"] = s.port ? json(*s.port) : json(nullptr);
    info["opencodeUsername"] = opt(s.opencode_username);
    info["opencodePassword"] = opt(s.opencode_password);
    info["pid"] = s.child ? json(s.child->pid()) : json(nullptr);
    info["lastStdout"] = opt(s.last_stdout);
    info["lastStderr"] = opt(s.last_stderr);
    return info;
}

}  // namespace corvina::engine
