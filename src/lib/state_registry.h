// ManagedStateRegistry: process-wide state, at most one object per type,
// filled once at start-up and looked up by type afterwards.
#pragma once

#include <memory>
#include <mutex>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>

namespace corvina {

class ManagedStateRegistry {
public:
    template <class T>
    void manage(std::shared_ptr<T> object) {
        std::lock_guard lock(m_mutex);
        auto [it, inserted] = m_objects.emplace(std::type_index(typeid(T)), std::move(object));
        if (!inserted) throw std::logic_error(std::string("state already managed: ") + typeid(T).name());
    }

    template <class T>
    std::shared_ptr<T> get() const {
        std::lock_guard lock(m_mutex);
        auto it = m_objects.find(std::type_index(typeid(T)));
        if (it == m_objects.end()) return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }

private:
    mutable std::mutex m_mutex;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_objects;
};

// Registers the five managed states with their initial values, in order:
// engine, orchestrator, Tarnwell server, router, workspace watcher.
void register_managed_states(ManagedStateRegistry& registry);

}  // namespace corvina
