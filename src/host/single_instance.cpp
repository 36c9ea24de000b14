/*
 * Settles by a file lock which process is the running instance, and passes later launches to it
 * over a Unix socket. acquire alternates between trying the lock and hand_off until one succeeds
 * or the deadline passes; the winner binds the socket, and serve then watches it on the main loop.
 * on_readable decodes what hand_off encoded, calls the handler and answers with one byte. Both
 * sides must keep the same framing: a 32-bit total size, then the fields. When closing, the socket
 * goes before the lock.
 */
#include "host/single_instance.h"

#include "engine/ending.h"
#include "lib/app_config.h"

#include <glib-unix.h>
#include <glib.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <optional>
#include <thread>

namespace corvina::host {

namespace {

// How long a launch waits for an instance that does not take its hand-off:
// longer than a closing instance takes to end, which waits for its engines
// at the exit request and again at the exit.
constexpr std::chrono::milliseconds kInstanceWait = 2 * engine::kStoppedEnginesWait + std::chrono::seconds(10);
// Rest between two rounds of acquire; a hand_off that waits for its answer makes a round longer
// than this.
constexpr std::chrono::milliseconds kRetryPause{50};

// send may take only part of the data, so the loop goes on from where it stopped. MSG_NOSIGNAL
// turns a peer that has gone into an error return; without it SIGPIPE could end the process. An
// interrupted call is repeated, while a timeout counts as failure.
bool write_all(int fd, const void* data, size_t size) {
    auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// True only once all `size` bytes are there. A recv of 0 means the peer closed early, which is a
// failure even if part of the data came.
bool read_all(int fd, void* data, size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = ::recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Limits each single send or recv. One that runs out returns an error other than EINTR, so
// write_all and read_all give up with false.
void set_timeouts(int fd, int seconds) {
    timeval tv{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// A folder of this user that no one else may enter. With `tighten`, one of
// ours that is too open is closed first; a symlink or another user's folder
// never qualifies.
bool private_dir(const std::string& dir, bool tighten) {
    ::mkdir(dir.c_str(), 0700);
    struct stat st {};
    // The result of mkdir is not needed, since this check judges a new and an existing folder
    // alike. lstat looks at a symlink itself, not its target, so S_ISDIR rejects it.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    // 077 covers the rights of group and others: 0700 leaves 0 and passes, 0755 leaves 055 and
    // must be tightened.
    if ((st.st_mode & 077) == 0) return true;
    return tighten && ::chmod(dir.c_str(), 0700) == 0;
}

sockaddr_un socket_address(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    return addr;
}

// The hand-off: the working folder and then each argument, every one as a
// 32-bit length and its bytes, so arguments arrive exactly as given.
std::string encode_fields(const std::vector<std::string>& fields) {
    std::string out;
    for (auto& f : fields) {
        // The length is in the machine's own byte order, as both ends run on the same machine.
        // "ab" becomes 4 + 2 = 6 bytes; an empty argument becomes 4 zero bytes and so keeps its
        // place.
        uint32_t n = static_cast<uint32_t>(f.size());
        out.append(reinterpret_cast<const char*>(&n), sizeof n);
        out.append(f);
    }
    return out;
}

// Gives nullopt when a length or its bytes are cut short. An empty message is no error but an
// empty list, so the caller has to check for both.
std::optional<std::vector<std::string>> decode_fields(const std::string& message) {
    std::vector<std::string> fields;
    size_t at = 0;
    while (at < message.size()) {
        uint32_t n = 0;
        if (message.size() - at < sizeof n) return std::nullopt;
        std::memcpy(&n, message.data() + at, sizeof n);
        at += sizeof n;
        // Compares with what is left instead of adding n to `at`, so a huge n cannot overflow. For
        // the 6 bytes of "ab", `at` is 4 and n is 2: 6 - 4 is enough, and `at` ends at 6.
        if (message.size() - at < n) return std::nullopt;
        fields.push_back(message.substr(at, n));
        at += n;
    }
    return fields;
}

// acquire tries again after either failure; the difference only picks the error text once the
// deadline has passed.
enum class HandOff { done, no_listener, no_answer };

HandOff hand_off(const std::string& socket_path, const std::vector<std::string>& args) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return HandOff::no_answer;
    auto addr = socket_address(socket_path);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return HandOff::no_listener;
    }
    set_timeouts(fd, 10);
    char cwd[PATH_MAX] = {0};
    // If the working folder cannot be read, an empty field is sent in its place, because the
    // receiver takes the first field as the folder.
    if (!::getcwd(cwd, sizeof cwd)) cwd[0] = 0;
    std::vector<std::string> fields = {cwd};
    fields.insert(fields.end(), args.begin(), args.end());
    std::string message = encode_fields(fields);
    uint32_t size = static_cast<uint32_t>(message.size());
    char ack = 0;
    // The answer byte is sent after the handler has returned, so `done` means the launch was
    // handled, not merely received.
    bool ok = write_all(fd, &size, sizeof size) && write_all(fd, message.data(), message.size()) &&
              read_all(fd, &ack, 1) && ack == 1;
    ::close(fd);
    return ok ? HandOff::done : HandOff::no_answer;
}

}  // namespace

std::string single_instance_dir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // The runtime folder is used only if it is private already; its mode is not changed. Otherwise
    // the name in the temporary folder carries the user id, as in "-1000", to keep users apart.
    // The returned folder itself is not created here; acquire does that.
    if (runtime && *runtime && private_dir(runtime, false)) return std::string(runtime) + "/" + config::kIdentifier;
    return std::string(g_get_tmp_dir()) + "/" + config::kIdentifier + "-" + std::to_string(::getuid());
}

// `out` is set only for `primary`, and `error` only for `failed`. The lock's descriptor is closed
// on every other way out once it is open.
SingleInstance::Outcome SingleInstance::acquire(const std::vector<std::string>& args,
                                                std::unique_ptr<SingleInstance>& out, std::string& error) {
    std::string dir = single_instance_dir();
    if (!private_dir(dir, true)) {
        error = "single instance: " + dir + " is not a private folder of this user";
        return Outcome::failed;
    }
    std::string lock_path = dir + "/instance.lock";
    std::string socket_path = dir + "/instance.sock";
    // O_CLOEXEC matters for the lock: a started program that inherited the descriptor would keep
    // the lock held after this process has ended.
    int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd < 0) {
        error = "single instance: cannot open " + lock_path + ": " + std::strerror(errno);
        return Outcome::failed;
    }
    // The holder of the lock takes the hand-off while it has a window. One
    // that is not listening is still binding its socket or is closing: the
    // lock is free once it has ended, and this launch then runs on its own.
    auto deadline = std::chrono::steady_clock::now() + kInstanceWait;
    // LOCK_NB makes a held lock return at once, leaving time to try the socket. The kernel drops
    // the lock when its holder ends, even by a crash, so a leftover lock file blocks nobody.
    while (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
        HandOff outcome = hand_off(socket_path, args);
        if (outcome == HandOff::done) {
            ::close(lock_fd);
            return Outcome::handed_off;
        }
        // Checked after the attempt, so at least one hand-off is tried before giving up.
        if (std::chrono::steady_clock::now() > deadline) {
            ::close(lock_fd);
            error = outcome == HandOff::no_listener ? "single instance: the closing instance did not end"
                                                    : "single instance: the running instance did not answer";
            return Outcome::failed;
        }
        std::this_thread::sleep_for(kRetryPause);
    }
    ::unlink(socket_path.c_str());
    // The old socket file is removed only with the lock held, when it can belong to no running
    // instance; bind would fail on an existing path. SOCK_NONBLOCK keeps accept from stalling the
    // main loop if a caller has already left.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    auto addr = socket_address(socket_path);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        error = "single instance: cannot listen on " + socket_path + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        ::close(lock_fd);
        return Outcome::failed;
    }
    ::chmod(socket_path.c_str(), 0600);
    // The constructor is private, so make_unique cannot be used. From here the object owns both
    // descriptors.
    out.reset(new SingleInstance());
    out->m_lock_fd = lock_fd;
    out->m_listen_fd = fd;
    out->m_socket_path = socket_path;
    return Outcome::primary;
}

