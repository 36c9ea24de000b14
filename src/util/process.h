// Children of the core.
//
// spawn_child starts a program through launch_program: an explicit argument
// list, the child's whole environment, its own working folder, standard input
// from /dev/null and both output streams on pipes. Every child leads a
// process group of its own, so a stop reaches everything it started, and
// ends with the core even when the core crashes (the parent-death signal,
// launch.h). A failed exec (missing program, no execute permission, bad
// working folder) is an error of the spawn itself. The child record
// (child_record.h) names every child from its start until its end is seen.
//
// One pump thread per child reads both pipes and watches for the end of the
// process (through a pidfd where the kernel has them) and delivers events on
// the child's ChildEvents channel: output chunks, then "terminated", then
// "closed". Output chunks end on character boundaries. The pump never takes
// any lock but the child's own, so it keeps running while a manager lock is
// held by someone waiting for the child to end.
//
// Reaping is owned by the handle: a child that has ended stays a zombie until
// its handle stops it or lets go of it, so its process-group id cannot be
// reused meanwhile and a signal to the group never reaches a stranger. When a
// handle is dropped while the child still runs, the child goes on and the pump
// collects it when it ends. Whoever collects an ended child first ends
// whatever the child left running in its group.
#pragma once

#include "util/cancel.h"
#include "util/clock.h"
#include "util/result.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvina {

struct ExitStatus {
    std::optional<int32_t> code;  // the exit code of a normal end
    std::optional<int> signal;    // the signal that ended it
};

// The handle a process manager keeps for a supervised child.
class ChildProcess {
public:
    virtual ~ChildProcess() = default;
    virtual uint32_t pid() const = 0;
    // Ends the child and its process group (graceful signal, then kill) and
    // waits, bounded, for its end; false when it could not be ended.
    virtual bool kill() = 0;
    // True once the child has been seen to end.
    virtual bool has_exited() = 0;
    // Identifies this spawn in the events of its channel; 0 when unknown.
    virtual uint64_t spawn_id() const { return 0; }
};

struct ChildEvent {
    enum class Kind { stdout_data, stderr_data, error, terminated, closed };
    Kind kind = Kind::closed;
    uint64_t spawn_id = 0;
    std::string data;   // output bytes, or the error message
    ExitStatus status;  // of "terminated"
};

// The event queue of one child. Output chunks beyond `output_limit` queued
// bytes are dropped; the other events never are.
class ChildEvents {
public:
    explicit ChildEvents(size_t output_limit = size_t{8} << 20) : m_limit(output_limit) {}
    void push(ChildEvent event);
    // Blocks for the next event; after "closed" keeps answering "closed".
    ChildEvent pop();
    std::optional<ChildEvent> pop_until(MonoTime deadline);

private:
    std::optional<ChildEvent> take_locked();
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<ChildEvent> m_queue;
    size_t m_limit;
    size_t m_output_bytes = 0;
    bool m_closed = false;
};

struct SpawnSpec {
    std::filesystem::path program;
    std::vector<std::string> args;  // after argv[0]
    std::vector<std::string> env;   // the child's whole environment, "NAME=value"
    std::optional<std::filesystem::path> cwd;
};

struct StopTimeouts {
    std::chrono::milliseconds graceful{2000};  // after `signal` to the group
    std::chrono::milliseconds forced{2000};    // after SIGKILL to the group
    int signal = SIGTERM;
};

// How a stop went: the child ended after the graceful signal (or had ended
// before), had to be killed, or could not be ended at all.
enum class StopOutcome { ended, killed, stuck };

struct ProcessCore;

class PosixChild final : public ChildProcess {
public:
    PosixChild(std::shared_ptr<ProcessCore> core, uint64_t spawn_id);
    ~PosixChild() override;
    PosixChild(const PosixChild&) = delete;
    PosixChild& operator=(const PosixChild&) = delete;

    uint32_t pid() const override;
    uint64_t spawn_id() const override { return m_spawn_id; }
    bool kill() override { return stop(StopTimeouts{}); }
    bool stop(StopTimeouts timeouts) { return end(timeouts) != StopOutcome::stuck; }
    StopOutcome end(StopTimeouts timeouts);
    bool has_exited() override;
    std::optional<ExitStatus> exit_status();
    bool wait_for_exit(std::chrono::milliseconds timeout);

private:
    std::shared_ptr<ProcessCore> m_core;
    uint64_t m_spawn_id;
};

struct SpawnedChild {
    std::unique_ptr<PosixChild> child;
    std::shared_ptr<ChildEvents> events;
};

// Starts the child; the error text is the system's ("No such file or directory").
Result<SpawnedChild> spawn_child(const SpawnSpec& spec);

// The command for a program path, without arguments: the program runs
// directly, in its own process group, with no terminal input.
SpawnSpec command_for_program(const std::filesystem::path& program);

struct CommandOutput {
    std::optional<ExitStatus> status;  // none when the end was not seen
    std::string out;                   // the last `keep_bytes` of each stream
    std::string err;
    bool timed_out = false;
    bool cancelled = false;  // `cancel` was raised while it ran
};

// Runs a command to its end or its deadline (then stops its group), waiting
// at most two more seconds for the last output. When `cancel` is raised
// (before the start too) the group is killed at once, without a grace
// period, and the run ends as cancelled.
Result<CommandOutput> run_command(const SpawnSpec& spec, std::chrono::milliseconds deadline, Cancel* cancel = nullptr,
                                  size_t keep_bytes = size_t{1} << 20);

}  // namespace corvina
