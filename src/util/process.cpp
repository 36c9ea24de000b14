/*
 * Starts a child on two pipes, turns its output and its end into queued events, and stops and
 * collects it. spawn_child launches the program and a detached Pump thread that pushes to
 * ChildEvents while the caller pops; run_command does both for a one-shot run. Pump and PosixChild
 * share a ProcessCore, whose mutex guards the exit state. An end is first observed without
 * collecting the child, which keeps its id taken; only then is it collected and its temporary
 * folder removed.
 */
#include "util/process.h"

#include "util/child_record.h"
#include "util/child_tmp.h"
#include "util/launch.h"
#include "util/unique_fd.h"
#include "util/utf8.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

namespace corvina {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---------------------------------------------------------------- events

void ChildEvents::push(ChildEvent event) {
    {
        std::lock_guard lock(m_mutex);
        bool output = event.kind == ChildEvent::Kind::stdout_data || event.kind == ChildEvent::Kind::stderr_data;
        if (output) {
            // A chunk is taken whole or dropped whole. With 8,380,000 bytes queued under the
            // default limit of 8,388,608, a chunk of 10,000 is dropped, yet a later one of 5,000
            // still fits, so a slow reader can find gaps.
            if (m_output_bytes + event.data.size() > m_limit) return;
            m_output_bytes += event.data.size();
        }
        m_queue.push_back(std::move(event));
    }
    m_cv.notify_all();
}

std::optional<ChildEvent> ChildEvents::take_locked() {
    if (m_queue.empty()) {
        // The real closed event was handed out already; a default ChildEvent has kind closed, so
        // later calls return instead of waiting for good.
        if (m_closed) return ChildEvent{};
        return std::nullopt;
    }
    ChildEvent e = std::move(m_queue.front());
    m_queue.pop_front();
    if (e.kind == ChildEvent::Kind::stdout_data || e.kind == ChildEvent::Kind::stderr_data) {
        m_output_bytes -= e.data.size();
    }
    if (e.kind == ChildEvent::Kind::closed) m_closed = true;
    return e;
}

ChildEvent ChildEvents::pop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (auto e = take_locked()) return std::move(*e);
        m_cv.wait(lock);
    }
}

std::optional<ChildEvent> ChildEvents::pop_until(MonoTime deadline) {
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (auto e = take_locked()) return e;
        // An event may arrive just as the deadline passes, so the queue is looked at once more.
        if (m_cv.wait_until(lock, deadline) == std::cv_status::timeout) return take_locked();
    }
}

// ---------------------------------------------------------------- the process

struct ProcessCore {
    // Guards status, reaped, held and tmp, which pump and handle both use. pid and start_time are
    // set before the pump starts and stay fixed.
    std::mutex mutex;
    std::condition_variable cv;
    pid_t pid = 0;
    uint64_t start_time = 0;  // as recorded in the child record
    std::optional<ExitStatus> status;
    // Once true, pid may belong to another process, so nothing may be signalled through it.
    bool reaped = false;
    bool held = true;
    std::optional<fs::path> tmp;  // the child's private TMPDIR, until removed
};

