// Supervision of a running engine.
//
// One monitor task per spawn reads the child's events. Output goes to the
// spawn's StartupOutput (read by the start-up watch) and, when the engine
// lock is free at that moment, to the manager's tails; a chunk that finds the
// lock busy is dropped. The end of the child is never dropped: the monitor
// waits for the lock. It then acts only if the record still describes its
// spawn: an end with code 0 or after a stop resets the restart series; any
// other end arms the restart policy and starts a restart task.
//
// A restart task sleeps out its delay, then claims the restart under the
// engine lock (not stopped, still pending, same generation) and starts the
// engine again with the saved arguments as an automatic restart.
#pragma once

#include "engine/companions.h"
#include "engine/manager.h"
#include "lib/app.h"
#include "util/clock.h"
#include "util/process.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace corvina::engine {

// One spawn's output and end as seen during its first seconds. Output is held
// as bounded tails.
class StartupOutput {
public:
    struct Snapshot {
        std::string out;
        std::string err;
        std::optional<int32_t> exit_code;
        bool exited = false;
        MonoTime exited_at{};
    };

    void append(bool is_stderr, const std::string& text);
    // `at` is when the end was seen (now by default).
    void mark_exited(std::optional<int32_t> exit_code, MonoTime at = std::chrono::steady_clock::now());
    // True when the child ended before the deadline. An end seen after it
    // does not count, even when the waiting thread wakes up late.
    bool wait_for_exit_until(MonoTime deadline);
    // True once the child has said on its standard output that it listens
    // ("opencode server listening on ..."); waits for that, the child's end,
    // interrupt() or the deadline.
    bool wait_for_listening_until(MonoTime deadline);
    // Whether it has said so by now.
    bool said_listening();
    // Ends a listening wait in progress, and any later one, at once.
    void interrupt();
    Snapshot snapshot();

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    Snapshot m_state;
    // The end of the standard output so far, where a line split across
    // chunks is still found.
    std::string m_out_carry;
    bool m_listening = false;
    bool m_interrupted = false;
};

// The text a start fails with when OpenCode ends before it said that it listens.
std::string early_exit_message(const StartupOutput::Snapshot& s);

struct PendingRestart {
    uint64_t generation = 0;
    uint64_t delay_ms = 0;
    EngineStartArgs args;
};

// The record's side of one event of spawn `spawn_id`; the caller holds the
// lock. An end gives the restart to schedule, if any.
void on_engine_output(EngineState& s, uint64_t spawn_id, bool is_stderr, const std::string& text);
std::optional<PendingRestart> on_engine_child_end(EngineState& s, uint64_t spawn_id, const ExitStatus& status,
                                                  MonoTime now);
// Takes a scheduled restart for the task that carries `generation`.
bool claim_restart(EngineState& s, uint64_t generation);

struct SupervisionContext {
    App* app = nullptr;
    EngineManagers managers;
    Clock* clock = &system_clock();
};

void monitor_engine_direct(std::shared_ptr<ChildEvents> events, std::shared_ptr<StartupOutput> startup,
                           SupervisionContext ctx, uint64_t spawn_id);
void engine_auto_restart_task(SupervisionContext ctx, PendingRestart restart);

// Monitor and restart tasks that are doing work (a restart task counts from
// its claim to the end of its start); tests wait for none before tearing down.
int active_engine_tasks();
bool wait_for_idle_engine_tasks(std::chrono::milliseconds timeout);

}  // namespace corvina::engine
