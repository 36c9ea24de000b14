// Ending engines apart from the command that stopped them.
//
// Every stop of an engine (a switch or reload starting another, engine_stop,
// the exit, a reset) clears the records under the locks and hands what ran to
// end_beside, which ends it on a task of its own while the caller goes on; a
// new engine starts beside it, on other ports, and may use the same OpenCode
// data folder. Before its signal, an OpenCode is let to store what it
// accepted (settle_opencode):
//  - a direct OpenCode that said it listens is settled for its project folder,
//    then sent SIGINT, then killed when it has not ended after a grace;
//  - a daemon that accepted its shutdown request does the same with its own
//    OpenCode, and is waited for as long as that may take, then killed.
// A kill, and a settle that could not be confirmed, is said on the core's
// error output and in the error tail the page reads (engine_info's
// lastStderr). wait_for_stopped_engines waits for all of them, bounded.
#pragma once

#include "engine/manager.h"
#include "lib/app.h"
#include "orchestrator/manager.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace corvina::engine {

// Held by a start for the engine or daemon it stopped: that one is idle (its
// runs were stopped), but its settle and its exit take the processor in the
// application's share while the new OpenCode starts there. Its end (for a
// daemon, its shutdown request) waits until the start has returned (the new
// engine listens or the daemon answers, or the start failed), the
// application exits, or kEndHoldLimit has passed.
class EndHold {
public:
    void open();
    // True once opened; false when `timeout` passed first.
    bool wait_for(std::chrono::milliseconds timeout);

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

// Opens its hold when it goes out of scope, whichever way the start returns.
class EndHoldOpener {
public:
    explicit EndHoldOpener(std::shared_ptr<EndHold> hold) : m_hold(std::move(hold)) {}
    ~EndHoldOpener() { m_hold->open(); }
    EndHoldOpener(const EndHoldOpener&) = delete;
    EndHoldOpener& operator=(const EndHoldOpener&) = delete;

private:
    std::shared_ptr<EndHold> m_hold;
};

// Longer than any start's own bounds: a hold never keeps an engine for good.
inline constexpr std::chrono::milliseconds kEndHoldLimit{120000};

// Ends `engine` and `daemon` on a task; `after` runs once both have ended.
// With `hold`, the engine's end and a daemon's deferred shutdown wait for it.
void end_beside(App& app, LeavingEngine engine, orchestrator::LeavingDaemon daemon,
                std::function<void()> after = {}, std::shared_ptr<EndHold> hold = {});

// The stops of the engine command, the exit and the resets: the running
// engine and daemon are left (records cleared under their locks, one at a
// time, the engine's first) and ended beside; the caller holds the engine lock.
void leave_and_end(App& app, EngineState& engine);

// Waits until everything handed to end_beside has ended (or been killed);
// false when some still run after `timeout`.
bool wait_for_stopped_engines(std::chrono::milliseconds timeout);

// What the exit and the resets allow for that: the whole end of an engine.
inline constexpr std::chrono::milliseconds kStoppedEnginesWait =
    orchestrator::kShutdownGrace + std::chrono::milliseconds(2000);

// Adds a line to the error tail of the engine that runs now (the
// orchestrator's in its runtime); also written to the core's error output.
void note_engine_end(App& app, const std::string& note);

}  // namespace corvina::engine
