/*
 * A mutex guards the flag, the watcher map and the ids, so raising, sleeping and registering
 * cannot miss each other. A Watch owns one registration: moving transfers it, and destroying it
 * unregisters.
 */
#include "util/cancel.h"

#include <utility>

namespace corvina {

Cancel::Watch::Watch(Watch&& other) noexcept
    : m_cancel(std::exchange(other.m_cancel, nullptr)), m_id(std::exchange(other.m_id, 0)) {}

Cancel::Watch& Cancel::Watch::operator=(Watch&& other) noexcept {
    if (this != &other) {
        if (m_cancel) m_cancel->unwatch(m_id);
        m_cancel = std::exchange(other.m_cancel, nullptr);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

Cancel::Watch::~Watch() {
    if (m_cancel) m_cancel->unwatch(m_id);
}

// Watchers run with the non-recursive mutex held, so one that calls back into this Cancel would
// deadlock.
void Cancel::raise() {
    std::lock_guard lock(m_mutex);
    if (m_raised) return;
    m_raised = true;
    m_cv.notify_all();
    // Run under the lock: an unwatch waits for it, so no watcher outlives
    // what it refers to.
    for (auto& [id, on_raise] : m_watchers) on_raise();
    m_watchers.clear();
}

bool Cancel::raised() const {
    std::lock_guard lock(m_mutex);
    return m_raised;
}

bool Cancel::sleep_for(std::chrono::milliseconds d) {
    std::unique_lock lock(m_mutex);
    // wait_for returns the predicate's final value, so spurious wake-ups do not end the sleep
    // early.
    return !m_cv.wait_for(lock, d, [this] { return m_raised; });
}

Cancel::Watch Cancel::watch(std::function<void()> on_raise) {
    std::unique_lock lock(m_mutex);
    if (m_raised) {
        // Released first, so here the callback runs without the lock.
        lock.unlock();
        on_raise();
        return Watch();
    }
    uint64_t id = m_next++;
    m_watchers.emplace(id, std::move(on_raise));
    return Watch(this, id);
}

void Cancel::unwatch(uint64_t id) {
    std::lock_guard lock(m_mutex);
    m_watchers.erase(id);
}

}  // namespace corvina
