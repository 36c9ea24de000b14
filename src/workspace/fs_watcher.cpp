/*
 * Turns inotify events into callbacks made on a thread of its own. watch() runs on the caller's
 * thread and fills m_watches, which maps a watch descriptor to the path it was added for; run()
 * waits for events, and handle() looks the descriptor up to rebuild the full path. m_mutex guards
 * that table and is not held while the callback runs, so a callback may itself call watch() or
 * watch_count().
 */
#include "workspace/fs_watcher.h"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvina::workspace {

namespace fs = std::filesystem;

namespace {

// The kernel sets IN_ISDIR, IN_IGNORED and IN_Q_OVERFLOW unasked. IN_EXCL_UNLINK silences files
// that are unlinked but still open.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_EXCL_UNLINK;

FsEventKind kind_of(uint32_t mask) {
    if (mask & IN_CREATE) return FsEventKind::create;
    if (mask & (IN_DELETE | IN_DELETE_SELF)) return FsEventKind::remove;
    if (mask & IN_MODIFY) return FsEventKind::modify_data;
    if (mask & (IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF)) return FsEventKind::modify_name;
    if (mask & IN_ATTRIB) return FsEventKind::modify_metadata;
    if (mask & IN_CLOSE_WRITE) return FsEventKind::close_write;
    if (mask & (IN_ACCESS | IN_OPEN | IN_CLOSE_NOWRITE)) return FsEventKind::access;
    return FsEventKind::other;
}

bool is_under(const fs::path& p, const fs::path& dir) {
    const auto& a = p.native();
    const auto& b = dir.native();
    // A whole path component has to match: "/a/bc" is not under "/a/b", because the byte after the
    // prefix is 'c' and not '/'. The size test comes first to keep the indexing in range.
    return a.size() >= b.size() && a.compare(0, b.size(), b) == 0 && (a.size() == b.size() || a[b.size()] == '/');
}

}  // namespace

Result<std::unique_ptr<FsWatcher>> FsWatcher::create(Callback callback) {
    // Non-blocking, so that the read loop in run() ends once the queue is empty.
    int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return err(std::strerror(errno));
    int stop = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (stop < 0) {
        int e = errno;
        ::close(fd);
        return err(std::strerror(e));
    }
    return std::unique_ptr<FsWatcher>(new FsWatcher(fd, stop, std::move(callback)));
}

FsWatcher::FsWatcher(int inotify_fd, int stop_fd, Callback callback)
    : m_fd(inotify_fd), m_stop(stop_fd), m_callback(std::move(callback)) {
    m_thread = std::thread([this] { run(); });
}

FsWatcher::~FsWatcher() {
    uint64_t one = 1;
    (void)!::write(m_stop, &one, sizeof one);
    if (m_thread.get_id() == std::this_thread::get_id()) {
        m_thread.detach();  // dropped from its own callback; the thread ends after it
    } else if (m_thread.joinable()) {
        m_thread.join();
    }
    ::close(m_fd);
    ::close(m_stop);
}

size_t FsWatcher::watch_count() {
    std::lock_guard lock(m_mutex);
    return m_watches.size();
}

Result<void> FsWatcher::watch(const fs::path& path, bool recursive) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return err("Input watch path is neither a file nor a directory. " + path.string());
        }
        return err(std::strerror(errno));
    }
    // No list is passed, so files already there are not reported. The path given may itself be a
    // link; links below it are not followed.
    int failure = recursive && S_ISDIR(st.st_mode) ? add_tree(path, true, nullptr) : add_one(path, false, true);
    if (failure) return err(std::strerror(failure));
    return {};
}

int FsWatcher::add_one(const fs::path& path, bool recursive, bool follow) {
    uint32_t mask = kMask | (follow ? 0 : IN_DONT_FOLLOW) | (recursive ? IN_ONLYDIR : 0);
    int wd = ::inotify_add_watch(m_fd, path.c_str(), mask);
    if (wd < 0) return errno;
    std::lock_guard lock(m_mutex);
    // inotify returns the same descriptor for an inode already watched, so watching it again
    // replaces the path and the flag.
    m_watches[wd] = Watch{path, recursive};
    return 0;
}

