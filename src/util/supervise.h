// Supervision of one companion child: the event loop every monitor shares and
// the record rules of the Tarnwell server, the router and the orchestrator
// daemon.
//
// A supervised record (`State`) carries `spawn_id`, `last_stdout`,
// `last_stderr`, `restart`, `exited` and `stopped`. Output events take the
// manager's lock only when it is free at that moment (a chunk that finds it
// busy is lost for the tails); an end is never dropped: the monitor waits for
// the lock. Events of a spawn the record no longer describes (stopped or
// replaced) change nothing.
#pragma once

#include "util/process.h"
#include "util/restart_policy.h"
#include "util/utf8.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvina {

struct ChildEventHandlers {
    std::function<void(bool is_stderr, const std::string& text)> output;
    std::function<void(const std::string& message)> error;
    std::function<void(const ExitStatus& status)> ended;
};

// Reads the channel until it closes; output is decoded as lossy UTF-8.
void pump_child_events(ChildEvents& events, const ChildEventHandlers& handlers);

// What to do once the lock is released (schedule a restart), or nothing.
using AfterEnd = std::function<void()>;

// Runs the shared monitor of a supervised record. `on_end` is called under
// the lock for the end of the spawn the record still describes.
template <class Manager, class State, class OnEnd>
void monitor_supervised(std::shared_ptr<ChildEvents> events, std::shared_ptr<Manager> manager, uint64_t spawn_id,
                        OnEnd on_end) {
    ChildEventHandlers h;
    h.output = [&](bool is_stderr, const std::string& text) {
        auto lock = manager->try_lock();
        if (!lock.owns() || lock.poisoned() || lock->spawn_id != spawn_id) return;
        auto& tail = is_stderr ? lock->last_stderr : lock->last_stdout;
        tail = tail_chars(tail.value_or("") + text, kOutputTailChars);
    };
    h.error = [&](const std::string& message) {
        auto lock = manager->lock();
        if (lock.poisoned() || lock->spawn_id != spawn_id) return;
        lock->last_stderr = tail_chars(lock->last_stderr.value_or("") + message, kOutputTailChars);
    };
    h.ended = [&](const ExitStatus& status) {
        AfterEnd after;
        {
            auto lock = manager->lock();
            if (lock.poisoned() || lock->spawn_id != spawn_id) return;
            State& s = *lock;
            after = on_end(s, status);
        }
        if (after) after();
    };
    pump_child_events(*events, h);
}

// The end rules of the server and the router: the exit text replaces the
// error tail; a clean end or an end after a stop resets the series; any other
// end arms the restart policy. Gives the generation and delay of the restart
// to schedule.
template <class State>
std::optional<ScheduledRestart> companion_end(State& s, const ExitStatus& status, const std::string& exit_prefix,
                                              MonoTime now) {
    if (status.code) s.last_stderr = exit_prefix + std::to_string(*status.code) + ").";
    s.exited = true;
    bool clean = status.code && *status.code == 0;
    if (clean || s.stopped) {
        s.restart.reset_for_stop();
        s.stopped = false;
        return std::nullopt;
    }
    return next_restart_delay(s.restart, now);
}

// A restart task's claim under the lock: not stopped, still pending, same
// generation.
template <class State>
bool claim_scheduled_restart(State& s, uint64_t generation) {
    if (s.stopped || !s.restart.pending || s.restart.generation != generation) return false;
    s.restart.pending = false;
    return true;
}

}  // namespace corvina
