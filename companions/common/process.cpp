/*
 * Starts child processes and sees them through to their end. spawn resolves the program, prepares
 * arguments, environment and an optional temporary folder, then forks and learns through a pipe
 * whether exec worked. The resulting Child owns the pid and the folder: try_wait collects the exit
 * status, stop ends the whole process group, and the destructor stops what is still held. release
 * gives up that ownership, and remove_stale_tmp clears folders whose creating process is gone.
 */
#include "common/process.h"

#include "common/files.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace companion {

Environment current_environment() {
    Environment env;
    // environ itself can be null, for example after clearenv.
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
    return env;
}

void env_unset(Environment& env, const std::string& key) {
    // The "=" belongs to the comparison, so that HOME does not match HOMEPAGE=x.
    std::string prefix = key + "=";
    std::erase_if(env, [&](const std::string& e) { return e.compare(0, prefix.size(), prefix) == 0; });
}

void env_set(Environment& env, const std::string& key, const std::string& value) {
    // Removes duplicates as well, so exactly one entry for the key remains.
    env_unset(env, key);
    env.push_back(key + "=" + value);
}

std::optional<std::string> env_get(const Environment& env, const std::string& key) {
    std::string prefix = key + "=";
    for (const auto& e : env)
        if (e.compare(0, prefix.size(), prefix) == 0) return e.substr(prefix.size());
    return std::nullopt;
}

Child::Child(Child&& other) noexcept : m_pid(other.m_pid), m_status(other.m_status), m_tmp(std::move(other.m_tmp)) {
    // The source must give up both pid and folder, or its destructor would stop the process and
    // delete the folder that now belong to this object.
    other.m_pid = -1;
    other.m_tmp.clear();
}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        // The process held so far is ended before its pid is overwritten, so assignment can block
        // for the grace time of stop.
        if (valid()) stop();
        drop_tmp();
        m_pid = other.m_pid;
        m_status = other.m_status;
        m_tmp = std::move(other.m_tmp);
        other.m_pid = -1;
        other.m_tmp.clear();
    }
    return *this;
}

Child::~Child() {
    if (valid()) stop();
    drop_tmp();
}

