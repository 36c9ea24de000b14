// Clock: the monotonic time and the blocking sleep of the supervision code,
// behind a seam so restart timing is tested with a manual clock instead of
// real sleeps.
#pragma once

#include <chrono>
#include <mutex>

namespace corvina {

using MonoTime = std::chrono::steady_clock::time_point;

class Clock {
public:
    virtual ~Clock() = default;
    virtual MonoTime now() const = 0;
    virtual void sleep_for(std::chrono::milliseconds d) = 0;
};

// The steady clock and a real sleep.
Clock& system_clock();

// A clock that moves only when told to; sleep_for advances it at once.
class ManualClock : public Clock {
public:
    MonoTime now() const override;
    void sleep_for(std::chrono::milliseconds d) override { advance(d); }
    void advance(std::chrono::milliseconds d);

private:
    mutable std::mutex m_mutex;
    MonoTime m_now = MonoTime{} + std::chrono::hours(1);
};

}  // namespace corvina