int FsWatcher::add_tree(const fs::path& dir, bool follow, std::vector<fs::path>* found) {
    // The watch comes before the listing: an entry made later raises an event, and one made
    // earlier is listed. The other order would leave a gap between the two.
    if (int failure = add_one(dir, true, follow)) return failure;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return 0;  // vanished or unreadable since the watch was added
    // Walked after closedir(), so a deep tree does not hold one open folder per level.
    std::vector<fs::path> subdirs;
    while (dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        unsigned char type = e->d_type;
        fs::path child = dir / e->d_name;
        // Some file systems leave the type unset. lstat() keeps a link to a folder from being
        // taken for the folder.
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::lstat(child.c_str(), &st) != 0) continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
        }
        if (type == DT_DIR) {
            subdirs.push_back(std::move(child));
        } else if (found) {
            found->push_back(std::move(child));
        }
    }
    ::closedir(d);
    for (auto& sub : subdirs) {
        // A folder removed (or replaced by a link) during the walk is not an
        // error; anything else, the watch limit for one, is.
        int failure = add_tree(sub, false, found);
        if (failure && failure != ENOENT && failure != ENOTDIR) return failure;
    }
    return 0;
}

void FsWatcher::drop_tree(const fs::path& dir) {
    // Watches follow the inode, so a folder moved away would go on reporting under its old path.
    // The IN_IGNORED events these removals cause find no entry in handle() and are ignored.
    std::lock_guard lock(m_mutex);
    for (auto it = m_watches.begin(); it != m_watches.end();) {
        if (is_under(it->second.path, dir)) {
            ::inotify_rm_watch(m_fd, it->first);
            it = m_watches.erase(it);
        } else {
            ++it;
        }
    }
}

void FsWatcher::run() {
    alignas(struct inotify_event) char buf[64 * 1024];
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_stop, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        for (;;) {
            ssize_t n = ::read(m_fd, buf, sizeof buf);
            // Usually EAGAIN: the queue is drained, so back to poll().
            if (n <= 0) break;
            for (char* p = buf; p < buf + n;) {
                auto* ev = reinterpret_cast<struct inotify_event*>(p);
                handle(*ev);
                // Records vary in size; len counts the name with its zero padding, and is 0 when
                // there is no name.
                p += sizeof(struct inotify_event) + ev->len;
            }
        }
    }
}

void FsWatcher::handle(const ::inotify_event& ev) {
    // An overflow belongs to no watch, so it has to be handled before the lookup.
    if (ev.mask & IN_Q_OVERFLOW) {
        m_callback(FsEvent{true, "inotify event queue overflowed", FsEventKind::other, {}});
        return;
    }
    // Copied under the lock, because add_tree() and drop_tree() take the same non-recursive mutex
    // further down.
    Watch watch;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_watches.find(ev.wd);
        if (it == m_watches.end()) return;
        if (ev.mask & IN_IGNORED) {
            m_watches.erase(it);
            return;
        }
        watch = it->second;
    }
    fs::path path = ev.len ? watch.path / ev.name : watch.path;
    FsEvent event{false, {}, kind_of(ev.mask), {path}};
    const bool dir = ev.mask & IN_ISDIR;
    if (dir && watch.recursive && (ev.mask & IN_MOVED_FROM)) drop_tree(path);
    m_callback(event);
    // After the callback, so that a new folder is reported before the files found in it.
    if (dir && watch.recursive && (ev.mask & (IN_CREATE | IN_MOVED_TO))) {
        std::vector<fs::path> found;
        (void)add_tree(path, false, &found);
        for (auto& file : found) m_callback(FsEvent{false, {}, FsEventKind::create, {file}});
    }
}

}  // namespace corvina::workspace
