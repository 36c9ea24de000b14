// Guarded<S>: one record behind one mutex, as every process manager is kept.
// A manager whose update failed half-way is "poisoned": commands then fail
// with the manager's poisoned text and the exit handler skips it.
#pragma once

#include <mutex>

namespace corvina {

template <class S>
class Guarded {
public:
    class Lock {
    public:
        explicit Lock(Guarded& g) : m_g(&g), m_lock(g.m_mutex) {}
        Lock(Guarded& g, std::try_to_lock_t) : m_g(&g), m_lock(g.m_mutex, std::try_to_lock) {}
        bool owns() const { return m_lock.owns_lock(); }
        bool poisoned() const { return m_g->m_poisoned; }
        void poison() { m_g->m_poisoned = true; }
        S& operator*() { return m_g->m_state; }
        S* operator->() { return &m_g->m_state; }

    private:
        Guarded* m_g;
        std::unique_lock<std::mutex> m_lock;
    };

    Guarded() = default;
    explicit Guarded(S initial) : m_state(std::move(initial)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    Lock lock() { return Lock(*this); }
    Lock try_lock() { return Lock(*this, std::try_to_lock); }

private:
    std::mutex m_mutex;
    bool m_poisoned = false;
    S m_state;
};

}  // namespace corvina
