// RestartBackoff: the restart policy and its bookkeeping kept by every process
// manager. An explicit start or stop resets the series; automatic restarts
// keep it. The generation counter lets a scheduled restart notice that the
// child it was meant for has been stopped or replaced in the meantime.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace corvina {

using MonoTime = std::chrono::steady_clock::time_point;

struct RestartBackoff {
    bool enabled = true;
    uint32_t max_attempts = 10;
    uint64_t base_delay_ms = 1000;
    uint64_t max_delay_ms = 60000;
    uint64_t reset_window_secs = 300;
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
};

}  // namespace corvina
