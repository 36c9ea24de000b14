/*
 * Ends engines already taken out of their records on a pool task, so the caller need not wait for
 * the processes to go. end_beside counts each hand-over in g_ending, waits for the hold if one was
 * given, then ends the daemon on a thread and the direct engine on the task itself. Trouble is
 * reported through note_engine_end, which takes the engine lock, so a task with something to
 * report waits while a command still holds that lock. wait_for_stopped_engines watches the count
 * fall to zero.
 */
#include "engine/ending.h"

#include "engine/companions.h"
#include "util/task_pool.h"
#include "util/utf8.h"

#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>

namespace corvina::engine {

namespace {

std::mutex g_ending_mutex;
std::condition_variable g_ending_cv;
int g_ending = 0;

std::string pid_text(const ChildProcess& child) { return "OpenCode (pid " + std::to_string(child.pid()) + ")"; }

// Settles a direct OpenCode that served, then SIGINT, then a kill after the
// grace; says what went wrong.
void end_direct(App& app, LeavingEngine leaving) {
    auto child = std::move(leaving.child);
    if (!child) return;
    std::string problem;
    // One that has ended already (a crash being restarted) holds nothing more.
    if (leaving.served && !child->has_exited()) {
        auto settled = settle_opencode(leaving.server, leaving.folders);
        // An OpenCode that ended during the settle has nothing left to confirm, so the problem is
        // dropped.
        if (child->has_exited()) settled.problem.clear();
        // Only a problem with `loaded` unset becomes part of the note the page can read; with it
        // set, the text goes to the error output alone.
        if (!settled.loaded && !settled.problem.empty()) {
            problem = "did not confirm that it stored what it accepted (" + settled.problem + ")";
        } else if (!settled.problem.empty()) {
            std::cerr << "[engine] " << pid_text(*child) << ": " << settled.problem << std::endl;
        }
    }
    auto* posix = dynamic_cast<PosixChild*>(child.get());
    // A child that is not a PosixChild gets a plain kill, so its outcome is ended or stuck and the
    // SIGINT text below does not arise for it.
    StopOutcome outcome = posix ? posix->end({kOpencodeSignalGrace, std::chrono::milliseconds(2000), SIGINT})
                                : (child->kill() ? StopOutcome::ended : StopOutcome::stuck);
    if (outcome == StopOutcome::killed) {
        problem += std::string(problem.empty() ? "" : "; ") + "did not end within " +
                   std::to_string(kOpencodeSignalGrace.count() / 1000) + " s of SIGINT and was killed";
    } else if (outcome == StopOutcome::stuck) {
        problem += std::string(problem.empty() ? "" : "; ") + "could not be ended";
    }
    if (!problem.empty()) note_engine_end(app, "The stopped " + pid_text(*child) + " " + problem);
}

void end_daemon(App& app, orchestrator::LeavingDaemon leaving) {
    // Read before the move below, which leaves `leaving.child` empty.
    uint32_t pid = leaving.child ? leaving.child->pid() : 0;
    std::string daemon = "The stopped orchestrator (pid " + std::to_string(pid) + ")";
    switch (orchestrator::end_leaving_daemon(std::move(leaving))) {
        case orchestrator::DaemonEnd::killed_opencode:
            note_engine_end(app, daemon + " had to kill its OpenCode, which did not end in time");
            break;
        case orchestrator::DaemonEnd::killed:
            note_engine_end(app, daemon + " did not end within " +
                                     std::to_string(orchestrator::kShutdownGrace.count() / 1000) +
                                     " s of its shutdown and was killed, with its OpenCode");
            break;
        case orchestrator::DaemonEnd::stuck:
            note_engine_end(app, daemon + " could not be ended");
            break;
        default:
            break;
    }
}

}  // namespace

void EndHold::open() {
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
    }
    m_cv.notify_all();
}

bool EndHold::wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // The predicate is tested before sleeping, so a hold opened before anyone waits gives true at
    // once. m_open is not cleared again: a hold serves once.
    return m_cv.wait_for(lock, timeout, [this] { return m_open; });
}

