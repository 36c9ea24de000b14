/*
 * Runs docker by walking a list of candidate programs until one yields an exit code, and shapes
 * the output for callers. run_docker_with_timeout takes the list from docker_binary_candidates,
 * hands each entry to run_attempt and joins the failures into one message when none answers.
 * run_attempt spawns the child, polls it against the deadline and the cancel flag, and drains its
 * output through collect_output only once the process has ended or been stopped. The fixed paths
 * and the log sink are process-wide state behind one mutex.
 */
#include "orchestrator/docker.h"

#include "lib/app.h"
#include "util/child_env.h"
#include "util/env.h"
#include "util/process.h"
#include "util/utf8.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>

namespace corvina::orchestrator {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::mutex g_mutex;
std::vector<std::string> g_fixed_paths = {"/opt/homebrew/bin/docker", "/usr/local/bin/docker",
                                          "/Applications/Docker.app/Contents/Resources/bin/docker"};
SandboxLogSink g_sink;

// stat follows symbolic links, so a link to a docker binary counts, while a missing path or a
// folder does not. The execute bit is not looked at here; such a file stays in the list and is
// left to fail in run_attempt.
bool is_regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string os_error(int e) { return std::string(std::strerror(e)) + " (os error " + std::to_string(e) + ")"; }

std::string joined(const std::vector<std::string>& parts, const std::string& sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? sep : "") + parts[i];
    return out;
}

// The plain name "docker" as the system finds it on PATH.
Result<std::string> docker_on_path() {
    // An unset PATH is treated as an empty one. The first folder holding an executable "docker"
    // wins, a stricter test than the regular-file check in docker_binary_candidates.
    const char* path = std::getenv("PATH");
    for (const auto& dir : split_path_list(path ? path : "")) {
        fs::path candidate = fs::path(dir) / "docker";
        if (is_executable_file(candidate)) return candidate.string();
    }
    return err(os_error(ENOENT));
}

// An attempt with output is an answer even if docker exited non-zero. One with only an error lets
// the runner try the next candidate, and cancelled tells it to stop altogether.
struct Attempt {
    std::optional<CommandOutputRecord> output;
    std::string error;  // set when the attempt failed
    bool cancelled = false;
};

// Output of an ended (or killed) command, for at most two more seconds.
void collect_output(ChildEvents& events, std::string& out, std::string& errs, std::optional<ExitStatus>& status) {
    // One end time covers the whole drain rather than each event, so steady output cannot keep
    // extending it.
    auto until = std::chrono::steady_clock::now() + 2s;
    bool closed = false;
    while (!closed) {
        auto e = events.pop_until(until);
        if (!e) break;
        switch (e->kind) {
        case ChildEvent::Kind::stdout_data: out += e->data; break;
        case ChildEvent::Kind::stderr_data: errs += e->data; break;
        // The exit alone does not end the loop, because output may still arrive after it; only
        // closed does.
        case ChildEvent::Kind::terminated: status = e->status; break;
        case ChildEvent::Kind::closed: closed = true; break;
        case ChildEvent::Kind::error: break;
        }
    }
    // Running out of time is only logged: the text read so far is kept and the attempt can still
    // succeed.
    if (!closed) {
        sandbox_log("[timeout-helper] stdout reader timed out after 2000ms");
        sandbox_log("[timeout-helper] stderr reader timed out after 2000ms");
    }
}

