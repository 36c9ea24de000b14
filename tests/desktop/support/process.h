// Child processes of the desktop tests and benchmarks: started with an
// explicit environment in a process group of their own, stopped with their
// whole group, and always reaped. Every wait is bounded.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvina::desktop {

using Env = std::map<std::string, std::string>;
using namespace std::chrono_literals;

struct SpawnOptions {
    bool new_group = true;            // the child leads a new process group
    bool die_with_parent = true;      // SIGKILL when this process dies
    std::string output_file;          // stdout and stderr appended here ("" → /dev/null)
    int stdout_fd = -1;               // when set, stdout goes here instead
    std::vector<int> keep_fds;        // descriptors inherited under the same number
};

class Child {
public:
    Child() = default;
    Child(const std::vector<std::string>& argv, const Env& env, const SpawnOptions& options = {});
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    ~Child();

    pid_t pid() const { return m_pid; }
    bool running();
    // The exit code (or 128 + signal) once it ended within `timeout`.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    // SIGTERM to the group, then SIGKILL after `grace`; waits until every
    // member of the group is gone.
    void stop(std::chrono::milliseconds grace = 5s);

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// Polls `condition` every `step` until it holds or `timeout` passes.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                std::chrono::milliseconds step = 20ms);

// Live (not zombie) processes of a group, and children of a process.
std::vector<pid_t> group_members(pid_t pgid);
std::vector<pid_t> children_of(pid_t parent);
std::string process_name(pid_t pid);
bool process_alive(pid_t pid);
// Resident set size in KiB (VmRSS, or another field of /proc/<pid>/status
// such as "RssAnon"), 0 when unknown.
long resident_kib(pid_t pid, const std::string& field = "VmRSS");

// A loopback TCP port that was free a moment ago.
int free_port();

// Makes this process the reaper of orphaned descendants, so stray processes
// of a stopped group can be waited for.
void become_subreaper();
// Reaps ended children of a group without waiting.
void reap_group(pid_t pgid);

}  // namespace corvina::desktop