namespace {

std::string os_error(int e) { return std::string(std::strerror(e)) + " (os error " + std::to_string(e) + ")"; }

ExitStatus decode(const siginfo_t& info) {
    ExitStatus s;
    if (info.si_code == CLD_EXITED) s.code = info.si_status;
    else s.signal = info.si_status;
    return s;
}

// With the core's lock held: true once the leader has ended (it is not
// collected here).
bool observe_exit(ProcessCore& c) {
    if (c.status) return true;
    siginfo_t info{};
    int r;
    do {
        // WNOWAIT leaves the zombie in place, so its id and group id stay reserved. WNOHANG also
        // gives 0 while the child runs, with si_pid left at 0, hence the si_pid check below.
        r = ::waitid(P_PID, static_cast<id_t>(c.pid), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (r < 0 && errno == EINTR);
    if (r == 0 && info.si_pid == c.pid) {
        c.status = decode(info);
    } else if (r < 0 && errno == ECHILD) {
        // Collected behind our back (SIGCHLD ignored); nothing left to signal.
        c.status = ExitStatus{};
        c.reaped = true;
    } else {
        return false;
    }
    c.cv.notify_all();
    return true;
}

// Signals the child's group while its leader is not collected, so the group
// id is still ours; falls back to the leader alone when it left its group.
void signal_group(ProcessCore& c, int sig) {
    if (c.reaped) return;
    if (::kill(-c.pid, sig) != 0 && errno == ESRCH) ::kill(c.pid, sig);
}

// With the lock held, after the leader ended: ends what it left in its group
// and collects it.
void reap(ProcessCore& c) {
    if (c.reaped || !c.status) return;
    ::kill(-c.pid, SIGKILL);
    siginfo_t info{};
    // Without WNOWAIT this frees the id, so the group had to be killed before it.
    while (::waitid(P_PID, static_cast<id_t>(c.pid), &info, WEXITED) < 0 && errno == EINTR) {
    }
    c.reaped = true;
}

// With the lock held, once the leader has ended: its private folder goes.
void drop_tmp(ProcessCore& c) {
    if (!c.tmp) return;
    remove_child_tmp(*c.tmp);
    c.tmp.reset();
}

bool wait_exit_locked(ProcessCore& c, std::unique_lock<std::mutex>& lock, std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    // Looking before checking the clock gives a zero timeout one look. wait_for releases the lock
    // while it sleeps, so the pump can get in; the 10 ms step finds an end that nobody else has
    // observed and notified.
    while (!observe_exit(c)) {
        if (std::chrono::steady_clock::now() >= until) return false;
        c.cv.wait_for(lock, 10ms);
    }
    return true;
}

std::atomic<uint64_t> g_next_spawn_id{1};

// A descriptor that becomes readable when the process ends: its pidfd, or an
// eventfd written by a waiter thread on kernels without pidfds.
UniqueFd exit_notifier(pid_t pid) {
#ifdef SYS_pidfd_open
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
        return UniqueFd(pidfd);
    }
#endif
    int efd = ::eventfd(0, EFD_CLOEXEC);
    // An invalid descriptor makes the Pump check for the end every 100 ms instead.
    if (efd < 0) return UniqueFd();
    // The waiter thread gets its own duplicate, since the Pump may close the other one first.
    int writer = ::dup(efd);
    ::fcntl(writer, F_SETFD, FD_CLOEXEC);
    std::thread([pid, writer] {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        uint64_t one = 1;
        (void)!::write(writer, &one, sizeof one);
        ::close(writer);
    }).detach();
    return UniqueFd(efd);
}

class Pump {
public:
    Pump(std::shared_ptr<ProcessCore> core, std::shared_ptr<ChildEvents> events, uint64_t id, UniqueFd out,
         UniqueFd err, UniqueFd exit_fd)
        : m_core(std::move(core)), m_events(std::move(events)), m_id(id), m_exit(std::move(exit_fd)) {
        m_pipes[0] = std::move(out);
        m_pipes[1] = std::move(err);
    }

    void run() {
        bool ended = false;
        while (!ended) {
            pollfd fds[3];
            // Maps poll slots back to their sources, as a closed pipe takes no slot. With stdout
            // closed, slot 0 is stderr (1) and slot 1 the exit descriptor (2).
            int idx[3];
            nfds_t n = 0;
            for (int i = 0; i < 2; ++i) {
                if (m_pipes[i].valid()) {
                    fds[n] = {m_pipes[i].get(), POLLIN, 0};
                    idx[n++] = i;
                }
            }
            if (m_exit.valid()) {
                fds[n] = {m_exit.get(), POLLIN, 0};
                idx[n++] = 2;
            }
            int r = ::poll(fds, n, m_exit.valid() ? -1 : 100);
            if (r < 0) {
                if (errno == EINTR) continue;
                m_events->push({ChildEvent::Kind::error, m_id, "Failed to watch child: " + os_error(errno), {}});
                // The child may still be running here; wait_status below then blocks until it
                // ends.
                break;
            }
            for (nfds_t k = 0; k < n; ++k) {
                if (!fds[k].revents) continue;
                if (idx[k] == 2) ended = true;
                else read_some(idx[k]);
            }
            if (!m_exit.valid()) ended = has_ended();
        }
        // The leader is gone: what it wrote is already in the pipes. Output
        // that its descendants write later is not its own.
        for (int i = 0; i < 2; ++i) {
            // At most 64 reads of 64 KiB, 4 MiB per pipe, so a descendant that keeps writing
            // cannot hold the pump here.
            for (int rounds = 0; rounds < 64 && m_pipes[i].valid() && read_some(i);) ++rounds;
            flush_partial(i);
        }
        ChildRecord::shared().remove(m_core->pid, m_core->start_time);
        ExitStatus status = wait_status();
        m_events->push({ChildEvent::Kind::terminated, m_id, {}, status});
        m_events->push({ChildEvent::Kind::closed, m_id, {}, {}});
    }

private:
    // Reads one chunk; false when nothing more is there right now.
    bool read_some(int i) {
        char buf[65536];
        ssize_t got = ::read(m_pipes[i].get(), buf, sizeof buf);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) return false;
        if (got <= 0) {
            // End of file or a real error: left open, the pipe would make poll return at once
            // again and again.
            m_pipes[i].reset();
            return false;
        }
        m_partial[i].append(buf, static_cast<size_t>(got));
        // A character may be split between reads: of "a" and 0xC3 only the "a" goes out, and 0xC3
        // waits for the 0xA9 that completes it.
        size_t whole = complete_utf8_prefix(m_partial[i]);
        if (whole > 0) {
            emit(i, m_partial[i].substr(0, whole));
            m_partial[i].erase(0, whole);
        }
        return true;
    }

    void flush_partial(int i) {
        if (!m_partial[i].empty()) emit(i, std::move(m_partial[i]));
        m_partial[i].clear();
        m_pipes[i].reset();
    }

    void emit(int i, std::string data) {
        auto kind = i == 0 ? ChildEvent::Kind::stdout_data : ChildEvent::Kind::stderr_data;
        m_events->push({kind, m_id, std::move(data), {}});
    }

    bool has_ended() {
        std::lock_guard lock(m_core->mutex);
        return observe_exit(*m_core);
    }

    ExitStatus wait_status() {
        std::unique_lock lock(m_core->mutex);
        if (!observe_exit(*m_core)) {
            siginfo_t info{};
            // The lock is let go during a wait of unknown length, so the handle can still signal
            // the child.
            lock.unlock();
            while (::waitid(P_PID, static_cast<id_t>(m_core->pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
            }
            lock.lock();
            observe_exit(*m_core);
        }
        // While the handle is held, collecting is left to end or the destructor, so that end can
        // still signal the group by its id.
        if (!m_core->held) reap(*m_core);
        drop_tmp(*m_core);
        return m_core->status.value_or(ExitStatus{});
    }

    std::shared_ptr<ProcessCore> m_core;
    std::shared_ptr<ChildEvents> m_events;
    uint64_t m_id;
    UniqueFd m_pipes[2];
    std::string m_partial[2];
    UniqueFd m_exit;
};

}  // namespace

// ---------------------------------------------------------------- handle

PosixChild::PosixChild(std::shared_ptr<ProcessCore> core, uint64_t spawn_id)
    : m_core(std::move(core)), m_spawn_id(spawn_id) {}

PosixChild::~PosixChild() {
    std::lock_guard lock(m_core->mutex);
    m_core->held = false;
    // If the child has not ended yet, the pump later finds held false and collects it. Both decide
    // under the lock, so neither can leave it to the other.
    if (observe_exit(*m_core)) {
        reap(*m_core);
        drop_tmp(*m_core);
    }
}

uint32_t PosixChild::pid() const { return static_cast<uint32_t>(m_core->pid); }

StopOutcome PosixChild::end(StopTimeouts t) {
    std::unique_lock lock(m_core->mutex);
    if (m_core->reaped) {
        drop_tmp(*m_core);
        return StopOutcome::ended;
    }
    bool ended = observe_exit(*m_core);
    if (!ended) {
        signal_group(*m_core, t.signal);
        ended = wait_exit_locked(*m_core, lock, t.graceful);
    }
    // The leader when it did not listen, and whatever it left in its group.
    signal_group(*m_core, SIGKILL);
    // A stuck child stays uncollected and keeps its folder, so a later call can try again.
    if (!wait_exit_locked(*m_core, lock, t.forced)) return StopOutcome::stuck;
    reap(*m_core);
    drop_tmp(*m_core);
    // This was settled before SIGKILL, so a leader that obeyed counts as ended even if others in
    // its group had to be killed.
    return ended ? StopOutcome::ended : StopOutcome::killed;
}

bool PosixChild::has_exited() {
    std::lock_guard lock(m_core->mutex);
    return observe_exit(*m_core);
}

std::optional<ExitStatus> PosixChild::exit_status() {
    std::lock_guard lock(m_core->mutex);
    observe_exit(*m_core);
    return m_core->status;
}

bool PosixChild::wait_for_exit(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_core->mutex);
    return wait_exit_locked(*m_core, lock, timeout);
}

// ---------------------------------------------------------------- spawn

Result<SpawnedChild> spawn_child(const SpawnSpec& spec) {
    int out[2], errp[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return err(os_error(errno));
    UniqueFd out_r(out[0]), out_w(out[1]);
    if (::pipe2(errp, O_CLOEXEC) != 0) return err(os_error(errno));
    UniqueFd err_r(errp[0]), err_w(errp[1]);

    // The working folder changes before exec: a relative program path would
    // be looked up from there.
    std::error_code ec;
    fs::path program = spec.program.is_absolute() ? spec.program : fs::absolute(spec.program, ec);
    LaunchSpec launch;
    launch.program = program.string();
    launch.argv = {program.string()};
    launch.argv.insert(launch.argv.end(), spec.args.begin(), spec.args.end());
    launch.env = spec.env;
    // A private temporary folder, removed once the child has ended.
    auto tmp = make_child_tmp();
    if (!tmp) return err(tmp.error());
    if (*tmp) set_tmpdir(launch.env, **tmp);
    if (spec.cwd) launch.cwd = spec.cwd->string();
    launch.stdout_fd = out_w.get();
    launch.stderr_fd = err_w.get();
    auto launched = launch_program(launch);
    // The child has its own copies. While this process kept the write ends open, the pipes would
    // never reach end of file.
    out_w.reset();
    err_w.reset();
    if (!launched) {
        if (*tmp) remove_child_tmp(**tmp);
        return err(launched.error());
    }
    pid_t pid = *launched;
    uint64_t start_time = ChildRecord::shared().add(pid, launch.program);

    ::fcntl(out_r.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(err_r.get(), F_SETFL, O_NONBLOCK);
    auto core = std::make_shared<ProcessCore>();
    core->pid = pid;
    core->start_time = start_time;
    core->tmp = *tmp;
    uint64_t id = g_next_spawn_id.fetch_add(1);
    auto events = std::make_shared<ChildEvents>();
    auto pump = std::make_shared<Pump>(core, events, id, std::move(out_r), std::move(err_r), exit_notifier(pid));
    // The thread holds the core and the events through shared pointers, so it may outlive the
    // handle and the reader.
    std::thread([pump] { pump->run(); }).detach();
    return SpawnedChild{std::make_unique<PosixChild>(core, id), events};
}

SpawnSpec command_for_program(const fs::path& program) {
    SpawnSpec spec;
    spec.program = program;
    return spec;
}

// ---------------------------------------------------------------- one-shot runs

Result<CommandOutput> run_command(const SpawnSpec& spec, std::chrono::milliseconds deadline, Cancel* cancel,
                                  size_t keep_bytes) {
    CommandOutput result;
    if (cancel && cancel->raised()) {
        result.cancelled = true;
        return result;
    }
    auto spawned = spawn_child(spec);
    if (!spawned) return err(spawned.error());
    auto& child = spawned->child;
    auto& events = spawned->events;
    // Runs on the thread that raises `cancel`, so it must not wait: no grace
    // period, the group is killed and the pump reports the end.
    std::atomic<bool> cancelled{false};
    Cancel::Watch watch;
    if (cancel) {
        watch = cancel->watch([&] {
            // Set before the kill, so that the run cannot see the child die of it and still report
            // no cancellation.
            cancelled = true;
            child->stop(StopTimeouts{0ms, 0ms});
        });
    }
    bool closed = false;
    auto keep = [&](std::string& into, const std::string& data) {
        into += data;
        // Keeps the tail: with keep_bytes 10, 8 bytes held and 5 arriving make 13, and the oldest
        // 3 go.
        if (into.size() > keep_bytes) into.erase(0, into.size() - keep_bytes);
    };
    auto drain_until = [&](MonoTime until) {
        while (!closed) {
            auto e = events->pop_until(until);
            if (!e) return;
            switch (e->kind) {
            case ChildEvent::Kind::stdout_data: keep(result.out, e->data); break;
            case ChildEvent::Kind::stderr_data: keep(result.err, e->data); break;
            case ChildEvent::Kind::terminated: result.status = e->status; break;
            case ChildEvent::Kind::error: break;
            case ChildEvent::Kind::closed: closed = true; break;
            }
        }
    };
    drain_until(std::chrono::steady_clock::now() + deadline);
    // A cancelled run is already being killed, so it does not count as timed out.
    if (!closed && !cancelled) {
        result.timed_out = true;
        // With the default timeouts this takes up to 2 s after SIGTERM and 2 s after SIGKILL; with
        // the 2 s drain below, the run can last about 6 s past its deadline.
        child->kill();
    }
    if (!closed) drain_until(std::chrono::steady_clock::now() + 2s);
    // The callback refers to cancelled and child, locals of this function, so the watch goes
    // before they are read for the result.
    watch = Cancel::Watch();
    result.cancelled = cancelled;
    // The terminated event may not have arrived in time; the handle can still ask the kernel
    // itself.
    if (!result.status) result.status = child->exit_status();
    return result;
}

}  // namespace corvina