Attempt run_attempt(const std::string& candidate, const fs::path& program, const std::vector<std::string>& args,
                    uint64_t deadline_secs, Cancel* cancel) {
    SpawnSpec spec;
    spec.program = program;
    spec.args = args;
    spec.env = EnvBlock::current().entries();
    auto spawned = spawn_child(spec);
    if (!spawned) return {std::nullopt, "Failed to run " + candidate + ": " + spawned.error()};
    auto& child = spawned->child;
    auto started = std::chrono::steady_clock::now();
    auto deadline = started + std::chrono::seconds(deadline_secs);
    bool timed_out = false;
    for (;;) {
        // Tested first on every pass, so a raised cancel wins over a deadline reached at the same
        // moment.
        if (cancel && cancel->raised()) {
            child->stop(StopTimeouts{0ms, 2000ms});
            return {std::nullopt, kExitingText, true};
        }
        auto left = deadline - std::chrono::steady_clock::now();
        if (left <= 0ms) {
            // Asked once more at the deadline, so a command that ended since the last wait is not
            // reported as timed out. A deadline of 0 seconds gets here on the first pass.
            timed_out = !child->has_exited();
            break;
        }
        // Slices of at most 25 ms keep the cancel check frequent. The cast to milliseconds rounds
        // down, so the added 1 ms turns a remainder of 0.4 ms into a wait of 1 ms instead of a
        // zero wait.
        auto step = std::min<std::chrono::steady_clock::duration>(left, 25ms);
        if (child->wait_for_exit(std::chrono::duration_cast<std::chrono::milliseconds>(step) + 1ms)) break;
    }
    uint64_t deadline_ms = deadline_secs * 1000;
    if (timed_out) {
        sandbox_log("[timeout-helper] Killing " + candidate + " after " + std::to_string(deadline_ms) + "ms timeout");
        // Everything the command started goes with it: no grace period.
        child->stop(StopTimeouts{0ms, 2000ms});
    }
    std::string out, errs;
    std::optional<ExitStatus> status;
    collect_output(*spawned->events, out, errs, status);
    // Converted only after all chunks are joined, since a multi-byte character may be split
    // between two events.
    out = utf8_lossy(out);
    errs = utf8_lossy(errs);
    if (timed_out) {
        sandbox_log("[timeout-helper] Command timed out: " + candidate + " " + joined(args, " ") + " (stdout: " +
                    std::to_string(out.size()) + " bytes, stderr: " + std::to_string(errs.size()) + " bytes)");
        return {std::nullopt, "Timed out after " + std::to_string(deadline_ms) + "ms running " + candidate + " " +
                                  joined(args, " ")};
    }
    // The terminated event may not have come within the drain time; the child itself is then
    // asked.
    if (!status) status = child->exit_status();
    CommandOutputRecord record;
    // A command ended by a signal has no exit code of its own.
    record.status = status && status->code ? *status->code : -1;
    record.out = std::move(out);
    record.err = std::move(errs);
    return {record, {}};
}

}  // namespace

json CommandOutputRecord::to_json() const {
    json j = json::object();
    j["status"] = status;
    j["stdout"] = out;
    j["stderr"] = err;
    return j;
}

const std::vector<std::string>& docker_override_variables() {
    static const std::vector<std::string> names = {"TARNWELL_DOCKER_BIN", "TRNWLL_DOCKER_BIN", "DOCKER_BIN"};
    return names;
}

std::vector<std::string> docker_fixed_paths() {
    std::lock_guard lock(g_mutex);
    return g_fixed_paths;
}

// The previous list is kept in m_old and put back by the destructor, so nested instances must end
// in reverse order of their creation.
ScopedDockerFixedPaths::ScopedDockerFixedPaths(std::vector<std::string> paths) {
    std::lock_guard lock(g_mutex);
    m_old = std::exchange(g_fixed_paths, std::move(paths));
}

ScopedDockerFixedPaths::~ScopedDockerFixedPaths() {
    std::lock_guard lock(g_mutex);
    g_fixed_paths = std::move(m_old);
}

std::vector<std::string> docker_binary_candidates() {
    std::vector<std::string> list;
    auto add = [&](const std::string& path) {
        // Paths are compared as text: two spellings of the same file remain two candidates.
        if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(path);
    };
    for (const auto& name : docker_override_variables()) {
        const char* value = std::getenv(name.c_str());
        if (!value) continue;
        std::string path = trim(utf8_lossy(value));
        if (!path.empty()) add(path);
    }
    const char* path = std::getenv("PATH");
    for (const auto& dir : split_path_list(path ? path : "")) add((fs::path(dir) / "docker").string());
    for (const auto& fixed : docker_fixed_paths()) add(fixed);
    std::vector<std::string> existing;
    // An override naming a file that does not exist drops out here without a message, and the
    // search goes on with PATH.
    for (const auto& candidate : list) {
        if (is_regular_file(candidate)) existing.push_back(candidate);
    }
    return existing;
}

