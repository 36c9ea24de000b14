/*
 * Doubles the restart delay with each attempt up to a cap, and hands out a generation that ties a
 * waiting task to its series.
 */
#include "util/restart_policy.h"

namespace corvina {

static uint64_t backoff_delay(const RestartBackoff& p) {
    uint32_t exponent = p.attempts < 10 ? p.attempts : 10;
    uint64_t delay = 0;
    // With the defaults, attempts 0, 1 and 2 give 1000, 2000 and 4000 ms; attempt 6 would give
    // 64000 and gets the cap of 60000.
    if (__builtin_mul_overflow(p.base_delay_ms, uint64_t{1} << exponent, &delay)) return p.max_delay_ms;
    return delay > p.max_delay_ms ? p.max_delay_ms : delay;
}

std::optional<ScheduledRestart> next_restart_delay(RestartBackoff& p, MonoTime now) {
    if (p.pending || !p.enabled) return std::nullopt;
    if (p.last_start) {
        auto ran = std::chrono::duration_cast<std::chrono::seconds>(now - *p.last_start).count();
        if (ran > 0 && static_cast<uint64_t>(ran) > p.reset_after_secs) p.attempts = 0;
    }
    if (p.attempts >= p.max_attempts) {
        p.last_start.reset();
        return std::nullopt;
    }
    ScheduledRestart next{0, backoff_delay(p)};
    ++p.attempts;
    p.pending = true;
    p.last_start.reset();
    next.generation = ++p.generation;
    return next;
}

}  // namespace corvina
