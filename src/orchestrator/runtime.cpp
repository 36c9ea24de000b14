/*
 * Starts the orchestrator daemon, follows its output and end, and brings the engine back after an
 * unexpected end. A start picks a port, spawns, records the daemon, hands its events to a monitor
 * on the task pool and then waits for health. Start and monitor share the locked OrchestratorState
 * and compare spawn ids after locking, so a late event of an earlier daemon cannot touch its
 * successor's record. The daemon must therefore be recorded before its monitor runs, or its first
 * events would be dropped.
 */
#include "orchestrator/runtime.h"

#include "engine/start.h"
#include "lib/app_config.h"
#include "orchestrator/records.h"
#include "orchestrator/status.h"
#include "util/env.h"
#include "util/ports.h"
#include "util/supervise.h"
#include "util/task_pool.h"
#include "util/utf8.h"

#include <thread>

namespace corvina::orchestrator {

namespace fs = std::filesystem;

namespace {

// Records the new daemon; a poisoned record refuses it, and so does the
// exit: its stop of this record may have passed already.
Result<void> record_daemon(App& app, OrchestratorManager& manager, SpawnedChild& spawned, const std::string& dir,
                           const std::string& base) {
    auto lock = manager.lock();
    // Both refusals come before the child is moved, so the caller still owns it and can kill it.
    if (lock.poisoned()) return err(kPoisoned);
    if (app.exiting().raised()) return err(kExitingText);
    OrchestratorState& s = *lock;
    s.child = std::move(spawned.child);
    s.spawn_id = s.child->spawn_id();
    s.daemon_base_url = base;
    s.data_dir = dir;
    // An earlier daemon's output would otherwise be given as the reason this one failed.
    s.last_stdout.reset();
    s.last_stderr.reset();
    s.exited = false;
    s.stopped = false;
    s.restart.pending = false;
    s.restart.last_start = system_clock().now();
    return {};
}

// Ends the daemon of a start that failed after its spawn.
void abandon_daemon(OrchestratorManager& manager, uint64_t spawn_id) {
    // stop_orchestrator needs the lock held for its whole run. A record that meanwhile names
    // another daemon is left alone.
    auto lock = manager.lock();
    if (lock.poisoned() || lock->spawn_id != spawn_id) return;
    stop_orchestrator(*lock);
}

// For an end that calls for no restart: a requested stop, exit code 0, or a daemon found still
// running. The caller holds the lock.
void reset_after_end(OrchestratorState& s) {
    s.exited = true;
    s.stopped = false;
    s.restart.reset_for_stop();
}

void schedule_engine_restart(App* app, const engine::EngineManagers& m, ScheduledRestart next) {
    std::optional<engine::EngineStartArgs> args;
    uint64_t engine_generation = 0;
    {
        // The engine's lock and the orchestrator's are taken one after the other, never together,
        // and neither is held during the delay or the call of start_engine.
        auto e = m.engine->lock();
        if (e.poisoned()) return;
        args = engine::engine_restart_args(*e);
        engine_generation = e->restart.generation;
    }
    if (!args) return;
    TaskPool::shared().spawn([app, m, next, engine_generation, args = std::move(*args)] {
        system_clock().sleep_for(std::chrono::milliseconds(next.delay_ms));
        {
            // A stop or another start may have come during the delay; a restart whose claim is
            // refused ends here.
            auto lock = m.orchestrator->lock();
            if (lock.poisoned() || !claim_scheduled_restart(*lock, next.generation)) return;
        }
        (void)engine::start_engine(*app, m, args, engine_generation);
    });
}

// Whether the daemon of `spawn_id` has ended; its error output's tail goes to `why`.
bool daemon_ended(OrchestratorManager& manager, uint64_t spawn_id, std::string& why) {
    auto lock = manager.lock();
    if (lock.poisoned() || lock->spawn_id != spawn_id || !lock->child || !lock->child->has_exited()) return false;
    why = tail_chars(lock->last_stderr.value_or(""), 400);
    return true;
}

}  // namespace

Result<json> start_orchestrator_runtime(App& app, const engine::EngineManagers& m, const RuntimeStart& r) {
    if (app.exiting().raised()) return err(kExitingText);
    std::string dir = orchestrator_data_dir();
    // Declared outside the loop so that retries share one thread; on an early return its
    // destructor joins it.
    std::jthread beside;
    // The port is chosen free here and taken by the daemon a moment later: one
    // taken in between (a busy machine starts many servers) ends the daemon at
    // once. Such a start is tried again on another port, and any daemon that
    // ends before it answers fails the start then, not at the deadline.
    for (int attempt = 1;; ++attempt) {
        auto port = find_free_port();
        if (!port) return err(port.error());
        OrchestratorDaemonOptions o;
        o.data_dir = dir;
        o.daemon_port = *port;
        o.opencode_bin = r.opencode_bin;
        o.opencode_host = r.opencode_host;
        o.opencode_workdir = r.project_dir;
        o.opencode_username = r.username;
        o.opencode_password = r.password;
        o.cors = config::kAppOrigin;
        o.opencode_port = r.opencode_port;
        o.dev_mode = r.dev_mode;
        o.enable_exa = r.enable_exa;
        o.extra_env = r.extra_env;
        auto spawned = start_orchestrator_daemon(app, o);
        if (!spawned) return err(spawned.error());
        // A failed write leaves the status without stored credentials, nothing worse.
        (void)write_orchestrator_auth(dir, r.username, r.password, r.project_dir);

        std::string base = "http://127.0.0.1:" + std::to_string(*port);
        // Read now, because record_daemon moves the child out of `spawned`.
        uint64_t spawn_id = spawned->child->spawn_id();
        auto events = spawned->events;
        if (auto recorded = record_daemon(app, *m.orchestrator, *spawned, dir, base); !recorded) {
            // The record does not hold this daemon, so no stop of the record would end it; it is
            // killed and its auth file removed here.
            spawned->child->kill();
            std::error_code ec;
            fs::remove(fs::path(dir) / kAuthFileName, ec);
            return err(recorded.error());
        }
        TaskPool::shared().spawn(
            [events, app = &app, m, spawn_id] { monitor_engine_orchestrator(events, app, m, spawn_id); });

        if (r.beside_wait && !beside.joinable()) beside = std::jthread(r.beside_wait);
        uint64_t deadline = orchestrator_start_deadline_ms();
        std::string why;
        auto waited = wait_for_orchestrator(base, deadline, &app.exiting(),
                                            [&] { return daemon_ended(*m.orchestrator, spawn_id, why); });
        // Only an early end is retried; a timeout or the application's exit is not. With 3
        // attempts, an end on the first or second goes round again and one on the third is
        // reported.
        bool ended = !waited && waited.error() == kDaemonEndedText;
        if (ended && attempt < kDaemonStartAttempts) {
            abandon_daemon(*m.orchestrator, spawn_id);
            continue;
        }
        Result<json> healthy = ended
                                   ? Result<json>(err("Failed to start orchestrator: " + std::string(kDaemonEndedText) +
                                                      (trim(why).empty() ? std::string() : ": " + trim(why))))
                                   : orchestrator_wait_error(std::move(waited), deadline);
        Result<json> opencode =
            healthy ? require_orchestrator_opencode_state(*healthy) : Result<json>(err(healthy.error()));
        // Also reached when the daemon answers as healthy but its opencode state is refused.
        if (!opencode) abandon_daemon(*m.orchestrator, spawn_id);
        if (beside.joinable()) beside.join();
        return opencode;
    }
}

void monitor_engine_orchestrator(std::shared_ptr<ChildEvents> events, App* app, engine::EngineManagers m,
                                 uint64_t spawn_id) {
    auto& manager = *m.orchestrator;
    // The handlers capture locals by reference, so they are valid only while pump_child_events
    // runs below.
    ChildEventHandlers h;
    h.output = [&](bool is_stderr, const std::string& text) {
        // Does not wait: while another thread holds the lock this piece of output is dropped, so
        // the reader keeps draining the daemon's output.
        auto lock = manager.try_lock();
        if (!lock.owns() || lock.poisoned() || lock->spawn_id != spawn_id) return;
        auto& tail = is_stderr ? lock->last_stderr : lock->last_stdout;
        tail = tail_chars(tail.value_or("") + text, kOutputTailChars);
    };
    h.error = [&](const std::string& message) {
        auto lock = manager.lock();
        if (lock.poisoned() || lock->spawn_id != spawn_id) return;
        lock->last_stderr = tail_chars(lock->last_stderr.value_or("") + message, kOutputTailChars);
    };
    h.ended = [&](const ExitStatus& status) {
        std::string dir;
        std::optional<std::string> last_error;
        {
            auto lock = manager.lock();
            if (lock.poisoned() || lock->spawn_id != spawn_id) return;
            // Any other end, one without an exit code included, goes on to the status query and
            // may lead to a restart.
            if (lock->stopped || (status.code && *status.code == 0)) return reset_after_end(*lock);
            dir = lock->data_dir.value_or("");
            last_error = lock->last_stderr;
        }
        // The daemon may live on without this process; ask it, without the lock.
        bool running = fetch_orchestrator_status(dir, last_error)["running"] == true;
        std::optional<ScheduledRestart> next;
        {
            auto lock = manager.lock();
            // The lock was free during the status query, so a new start may have replaced the
            // record.
            if (lock.poisoned() || lock->spawn_id != spawn_id) return;
            if (running) return reset_after_end(*lock);
            lock->exited = true;
            next = next_restart_delay(lock->restart, system_clock().now());
        }
        if (next) schedule_engine_restart(app, m, *next);
    };
    pump_child_events(*events, h);
}

}  // namespace corvina::orchestrator
