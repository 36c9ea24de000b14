// WorkspaceWatchState: the workspace watcher, the watched root and the time of
// the last reload emission. The watcher lock is taken before the root lock;
// the last-emission cell is shared with the watcher thread and outlives
// watcher restarts.
#pragma once

#include "util/guarded.h"
#include "util/restart_policy.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace corvina::workspace {

class Watcher {
public:
    virtual ~Watcher() = default;
};

struct WorkspaceWatchState {
    std::shared_ptr<Guarded<std::optional<MonoTime>>> last_emit =
        std::make_shared<Guarded<std::optional<MonoTime>>>();
    std::mutex watcher_mutex;
    std::unique_ptr<Watcher> watcher;
    std::mutex root_mutex;
    std::optional<std::string> root;
};

}  // namespace corvina::workspace
