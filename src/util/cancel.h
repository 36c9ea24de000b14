// Cancel: a one-way flag that long waits look at, so work in progress can be
// cut short (the application's exit raises one for every command).
//
// Once raised it stays raised. Sleepers wake at once; a watcher registered
// with watch() runs on the thread that raises the flag (at once, on the
// caller's thread, when it is already raised) and must not block. Dropping
// the returned Watch unregisters it and waits for a run of it in progress,
// so the watcher may refer to objects that the Watch outlives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace corvina {

class Cancel {
public:
    class Watch {
    public:
        Watch() = default;
        Watch(Watch&& other) noexcept;
        Watch& operator=(Watch&& other) noexcept;
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

    private:
        friend class Cancel;
        Watch(Cancel* cancel, uint64_t id) : m_cancel(cancel), m_id(id) {}
        Cancel* m_cancel = nullptr;
        uint64_t m_id = 0;
    };

    Cancel() = default;
    Cancel(const Cancel&) = delete;
    Cancel& operator=(const Cancel&) = delete;

    void raise();
    bool raised() const;
    // Sleeps for `d` unless raised first; true when the whole time passed.
    bool sleep_for(std::chrono::milliseconds d);
    [[nodiscard]] Watch watch(std::function<void()> on_raise);

private:
    void unwatch(uint64_t id);

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::map<uint64_t, std::function<void()>> m_watchers;
    uint64_t m_next = 1;
    bool m_raised = false;
};

}  // namespace corvina