void end_beside(App& app, LeavingEngine engine, orchestrator::LeavingDaemon daemon, std::function<void()> after,
                std::shared_ptr<EndHold> hold) {
    // With nothing to end, `after` runs on the caller's own thread, under whatever locks it holds,
    // and nothing is counted.
    if (!engine.child && !daemon.child) {
        if (after) after();
        return;
    }
    {
        std::lock_guard lock(g_ending_mutex);
        // Counted before the spawn, so a wait that begins right after this call cannot see zero
        // while the task has yet to start.
        ++g_ending;
    }
    struct Task {
        LeavingEngine engine;
        orchestrator::LeavingDaemon daemon;
        std::function<void()> after;
    };
    auto task = std::make_shared<Task>(Task{std::move(engine), std::move(daemon), std::move(after)});
    TaskPool::shared().spawn([app = &app, task, hold = std::move(hold)] {
        auto end_the_daemon = [app, task] { end_daemon(*app, std::move(task->daemon)); };
        bool idle_engine = hold && task->engine.child && !task->engine.child->has_exited();
        bool idle_daemon = hold && task->daemon.child && task->daemon.shutdown_url && !task->daemon.child->has_exited();
        // A daemon asked to shut down already is waited for at once.
        std::thread daemon_end;
        // Exactly one of the two places starts this thread, as idle_daemon does not change between
        // them; the join below relies on that.
        if (!idle_daemon) daemon_end = std::thread(end_the_daemon);
        if (idle_engine || idle_daemon) {
            // The exit does not wait for the start: it ends what it stopped at once.
            auto on_exit = app->exiting().watch([hold] { hold->open(); });
            hold->wait_for(kEndHoldLimit);
        }
        if (idle_daemon) daemon_end = std::thread(end_the_daemon);
        // Runs while the daemon's thread works, so both ends together take as long as the slower
        // one, not the sum.
        end_direct(*app, std::move(task->engine));
        daemon_end.join();
        // Runs before the count falls, so wait_for_stopped_engines covers `after` as well.
        if (task->after) task->after();
        {
            std::lock_guard lock(g_ending_mutex);
            --g_ending;
        }
        g_ending_cv.notify_all();
    });
}

void leave_and_end(App& app, EngineState& engine) {
    LeavingEngine leaving = leave_engine(engine, false);
    orchestrator::LeavingDaemon daemon;
    if (auto orchestrator = app.states().get<orchestrator::OrchestratorManager>()) {
        auto o = orchestrator->lock();
        // A poisoned lock leaves `daemon` empty, and only the engine is handed on.
        if (!o.poisoned()) daemon = orchestrator::leave_orchestrator(*o);
    }
    end_beside(app, std::move(leaving), std::move(daemon));
}

bool wait_for_stopped_engines(std::chrono::milliseconds timeout) {
    std::unique_lock lock(g_ending_mutex);
    return g_ending_cv.wait_for(lock, timeout, [] { return g_ending == 0; });
}

void note_engine_end(App& app, const std::string& note) {
    // Written before any lock is taken, so the line appears even when a record is busy or
    // poisoned.
    std::cerr << "[engine] " << note << std::endl;
    auto m = EngineManagers::of(app);
    if (!m.engine) return;
    auto e = m.engine->lock();
    if (e.poisoned()) return;
    // The record may describe a successor by now. After a plain stop leave_engine has set the
    // runtime back to direct, so the note goes to the engine's tail.
    if (e->runtime == kRuntimeOrchestrator && m.orchestrator) {
        auto o = m.orchestrator->lock();
        if (o.poisoned()) return;
        std::string text = o->last_stderr && !o->last_stderr->empty() ? *o->last_stderr + "\n" + note : note;
        o->last_stderr = tail_chars(text, kOutputTailChars);
        return;
    }
    append_engine_note(*e, note);
}

}  // namespace corvina::engine