SingleInstance::~SingleInstance() { release(); }

// Needs an object that acquire returned as `primary`. The source holds a bare pointer to it, so
// the object must stay in place until stop_answering removes the source.
void SingleInstance::serve(Handler handler) {
    m_handler = std::move(handler);
    m_source = g_unix_fd_add(
        m_listen_fd, G_IO_IN,
        [](gint, GIOCondition, gpointer data) -> gboolean {
            on_readable(static_cast<SingleInstance*>(data));
            return G_SOURCE_CONTINUE;
        },
        this);
}

void SingleInstance::on_readable(SingleInstance* self) {
    int fd = ::accept4(self->m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    // This runs on the main loop, so a silent caller holds up the window while it is waited for;
    // hence a shorter limit than the sender's 10 seconds.
    set_timeouts(fd, 2);
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
        ::close(fd);
        return;
    }
    uint32_t size = 0;
    std::string message;
    // The size is checked before memory is taken for it and must be below 1048576 bytes. A refused
    // or incomplete message stays empty, decodes to no fields, and the connection closes without
    // an answer.
    if (read_all(fd, &size, sizeof size) && size < (1u << 20)) {
        message.resize(size);
        if (!read_all(fd, message.data(), size)) message.clear();
    }
    if (auto fields = decode_fields(message); fields && !fields->empty()) {
        std::string cwd = fields->front();
        std::vector<std::string> args(fields->begin() + 1, fields->end());
        if (self->m_handler) self->m_handler(args, cwd);
        char ack = 1;
        write_all(fd, &ack, 1);
    }
    ::close(fd);
}

// May be called repeatedly: the 0 and -1 left behind turn a second call into nothing. The source
// goes before the descriptor, so the main loop does not poll a closed one.
void SingleInstance::stop_answering() {
    if (m_source) g_source_remove(m_source);
    m_source = 0;
    // A launch waiting in the queue is refused here and waits for the lock.
    if (m_listen_fd >= 0) {
        ::close(m_listen_fd);
        ::unlink(m_socket_path.c_str());
    }
    m_listen_fd = -1;
}

// The socket file must be gone before the lock is free. In the other order a new instance could
// bind its socket first, and the unlink here would delete that one.
void SingleInstance::release() {
    stop_answering();
    if (m_lock_fd >= 0) ::close(m_lock_fd);
    m_lock_fd = -1;
}

}  // namespace corvina::host
