/*
 * Supplies the steady clock as one shared object, created on first use, and the time of the manual
 * clock, which is read and moved under its mutex.
 */
#include "util/clock.h"

#include <thread>

namespace corvina {

namespace {

class SystemClock : public Clock {
public:
    MonoTime now() const override { return std::chrono::steady_clock::now(); }
    void sleep_for(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
};

}  // namespace

Clock& system_clock() {
    static SystemClock clock;
    return clock;
}

MonoTime ManualClock::now() const {
    std::lock_guard lock(m_mutex);
    return m_now;
}

void ManualClock::advance(std::chrono::milliseconds d) {
    std::lock_guard lock(m_mutex);
    m_now += d;
}

}  // namespace corvina
