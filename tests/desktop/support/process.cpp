/*
 * Starts children with fork and execve, follows them with waitpid, and looks up groups, parents
 * and memory in /proc. A Child's pid doubles as its group id, which lets stop() signal, reap and
 * look for all descendants that stayed in the group. Waiting is done by polling against a
 * steady-clock deadline. For orphaned members to be reaped here as well, become_subreaper() has to
 * be called before they lose their parent.
 */
#include "support/process.h"

#include "support/proc_file.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace corvina::desktop {

namespace {

// The pointers refer to the strings' own buffers, so the vector must outlive the result and stay
// unchanged. The null at the end is what execve stops at.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Fields of /proc/<pid>/stat after the command name: state, ppid, pgrp.
bool stat_of(pid_t pid, char& state, pid_t& ppid, pid_t& pgrp) {
    std::string text = testing::read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    // The command name may itself contain spaces and parentheses, so the last one counts: "42 (a)
    // b) S 7 42" yields state S, parent 7 and group 42.
    auto close = text.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream rest(text.substr(close + 2));
    return static_cast<bool>(rest >> state >> ppid >> pgrp);
}

std::vector<pid_t> all_pids() {
    std::vector<pid_t> pids;
    DIR* dir = ::opendir("/proc");
    if (!dir) return pids;
    while (dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        // "123" is consumed to its end and accepted; "self" stops at its first letter and is
        // skipped.
        if (end && *end == 0 && pid > 0) pids.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(dir);
    return pids;
}

// The processes, zombies and dead ones left out, whose parent and group `keep` takes.
template <class Keep>
std::vector<pid_t> live_pids_where(Keep keep) {
    std::vector<pid_t> out;
    for (pid_t pid : all_pids()) {
        char state = 0;
        pid_t ppid = 0, pgrp = 0;
        if (stat_of(pid, state, ppid, pgrp) && state != 'Z' && state != 'X' && keep(ppid, pgrp)) out.push_back(pid);
    }
    return out;
}

// Zombies count here, unlike in live_pids_where, because stop() uses this to learn whether
// anything is left to reap.
bool has_children_in_group(pid_t pgid) {
    for (pid_t pid : all_pids()) {
        char state = 0;
        pid_t ppid = 0, pgrp = 0;
        if (stat_of(pid, state, ppid, pgrp) && pgrp == pgid && ppid == ::getpid()) return true;
    }
    return false;
}

// An exit with code 3 gives 3; a death by SIGKILL, signal 9, gives 137.
int decode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

// argv must not be empty, and argv[0] must be a path, as execve does not search PATH. A failed
// execve shows up as exit code 127 from wait(), not as an exception; only a failed fork throws.
Child::Child(const std::vector<std::string>& argv, const Env& env, const SpawnOptions& options) {
    // Everything the child needs is prepared before fork: after it only
    // async-signal-safe calls are made.
    std::vector<std::string> args = argv;
    std::vector<std::string> vars;
    for (auto& [k, v] : env) vars.push_back(k + "=" + v);
    auto c_args = c_strings(args);
    auto c_env = c_strings(vars);
    std::string output = options.output_file.empty() ? "/dev/null" : options.output_file;
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        if (options.new_group) ::setpgid(0, 0);
        if (options.die_with_parent) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // If the parent died before the prctl call took effect, no death signal would ever
            // come; a changed parent pid reveals that.
            if (::getppid() != parent) ::_exit(127);
        }
        int null_in = ::open("/dev/null", O_RDONLY);
        int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (null_in >= 0) ::dup2(null_in, 0);
        if (out >= 0) {
            ::dup2(options.stdout_fd >= 0 ? options.stdout_fd : out, 1);
            ::dup2(out, 2);
        }
        // Clears close-on-exec, so that descriptors such as the pipe end given to Xvfb survive
        // execve.
        for (int fd : options.keep_fds) ::fcntl(fd, F_SETFD, 0);
        // A blocked signal mask is inherited through execve; with SIGTERM blocked, the child would
        // never react to the polite part of stop().
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(c_args[0], c_args.data(), c_env.data());
        ::_exit(127);
    }
    // Set on both sides of the fork, so the group exists whichever process runs first. This call
    // may fail once the child has executed its program, but by then the child has done it itself.
    if (options.new_group) ::setpgid(pid, pid);
    m_pid = pid;
}

