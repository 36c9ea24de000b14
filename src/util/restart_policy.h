// RestartBackoff: the automatic-restart policy and its bookkeeping, one per
// process manager, touched only under that manager's lock.
//
// States: idle (not pending), pending (a restart task waits out its delay
// holding the generation it was given) and exhausted (attempts reached
// max_attempts). A stop or an explicit start resets the series and advances
// the generation, so a waiting task finds it moved on and does nothing; an
// automatic restart keeps the attempt count. A child that ran longer than
// reset_after_secs before failing starts a new series.
#pragma once

#include "util/clock.h"

#include <cstdint>
#include <optional>

namespace corvina {

struct RestartBackoff {
    bool enabled = true;
    uint32_t max_attempts = 10;
    uint64_t base_delay_ms = 1000;
    uint64_t max_delay_ms = 60000;
    uint64_t reset_after_secs = 300;
    std::optional<MonoTime> last_start;
    uint64_t generation = 0;
    uint32_t attempts = 0;
    bool pending = false;

    // Clears the series and invalidates any restart already scheduled.
    void reset_for_stop() {
        attempts = 0;
        last_start.reset();
        pending = false;
        ++generation;
    }

    // The stop that begins an automatic restart: like reset_for_stop, but the
    // series goes on.
    void reset_keeping_attempts() {
        uint32_t kept = attempts;
        reset_for_stop();
        attempts = kept;
    }
};

struct ScheduledRestart {
    uint64_t generation = 0;
    uint64_t delay_ms = 0;
};

// The next automatic restart after a failure at `now`: arms the policy
// (pending, generation advanced) and gives the delay; none while a restart is
// already pending, when restarts are disabled, or once the series is spent.
std::optional<ScheduledRestart> next_restart_delay(RestartBackoff& policy, MonoTime now);

}  // namespace corvina