Result<DockerRun> run_docker_with_timeout(const std::vector<std::string>& args, uint64_t deadline_secs,
                                          Cancel* cancel) {
    std::vector<std::string> errors;
    auto attempts = docker_binary_candidates();
    // Added even when the list is empty, so there is at least one attempt to report. The loop
    // knows this entry by its position, not its text, because an override may also read "docker".
    attempts.push_back("docker");
    for (size_t i = 0; i < attempts.size(); ++i) {
        const std::string& candidate = attempts[i];
        fs::path program = candidate;
        if (i + 1 == attempts.size()) {
            auto found = docker_on_path();
            if (!found) {
                errors.push_back("Failed to run " + candidate + ": " + found.error());
                continue;
            }
            program = *found;
        } else if (program.is_relative()) {
            std::error_code ec;
            program = fs::absolute(program, ec);
        }
        // Checked before each spawn so that no new process starts once the application is exiting.
        if (cancel && cancel->raised()) return err(kExitingText);
        auto attempt = run_attempt(candidate, program, args, deadline_secs, cancel);
        if (attempt.cancelled) return err(kExitingText);
        if (attempt.output) return DockerRun{std::move(*attempt.output), candidate};
        errors.push_back(attempt.error);
    }
    return err("Failed to run docker: " + joined(errors, "; ") + " (" + kDockerBinHint + ")");
}

Result<CommandOutputRecord> run_docker(const std::vector<std::string>& args, uint64_t deadline_secs, Cancel* cancel) {
    auto run = run_docker_with_timeout(args, deadline_secs, cancel);
    if (!run) return err(run.error());
    return std::move(run->output);
}

std::string truncate_for_display(std::string_view text, size_t limit) {
    // Trimmed first, so surrounding blanks do not use up the limit. With limit 4, "abcé" has 5
    // bytes and byte 4 is the second half of "é"; cut moves back to 3 and the result is "abc" plus
    // the mark, which comes on top of the limit.
    std::string t = trim(text);
    if (t.size() <= limit) return t;
    size_t cut = limit;
    // Back off to the start of a character: continuation bytes are 10xxxxxx.
    while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80) --cut;
    return t.substr(0, cut) + kTruncatedMark;
}

std::string combined_output(const CommandOutputRecord& output) {
    // The outer trim removes the line feed left over when one stream is empty: no stdout and
    // "boom" on stderr give just "boom".
    return trim(trim(output.out) + "\n" + trim(output.err));
}

std::vector<std::string> sandbox_container_names(std::string_view text) {
    static const char* prefixes[] = {"tarnwell-orchestrator-", "tarnwell-dev-", "trnwll-"};
    std::vector<std::string> names;
    size_t start = 0;
    // Setting start past the last line feed found ends the loop: for a text of 2 bytes without
    // one, end is 2 and start becomes 3.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line = trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty()) continue;
        for (const char* prefix : prefixes) {
            if (line.rfind(prefix, 0) == 0) {
                names.push_back(line);
                break;
            }
        }
    }
    return names;
}

void sandbox_log(const std::string& line) {
    // The sink is copied under the lock and called after its release, so a sink may itself log or
    // replace the sink without deadlocking. A sink that was just replaced may still receive a line
    // already on its way.
    SandboxLogSink sink;
    {
        std::lock_guard lock(g_mutex);
        sink = g_sink;
    }
    if (sink) sink(line);
    else std::cerr << line << '\n' << std::flush;
}

SandboxLogSink set_sandbox_log_sink(SandboxLogSink sink) {
    std::lock_guard lock(g_mutex);
    return std::exchange(g_sink, std::move(sink));
}

}  // namespace corvina::orchestrator