void Child::drop_tmp() {
    if (m_tmp.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(m_tmp, ec);
    m_tmp.clear();
}

namespace {

int decode_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // The shell's convention: a child ended by SIGKILL, number 9, reports 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

std::optional<int> Child::try_wait() {
    // waitpid hands out a status once, and the pid may be reused afterwards, so the stored result
    // answers later calls.
    if (m_status || !valid()) return m_status;
    int status = 0;
    pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) m_status = decode_status(status);
    // ECHILD means there is no such child left to collect, for example because it was reaped
    // elsewhere. Storing -1 lets wait_for finish instead of polling until its deadline.
    if (r < 0 && errno == ECHILD) m_status = -1;
    if (m_status) drop_tmp();
    return m_status;
}

std::optional<int> Child::wait_for(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Checked before the deadline, so a timeout of zero still polls once.
        if (auto s = try_wait()) return s;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int Child::stop(std::chrono::milliseconds grace, int signal, bool* killed) {
    if (killed) *killed = false;
    if (!valid()) return -1;
    // The negative pid addresses the group, which spawn makes the child lead; the second call
    // reaches the child itself. A child that has already ended skips the grace period.
    if (!try_wait()) {
        ::kill(-m_pid, signal);
        ::kill(m_pid, signal);
        if (!wait_for(grace)) {
            if (killed) *killed = true;
            ::kill(-m_pid, SIGKILL);
            ::kill(m_pid, SIGKILL);
            // The wait is bounded because a process stuck in the kernel may not end at once; the
            // status then stays unknown and -1 is returned.
            wait_for(std::chrono::milliseconds(5000));
        }
    }
    // The group may outlive its leader; its members get the same end.
    ::kill(-m_pid, SIGKILL);
    drop_tmp();
    int status = m_status.value_or(-1);
    m_pid = -1;
    return status;
}

// Lets the process run on without this object. The folder path is forgotten, not deleted, as the
// process may still use it, and collecting the exit status is now up to the caller.
pid_t Child::release() {
    pid_t pid = m_pid;
    m_pid = -1;
    m_tmp.clear();
    return pid;
}

std::string self_dir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

std::optional<std::string> find_program(const std::string& name, const Environment& env) {
    // As in a shell, a name with a slash is a path and PATH is not searched.
    if (name.find('/') != std::string::npos) {
        if (::access(name.c_str(), X_OK) == 0) return name;
        return std::nullopt;
    }
    std::string path = env_get(env, "PATH").value_or("/usr/local/bin:/usr/bin:/bin");
    size_t start = 0;
    while (start <= path.size()) {
        size_t colon = path.find(':', start);
        std::string dir = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // An empty PATH entry, as in "/bin::/usr/bin" or after a last colon, stands for the
        // current folder.
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + name;
        struct stat st {};
        // Folders pass the X_OK test as well, so the type is checked too.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return std::nullopt;
}

namespace {

// Runs in the forked child and sends errno to the waiting spawn. _exit skips exit handlers and
// does not flush stdio buffers copied from the parent, which would print their content twice.
[[noreturn]] void child_fail(int pipe_fd, int err) {
    ssize_t ignored = ::write(pipe_fd, &err, sizeof err);
    (void)ignored;
    ::_exit(127);
}

void redirect(const std::optional<std::string>& file, int target, int pipe_fd) {
    if (!file) return;
    // The descriptor itself closes at exec, while the copy made by dup2 does not inherit that flag
    // and stays open.
    int fd = ::open(file->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0 || ::dup2(fd, target) < 0) child_fail(pipe_fd, errno);
}

// Field 22 of /proc/<pid>/stat: when the process started, in clock ticks
// since boot; none when it does not run.
std::optional<unsigned long long> start_time_of(long long pid) {
    auto read = read_file_if_exists("/proc/" + std::to_string(pid) + "/stat");
    if (!read || !*read) return std::nullopt;
    const std::string* text = &**read;
    // The second field is the program name in brackets, which may itself hold blanks and brackets,
    // so counting starts after the last ")". Two characters on begins field 3, and skipping 19
    // blanks leads to field 22.
    auto close = text->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    size_t at = close + 2;
    for (int field = 3; field < 22; ++field) {
        at = text->find(' ', at);
        if (at == std::string::npos) return std::nullopt;
        ++at;
    }
    return std::strtoull(text->c_str() + at, nullptr, 10);
}

// Makes "<root>/<pid>.<start>.XXXXXX" for this process.
Outcome<std::string> make_tmp(const std::string& root) {
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    if (ec) return fail("cannot create " + root + ": " + ec.message());
    ::chmod(root.c_str(), 0700);
    auto start = start_time_of(::getpid());
    // The pid and start time are those of the process calling spawn, not of the child;
    // remove_stale_tmp reads them back from the name.
    std::string tmpl = root + "/" + std::to_string(::getpid()) + "." + std::to_string(start.value_or(0)) + ".XXXXXX";
    if (!::mkdtemp(tmpl.data())) return fail("cannot create a folder in " + root + ": " + errno_text(errno));
    return tmpl;
}

}  // namespace

int remove_stale_tmp(const std::string& root) {
    int removed = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        std::error_code type_ec;
        if (!it->is_directory(type_ec) || it->is_symlink(type_ec)) continue;
        char* after_pid = nullptr;
        long long pid = std::strtoll(name.c_str(), &after_pid, 10);
        // Names that do not have the form "4242.98765.Ab3dEf" are left alone.
        if (pid < 2 || *after_pid != '.') continue;
        char* after_start = nullptr;
        unsigned long long start = std::strtoull(after_pid + 1, &after_start, 10);
        if (after_start == after_pid + 1 || *after_start != '.') continue;
        // The start time guards against reused pids: if 4242 now runs with another start time, the
        // folder's creator is gone. A process that has ended yields no value, which also differs
        // from start.
        if (start_time_of(pid) == start) continue;
        std::error_code rm_ec;
        std::filesystem::remove_all(it->path(), rm_ec);
        if (!rm_ec) ++removed;
    }
    return removed;
}

Outcome<Child> spawn(const SpawnSpec& spec) {
    // Searches the PATH of the child's environment, not that of this process.
    auto program = find_program(spec.program, spec.env);
    if (!program) return fail("program not found: " + spec.program);

    // These arrays borrow the strings' memory, so the strings must stay unchanged until exec. They
    // are built before fork because allocating in the child could hang on a lock that another
    // thread held at that moment.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program->c_str()));
    for (const auto& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Environment env = spec.env;
    std::string tmp;
    if (spec.tmp_root) {
        auto made = make_tmp(*spec.tmp_root);
        if (!made) return fail(made.error());
        tmp = *made;
        env_set(env, "TMPDIR", tmp);
    }
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int fds[2];
    // Removes the child's folder unless the child starts.
    struct TmpGuard {
        // A reference, so clearing tmp later disarms the guard.
        std::string& dir;
        ~TmpGuard() {
            std::error_code ec;
            if (!dir.empty()) std::filesystem::remove_all(dir, ec);
        }
    } tmp_guard{tmp};
    // Close-on-exec makes the pipe a signal: a successful exec closes the child's end and the
    // parent reads end of file, while a failed step writes its errno first.
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail("pipe: " + errno_text(errno));
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) {
        int err = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return fail("fork: " + errno_text(err));
    }
    if (pid == 0) {
        ::close(fds[0]);
        // Either way the child leads a group numbered like its pid, which stop relies on when it
        // signals -pid.
        if (spec.new_session) {
            if (::setsid() < 0) child_fail(fds[1], errno);
        } else if (::setpgid(0, 0) != 0) {
            child_fail(fds[1], errno);
        }
        if (spec.die_with_parent) {
            // SIGKILL: a parent that crashed can no longer stop its child
            // gracefully, and nothing may keep the child (and the
            // credentials it holds) alive.
            if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) child_fail(fds[1], errno);
            // The parent may have died before prctl took effect, and then no signal would come. A
            // changed parent pid reveals this.
            if (::getppid() != parent) ::_exit(1);
        }
        // Blocked signals and an ignored SIGPIPE survive exec, so the child would otherwise
        // inherit them from this process.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        if (spec.stdout_fd && ::dup2(*spec.stdout_fd, STDOUT_FILENO) < 0) child_fail(fds[1], errno);
        if (spec.stderr_fd && ::dup2(*spec.stderr_fd, STDERR_FILENO) < 0) child_fail(fds[1], errno);
        // Runs after the descriptor copies, so a file wins when both are given, and before chdir,
        // so relative log paths refer to the caller's folder.
        redirect(spec.stdout_file, STDOUT_FILENO, fds[1]);
        redirect(spec.stderr_file, STDERR_FILENO, fds[1]);
        if (spec.cwd && ::chdir(spec.cwd->c_str()) != 0) child_fail(fds[1], errno);
        ::execve(argv[0], argv.data(), envp.data());
        child_fail(fds[1], errno);
    }
    ::close(fds[1]);
    // The parent's write end had to be closed first, or the read below would never see end of
    // file.
    int child_errno = 0;
    ssize_t n;
    do {
        n = ::read(fds[0], &child_errno, sizeof child_errno);
    } while (n < 0 && errno == EINTR);
    ::close(fds[0]);
    if (n > 0) {
        // The failed child is collected here so that it does not remain a zombie.
        int status = 0;
        ::waitpid(pid, &status, 0);
        return fail("failed to start " + *program + ": " + errno_text(child_errno));
    }
    Child child(pid, tmp);
    // The Child now owns the folder; emptying tmp keeps the guard from deleting it.
    tmp.clear();
    return child;
}

}  // namespace companion
