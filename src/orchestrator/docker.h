// Docker tooling shared by the sandbox commands: where the docker program is
// looked for, one docker command run under a deadline in whole seconds, the
// record of its output and how output is cut for display.
//
// The runner tries each candidate executable in search order and finally the
// plain name "docker" found on PATH. A candidate that cannot start or does not
// end within the deadline counts as a failed attempt; the first attempt that
// ends with an exit code, whatever it is, is the answer. A command past its
// deadline is killed together with its whole process group and reaped before
// the runner moves on; the output of an ended command is collected for at most
// two more seconds, so a descendant that keeps a pipe open cannot hold the
// caller. Nothing is shared between runs and no lock is held.
//
// Log lines go to stderr through sandbox_log, which tests may redirect.
#pragma once

#include "util/cancel.h"
#include "util/json.h"
#include "util/result.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvina::orchestrator {

struct CommandOutputRecord {
    int32_t status = 0;
    std::string out;
    std::string err;
    json to_json() const;  // {status, stdout, stderr}
};

struct DockerRun {
    CommandOutputRecord output;
    std::string executable;  // the candidate that ran
};

inline constexpr const char* kDockerBinHint =
    "Set TARNWELL_DOCKER_BIN (or TRNWLL_DOCKER_BIN) to your docker binary, e.g. /opt/homebrew/bin/docker";
inline constexpr size_t kDockerDisplayBytes = 1200;
inline constexpr const char* kTruncatedMark = "...[truncated]";

// The override variables, in order of precedence.
const std::vector<std::string>& docker_override_variables();

// The well-known install places looked at after PATH. Tests replace them so
// that no docker installed on the machine is ever found.
std::vector<std::string> docker_fixed_paths();
class ScopedDockerFixedPaths {
public:
    explicit ScopedDockerFixedPaths(std::vector<std::string> paths);
    ~ScopedDockerFixedPaths();
    ScopedDockerFixedPaths(const ScopedDockerFixedPaths&) = delete;
    ScopedDockerFixedPaths& operator=(const ScopedDockerFixedPaths&) = delete;

private:
    std::vector<std::string> m_old;
};

// Existing regular files, in search order: override variables, PATH folders
// joined with "docker", the fixed paths; each path once.
std::vector<std::string> docker_binary_candidates();

// `cancel` (the application's exit) kills a running command at once and ends
// the run with kExitingText; no further candidate is tried.
Result<DockerRun> run_docker_with_timeout(const std::vector<std::string>& args, uint64_t deadline_secs,
                                          Cancel* cancel = nullptr);
Result<CommandOutputRecord> run_docker(const std::vector<std::string>& args, uint64_t deadline_secs,
                                       Cancel* cancel = nullptr);

// Trimmed; when longer than `limit` bytes, the longest prefix of whole
// characters within it followed by "...[truncated]".
std::string truncate_for_display(std::string_view text, size_t limit);
inline std::string truncate_docker_output(std::string_view text) {
    return truncate_for_display(text, kDockerDisplayBytes);
}

// trimmed stdout + "\n" + trimmed stderr, trimmed.
std::string combined_output(const CommandOutputRecord& output);

// The lines naming containers this application created.
std::vector<std::string> sandbox_container_names(std::string_view text);

// One log line on stderr (a line feed is added).
void sandbox_log(const std::string& line);
using SandboxLogSink = std::function<void(const std::string& line)>;
// Replaces the sink (an empty one restores stderr); answers the old one.
SandboxLogSink set_sandbox_log_sink(SandboxLogSink sink);

}  // namespace corvina::orchestrator
