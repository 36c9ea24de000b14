// Child processes of the stand-in programs (the orchestrator's OpenCode, a
// detached host's server and router).
//
// A child runs in a process group of its own, so that stopping it also stops
// whatever it started; it gets SIGKILL when the thread that started it ends
// (start children from the main thread), so it never outlives a crash. A failed exec is reported by
// spawn() itself through a close-on-exec pipe. Stop = SIGTERM to the group,
// a grace period, then SIGKILL. Destroying a Child stops it.
#pragma once

#include "common/result.h"

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace companion {

using Environment = std::vector<std::string>;  // "KEY=value" entries

Environment current_environment();
void env_set(Environment& env, const std::string& key, const std::string& value);
void env_unset(Environment& env, const std::string& key);
std::optional<std::string> env_get(const Environment& env, const std::string& key);

struct SpawnSpec {
    std::string program;  // a path, or a bare name looked up on PATH
    std::vector<std::string> args;
    Environment env;
    std::optional<std::string> cwd;
    bool new_session = false;    // detach from the caller's session and group
    bool die_with_parent = true; // SIGKILL when the starting thread ends
    std::optional<std::string> stdout_file;  // append output there instead of inheriting
    std::optional<int> stdout_fd;            // or write it to this descriptor (the caller keeps its own)
    std::optional<std::string> stderr_file;
    std::optional<int> stderr_fd;            // as stdout_fd, for the error output
    // Give the child a private TMPDIR: a new folder (0700) under this one,
    // removed once the child is seen to end or is stopped.
    std::optional<std::string> tmp_root;
};

class Child {
public:
    Child() = default;
    explicit Child(pid_t pid) : m_pid(pid) {}
    Child(pid_t pid, std::string tmp) : m_pid(pid), m_tmp(std::move(tmp)) {}
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    pid_t pid() const { return m_pid; }
    bool valid() const { return m_pid > 0; }
    // Exit status once the child has ended (exit code, or 128 + signal).
    std::optional<int> try_wait();
    std::optional<int> wait_for(std::chrono::milliseconds timeout);
    // `signal` to the group, `grace`, then SIGKILL; returns the exit status.
    // `killed`, when given, tells whether the SIGKILL was needed.
    int stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000), int signal = SIGTERM,
             bool* killed = nullptr);
    // Forget the child without stopping it (its TMPDIR stays).
    pid_t release();
    // The child's private TMPDIR, until it is removed.
    const std::string& tmp_dir() const { return m_tmp; }

private:
    void drop_tmp();
    pid_t m_pid = -1;
    std::optional<int> m_status;
    std::string m_tmp;
};

Outcome<Child> spawn(const SpawnSpec& spec);

// Private TMPDIR folders are named "<pid>.<start time>.<random>" after the
// process that made them; this removes those under `root` whose maker no
// longer runs (left over from a crash) and gives how many it removed.
int remove_stale_tmp(const std::string& root);

// Folder of the running executable.
std::string self_dir();

// The program found on PATH (or the name itself when it holds a slash and exists).
std::optional<std::string> find_program(const std::string& name, const Environment& env);

}  // namespace companion