// The source is left with pid -1, which turns its own stop() into a no-op.
Child::Child(Child&& other) noexcept : m_pid(std::exchange(other.m_pid, -1)), m_status(other.m_status) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        // The child held so far must be stopped first, or nothing would be left to stop or reap
        // it.
        stop();
        m_pid = std::exchange(other.m_pid, -1);
        m_status = other.m_status;
    }
    return *this;
}

Child::~Child() { stop(); }

// Not a pure query: when the child has ended, wait() reaps it and stores its status.
bool Child::running() { return m_pid > 0 && !wait(0ms); }

// The stored status still answers after stop() has cleared the pid. A zero timeout checks exactly
// once.
std::optional<int> Child::wait(std::chrono::milliseconds timeout) {
    if (m_pid <= 0) return m_status;
    if (m_status) return m_status;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_status = decode(status);
            return m_status;
        }
        if (r < 0 && errno == ECHILD) {
            // Reaped with its group already; the code is lost.
            m_status = -1;
            return m_status;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

// With the default grace the three waits add up to about 13 seconds at most: 5 after SIGTERM, 5
// after SIGKILL and 3 for late orphans.
void Child::stop(std::chrono::milliseconds grace) {
    if (m_pid <= 0) return;
    pid_t group = m_pid;
    auto gone = [&] {
        // This may reap the leader too; wait() then finds no child and records -1, so m_status is
        // set either way. The group is checked separately because members can outlive their
        // leader.
        reap_group(group);
        (void)wait(0ms);
        return m_status.has_value() && group_members(group).empty();
    };
    if (!gone()) {
        ::kill(-group, SIGTERM);
        if (!wait_until(gone, grace)) {
            ::kill(-group, SIGKILL);
            wait_until(gone, 5s);
        }
    }
    // Members that ended as orphans come back to this process to be reaped,
    // sometimes a moment after the last one ended.
    wait_until(
        [&] {
            reap_group(group);
            return !has_children_in_group(group);
        },
        3s, 5ms);
    m_pid = -1;
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                std::chrono::milliseconds step) {
    // The condition is tested before the deadline, so it runs at least once. With a timeout of 50
    // ms and a step of 20 ms it is tested at about 0, 20, 40 and 60 ms.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(step);
    }
}

std::vector<pid_t> group_members(pid_t pgid) {
    return live_pids_where([pgid](pid_t, pid_t pgrp) { return pgrp == pgid; });
}

std::vector<pid_t> children_of(pid_t parent) {
    return live_pids_where([parent](pid_t ppid, pid_t) { return ppid == parent; });
}

// The kernel cuts this name to 15 characters, so compare longer program names by their beginning.
// It is empty when the process is gone.
std::string process_name(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

bool process_alive(pid_t pid) {
    char state = 0;
    pid_t ppid = 0, pgrp = 0;
    return stat_of(pid, state, ppid, pgrp) && state != 'Z' && state != 'X';
}

long resident_kib(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line, prefix = field + ":";
    while (std::getline(in, line)) {
        // The colon in the prefix prevents a match on a longer field name, and strtol skips the
        // padding and stops at the unit: "VmRSS:   1234 kB" gives 1234.
        if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    }
    return 0;
}

int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    // Binding to port 0 makes the kernel choose a free port, and getsockname reads back which one.
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    if (fd >= 0) ::close(fd);
    if (port == 0) throw std::runtime_error("no free loopback port");
    return port;
}

void become_subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

void reap_group(pid_t pgid) {
    int status = 0;
    // Stops at 0, when the remaining children still run, or at -1, when none are left. The
    // statuses are dropped, which is why Child::wait() has to handle ECHILD.
    while (::waitpid(-pgid, &status, WNOHANG) > 0) {
    }
}

}  // namespace corvina::desktop
