// Test harness for the companion programs: a fresh sandbox folder per test
// (HOME, XDG folders, TMPDIR inside it), the built programs started as real
// processes with their output captured in files, and bounded waits.
// A Program that goes out of scope is stopped (SIGTERM to its group, then
// SIGKILL), so no process outlives its test.
#pragma once

#include "common/http.h"
#include "common/json.h"
#include "common/process.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace companion_test {

namespace fs = std::filesystem;
using companion::json;

std::string sidecar(const std::string& name);  // <build>/sidecars/<name>
// The OpenCode to run: <build>/sidecars/opencode when built, else the fake.
std::string opencode_program();
bool using_fake_opencode();

class Sandbox {
public:
    explicit Sandbox(const std::string& name);
    ~Sandbox();
    const fs::path& root() const { return m_root; }
    fs::path dir(const std::string& sub) const;  // created on demand
    // An environment with HOME, XDG_*, TMPDIR in the sandbox and no fault switches.
    companion::Environment env() const;

private:
    fs::path m_root;
};

class Program {
public:
    Program(const Sandbox& box, const std::string& program, std::vector<std::string> args,
            companion::Environment env, std::optional<std::string> cwd = std::nullopt);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return m_child.pid(); }
    bool running();
    // Exit status within `timeout`, nothing when still running.
    std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    int stop();
    std::string out() const;
    std::string err() const;

private:
    companion::Child m_child;
    fs::path m_out, m_err;
};

// Runs a program to its end (at most `timeout`, then it is killed).
struct RunResult {
    int status = -1;
    std::string out, err;
};
RunResult run(const Sandbox& box, const std::string& program, std::vector<std::string> args, companion::Environment env,
              std::chrono::milliseconds timeout = std::chrono::seconds(20));

int free_port();

// GET until a 2xx answer or the deadline.
bool wait_healthy(int port, const std::string& path = "/health", std::chrono::milliseconds deadline = std::chrono::seconds(20),
                  const httplib::Headers& headers = {});

// A client for 127.0.0.1:port with generous but bounded deadlines.
std::unique_ptr<httplib::Client> client(int port);

json parse(const std::string& text);
std::string read_text(const fs::path& path);
void write_text(const fs::path& path, const std::string& text);

// True once no process with that pid exists (zombies count as gone).
bool process_gone(pid_t pid);
bool wait_gone(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace companion_test
