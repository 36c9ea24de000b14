/*
 * Follows each spawned OpenCode from its first output to its end, and starts it again after a
 * failure. The monitor feeds every event to the spawn's StartupOutput first, where a start can
 * wait for it, and then to the engine record under its lock. A failed end may yield a
 * PendingRestart, which travels to a task of its own that sleeps, claims it and calls
 * start_engine. The spawn id guards the record against events of an older child, and the
 * generation guards it against an older restart.
 */
#include "engine/monitor.h"

#include "engine/start.h"
#include "util/env.h"
#include "util/opencode_listen.h"
#include "util/supervise.h"
#include "util/task_pool.h"
#include "util/utf8.h"

#include <atomic>
#include <thread>

namespace corvina::engine {

namespace {

std::atomic<int> g_active_tasks{0};

struct ActiveTask {
    ActiveTask() { ++g_active_tasks; }
    ~ActiveTask() { --g_active_tasks; }
};

// The watch reports the last 8000 characters of trimmed output; a little more
// is kept so trimming never shortens that.
constexpr size_t kStartupKeepChars = 2 * kOutputTailChars;

constexpr std::string_view kListeningMarker = kOpencodeListeningPrefix;

}  // namespace

int active_engine_tasks() { return g_active_tasks.load(); }

// Polls every 10 ms. The count is tested before the time, so an idle state gives true even with a
// zero timeout.
bool wait_for_idle_engine_tasks(std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (g_active_tasks.load() > 0) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// ---------------------------------------------------------------- start-up output

void StartupOutput::append(bool is_stderr, const std::string& text) {
    bool listening = false;
    {
        std::lock_guard lock(m_mutex);
        std::string& into = is_stderr ? m_state.err : m_state.out;
        into += text;
        if (into.size() > kStartupKeepChars) into = tail_chars(into, kStartupKeepChars);
        if (!is_stderr && !m_listening) {
            // Chunks may split the marker: after "opencode server lis", a chunk "tening on"
            // completes it only because the carry is put in front. Keeping as many bytes as the
            // marker has is enough for any split, and spares a search through the whole tail.
            std::string seen = m_out_carry + text;
            m_listening = seen.find(kListeningMarker) != std::string::npos;
            size_t keep = kListeningMarker.size();
            m_out_carry = seen.size() > keep ? seen.substr(seen.size() - keep) : seen;
            // Set only by the chunk that completes the marker, because the branch is skipped once
            // m_listening holds; later output wakes nobody.
            listening = m_listening;
        }
    }
    if (listening) m_cv.notify_all();
}

void StartupOutput::mark_exited(std::optional<int32_t> exit_code, MonoTime at) {
    {
        std::lock_guard lock(m_mutex);
        m_state.exited = true;
        m_state.exit_code = exit_code;
        m_state.exited_at = at;
    }
    m_cv.notify_all();
}

bool StartupOutput::wait_for_exit_until(MonoTime deadline) {
    std::unique_lock lock(m_mutex);
    m_cv.wait_until(lock, deadline, [this] { return m_state.exited; });
    // With a deadline at 2000 ms, an end at 2005 ms and a wake-up at 2010 ms, `exited` is already
    // true, yet the result is false. An end exactly at the deadline does not count either.
    return m_state.exited && m_state.exited_at < deadline;
}

bool StartupOutput::wait_for_listening_until(MonoTime deadline) {
    std::unique_lock lock(m_mutex);
    m_cv.wait_until(lock, deadline, [this] { return m_listening || m_state.exited || m_interrupted; });
    // A child that said it listens and then ended still gives true; an end or an interrupt without
    // that line gives false.
    return m_listening;
}

bool StartupOutput::said_listening() {
    std::lock_guard lock(m_mutex);
    return m_listening;
}

void StartupOutput::interrupt() {
    {
        std::lock_guard lock(m_mutex);
        // Stays set, so an interrupt that comes before the wait is not lost.
        m_interrupted = true;
    }
    m_cv.notify_all();
}

StartupOutput::Snapshot StartupOutput::snapshot() {
    std::lock_guard lock(m_mutex);
    return m_state;
}

std::string early_exit_message(const StartupOutput::Snapshot& s) {
    // An end without an exit code is shown as -1.
    std::string msg = "OpenCode exited immediately with status " + std::to_string(s.exit_code.value_or(-1)) + ".";
    std::string parts;
    auto add = [&](const char* label, const std::string& text) {
        std::string t = trim(text);
        if (t.empty()) return;
        if (!parts.empty()) parts += "\n\n";
        // Each stream is trimmed and cut on its own, so a long stdout cannot push the stderr out
        // of the message. With status 1 and only "boom" on stderr, the text is the status line, an
        // empty line, "stderr:" and "boom".
        parts += std::string(label) + "\n" + tail_chars(t, kOutputTailChars);
    };
    add("stdout:", s.out);
    add("stderr:", s.err);
    if (!parts.empty()) msg += "\n\n" + parts;
    return msg;
}

// ---------------------------------------------------------------- record updates

void on_engine_output(EngineState& s, uint64_t spawn_id, bool is_stderr, const std::string& text) {
    // A cleared record has id 0 as well, so 0 is refused separately; otherwise an event carrying 0
    // would match it.
    if (s.spawn_id != spawn_id || spawn_id == 0) return;
    auto& tail = is_stderr ? s.last_stderr : s.last_stdout;
    tail = tail_chars(tail.value_or("") + text, kOutputTailChars);
}

std::optional<PendingRestart> on_engine_child_end(EngineState& s, uint64_t spawn_id, const ExitStatus& status,
                                                  MonoTime now) {
    if (s.spawn_id != spawn_id || spawn_id == 0) return std::nullopt;
    // An end without a code is not clean, and so can lead to a restart.
    bool clean = status.code && *status.code == 0;
    if (s.stopped || clean) {
        s.exited = true;
        s.stopped = false;
        s.restart.reset_for_stop();
        return std::nullopt;
    }
    s.exited = true;
    auto args = engine_restart_args(s);
    // Without arguments nothing could carry the restart out: leave the policy
    // unarmed rather than pending forever.
    if (!args) return std::nullopt;
    auto next = next_restart_delay(s.restart, now);
    // The policy may grant no further restart; the record then just stays exited.
    if (!next) return std::nullopt;
    return PendingRestart{next->generation, next->delay_ms, std::move(*args)};
}

bool claim_restart(EngineState& s, uint64_t generation) {
    // If generation 4 is pending, a task that still carries 3 gets false and leaves the newer
    // restart alone. Clearing `pending` lets one generation be claimed only once.
    if (s.stopped || !s.restart.pending || s.restart.generation != generation) return false;
    s.restart.pending = false;
    return true;
}

// ---------------------------------------------------------------- tasks

static void schedule_restart(const SupervisionContext& ctx, PendingRestart restart) {
    // The delay is slept out on a separate task, so the monitor can finish with its child.
    TaskPool::shared().spawn([ctx, restart = std::move(restart)]() mutable {
        engine_auto_restart_task(ctx, std::move(restart));
    });
}

void monitor_engine_direct(std::shared_ptr<ChildEvents> events, std::shared_ptr<StartupOutput> startup,
                           SupervisionContext ctx, uint64_t spawn_id) {
    ActiveTask active;
    ChildEventHandlers h;
    h.output = [&](bool is_stderr, const std::string& text) {
        // Comes before the lock: a start that waits for the listening line while it holds the
        // engine lock still gets it. Blocking on the lock here would hold back that line.
        startup->append(is_stderr, text);
        // Output that finds the record busy is only lost for the tails.
        auto lock = ctx.managers.engine->try_lock();
        if (lock.owns() && !lock.poisoned()) on_engine_output(*lock, spawn_id, is_stderr, text);
    };
    h.error = [&](const std::string& text) {
        // The facility could not watch the child; its end follows.
        startup->append(true, text);
        auto lock = ctx.managers.engine->lock();
        if (!lock.poisoned()) on_engine_output(*lock, spawn_id, true, text);
    };
    h.ended = [&](const ExitStatus& status) {
        // Recorded before waiting for the lock, so a start-up wait sees the end at once and with
        // the right time.
        startup->mark_exited(status.code);
        std::optional<PendingRestart> restart;
        {
            auto lock = ctx.managers.engine->lock();
            if (!lock.poisoned()) restart = on_engine_child_end(*lock, spawn_id, status, ctx.clock->now());
        }
        // Scheduled after the block above has released the engine lock.
        if (restart) schedule_restart(ctx, std::move(*restart));
    };
    pump_child_events(*events, h);
}

void engine_auto_restart_task(SupervisionContext ctx, PendingRestart restart) {
    ctx.clock->sleep_for(std::chrono::milliseconds(restart.delay_ms));
    // Made after the sleep, so a restart waiting out its delay does not keep
    // wait_for_idle_engine_tasks busy.
    ActiveTask active;
    {
        auto lock = ctx.managers.engine->lock();
        // A stop during the sleep has set `stopped`, and the task ends here without starting
        // anything. The lock is released before start_engine is called.
        if (lock.poisoned() || !claim_restart(*lock, restart.generation)) return;
    }
    // A failed automatic restart leaves the engine stopped; nothing retries it.
    (void)start_engine(*ctx.app, ctx.managers, restart.args, restart.generation, *ctx.clock);
}

}  // namespace corvina::engine
