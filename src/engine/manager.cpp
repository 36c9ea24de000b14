/*
 * Takes the engine's record apart and reads it, without taking a lock: callers pass the locked
 * state. leave_engine copies what a later end needs, then clears the record and passes the child
 * on, while stop_engine kills that child on the spot. The snapshot and the restart arguments are
 * built from whatever the record holds at that moment.
 */
#include "engine/manager.h"

#include "engine/monitor.h"
#include "util/env.h"
#include "util/utf8.h"

namespace corvina::engine {

// Clears the record and hands back its child, still running.
static std::unique_ptr<ChildProcess> clear(EngineState& s) {
    // Makes claim_restart refuse a restart task that is still sleeping out its delay.
    s.stopped = true;
    // No spawn matches 0, so late output or the end of the child handed back cannot touch this
    // record.
    s.spawn_id = 0;
    auto child = std::move(s.child);
    s.startup.reset();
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
    return child;
}

LeavingEngine leave_engine(EngineState& s, bool automatic) {
    if (automatic) s.restart.reset_keeping_attempts();
    else s.restart.reset_for_stop();
    LeavingEngine leaving;
    if (s.child) {
        // Server, folders and `served` are copied before clear() runs, since it resets the fields
        // they come from.
        leaving.server = {s.base_url.value_or(""), s.opencode_username.value_or(""), s.opencode_password.value_or("")};
        if (s.project_dir) leaving.folders.push_back(*s.project_dir);
        leaving.served = s.startup && s.startup->said_listening();
    }
    leaving.child = clear(s);
    return leaving;
}

void stop_engine(EngineState& s) {
    if (auto leaving = leave_engine(s, false); leaving.child) leaving.child->kill();
}

static json opt(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

json engine_info_snapshot(EngineState& s) {
    // Comes first because "running" and "pid" depend on it. Only the child is released: address
    // and output tails stay, so an ended engine can still be shown with its last errors.
    if (s.child && (s.exited || s.child->has_exited())) s.child.reset();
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

std::optional<EngineStartArgs> engine_restart_args(const EngineState& s) {
    if (!s.project_dir) return std::nullopt;
    std::string project = trim(*s.project_dir);
    // A folder of blanks counts as none, and on_engine_child_end then schedules no restart.
    if (project.empty()) return std::nullopt;
    EngineStartArgs a;
    a.project_dir = project;
    a.opencode_bin_path = s.opencode_bin_path;
    a.workspace_paths = s.workspace_paths;
    a.prefer_sidecar = s.prefer_sidecar;
    a.opencode_enable_exa = s.opencode_enable_exa;
    a.tarnwell_remote_access = s.tarnwell_remote_access;
    a.runtime = s.runtime;
    return a;
}

void append_engine_note(EngineState& s, const std::string& note) {
    // Cut after joining, so the oldest text goes first and the new note stays at the end.
    std::string text = s.last_stderr && !s.last_stderr->empty() ? *s.last_stderr + "\n" + note : note;
    s.last_stderr = tail_chars(text, kOutputTailChars);
}

}  // namespace corvina::engine
