#include "util/launch.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace corvina {

namespace {

std::string os_error(int e) { return std::string(std::strerror(e)) + " (os error " + std::to_string(e) + ")"; }

// What the cloned child reads before its exec. It shares the core's memory
// until then (like vfork, the spawner thread waits meanwhile), so it
// allocates nothing and writes only `error`.
struct ChildPlan {
    const char* program;
    char* const* argv;
    char* const* envp;
    const char* cwd;  // nullptr: stays
    int stdout_fd;
    int stderr_fd;
    pid_t core;
    int error = 0;
};

[[noreturn]] void fail(ChildPlan& plan, int error) {
    plan.error = error;
    ::_exit(127);
}

// Makes `fd` the descriptor `target`, kept across the exec.
bool place(int fd, int target) {
    if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;
    return ::dup2(fd, target) == target;
}

int child_main(void* arg) {
    auto& plan = *static_cast<ChildPlan*>(arg);
    // All signals are blocked here (the spawner blocked them before the
    // clone), so no handler of the core runs in this copy.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
    }
    if (::setpgid(0, 0) != 0) fail(plan, errno);
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(plan, errno);
    // The core may have ended before the signal was armed: nobody would send it.
    if (::getppid() != plan.core) ::_exit(127);
    int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0 || !place(null, 0)) fail(plan, errno);
    if (!place(plan.stdout_fd, 1) || !place(plan.stderr_fd, 2)) fail(plan, errno);
    // Nothing else of the core's (sockets, watches, other children's pipes)
    // reaches the child, whether or not it was opened close-on-exec.
    if (::close_range(3, ~0U, 0) != 0) {
        for (int fd = 3; fd < 65536; ++fd) ::close(fd);
    }
    if (plan.cwd && ::chdir(plan.cwd) != 0) fail(plan, errno);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(plan.program, plan.argv, plan.envp);
    fail(plan, errno);
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// On the spawner thread: clone, and wait (CLONE_VFORK) until the child has
// exec'd or failed.
Result<pid_t> launch_here(const LaunchSpec& spec) {
    std::vector<std::string> argv_s = spec.argv, env_s = spec.env;
    std::vector<char*> argv = pointers(argv_s), envp = pointers(env_s);
    ChildPlan plan{.program = spec.program.c_str(),
                   .argv = argv.data(),
                   .envp = envp.data(),
                   .cwd = spec.cwd.empty() ? nullptr : spec.cwd.c_str(),
                   .stdout_fd = spec.stdout_fd,
                   .stderr_fd = spec.stderr_fd,
                   .core = ::getpid()};

    constexpr size_t kStack = size_t{256} << 10;
    void* stack = ::mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return err(os_error(errno));
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    pid_t pid = ::clone(child_main, static_cast<char*>(stack) + kStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
    int clone_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::munmap(stack, kStack);
    if (pid < 0) return err(os_error(clone_error));
    if (plan.error != 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return err(os_error(plan.error));
    }
    return pid;
}

// The one thread that starts children; see the header for why it never ends.
class Spawner {
public:
    Spawner() {
        std::thread([this] { serve(); }).detach();
    }

    Result<pid_t> launch(const LaunchSpec& spec) {
        Job job{&spec, std::nullopt};
        std::unique_lock lock(m_mutex);
        m_jobs.push_back(&job);
        m_cv.notify_all();
        m_cv.wait(lock, [&] { return job.result.has_value(); });
        return std::move(*job.result);
    }

private:
    struct Job {
        const LaunchSpec* spec;
        std::optional<Result<pid_t>> result;
    };

    void serve() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_cv.wait(lock, [&] { return !m_jobs.empty(); });
            Job* job = m_jobs.front();
            m_jobs.pop_front();
            lock.unlock();
            Result<pid_t> launched = launch_here(*job->spec);
            lock.lock();
            job->result = std::move(launched);
            m_cv.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Job*> m_jobs;
};

}  // namespace

Result<pid_t> launch_program(const LaunchSpec& spec) {
    // Never destroyed: its thread waits on it until the process ends.
    static Spawner* spawner = new Spawner();
    return spawner->launch(spec);
}

}  // namespace corvina
