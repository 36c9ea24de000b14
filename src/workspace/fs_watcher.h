// FsWatcher: a file-system watcher over inotify. Folders are watched
// non-recursively or recursively; a recursive watch walks the tree (links are
// not followed) and picks up folders created or moved in later, reporting the
// files it finds in them as creations, since they may have been written
// before the new folder's watch existed.
//
// Notifications are delivered in order on the watcher's own thread. Dropping
// the watcher stops that thread and waits for a running callback to return;
// notifications still queued are not delivered.
#pragma once

#include "util/result.h"

struct inotify_event;

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace corvina::workspace {

// close_write: a file opened for writing was closed, so its writer is done.
enum class FsEventKind { access, close_write, create, modify_any, modify_data, modify_metadata, modify_name, modify_other, remove, any, other };

// One notification: an error, or an event of a kind with its paths.
struct FsEvent {
    bool error = false;
    std::string error_text;
    FsEventKind kind = FsEventKind::other;
    std::vector<std::filesystem::path> paths;
};

class FsWatcher {
public:
    using Callback = std::function<void(const FsEvent&)>;

    static Result<std::unique_ptr<FsWatcher>> create(Callback callback);
    ~FsWatcher();
    FsWatcher(const FsWatcher&) = delete;
    FsWatcher& operator=(const FsWatcher&) = delete;

    Result<void> watch(const std::filesystem::path& path, bool recursive);

    // Number of folders (or files) watched now.
    size_t watch_count();

private:
    struct Watch {
        std::filesystem::path path;
        bool recursive = false;
    };

    FsWatcher(int inotify_fd, int stop_fd, Callback callback);
    void run();
    void handle(const ::inotify_event& ev);
    // These return 0 or the errno of the failure.
    int add_one(const std::filesystem::path& path, bool recursive, bool follow);
    // Watches the tree below `dir`; lists its non-folder entries in `found`.
    int add_tree(const std::filesystem::path& dir, bool follow, std::vector<std::filesystem::path>* found);
    void drop_tree(const std::filesystem::path& dir);

    int m_fd;
    int m_stop;
    Callback m_callback;
    std::mutex m_mutex;
    std::unordered_map<int, Watch> m_watches;
    std::thread m_thread;
};

}  // namespace corvina::workspace
