/*
 * Looks up the OpenCode program and, when there is one, runs it twice to learn whether it can
 * serve and which version it is. Both runs go through one local function that shares the prepared
 * environment, the time budget and the exit signal, and that adds a note to the result when a run
 * is skipped or stopped. The help run comes first and may use the whole budget; the version run
 * gets what is left.
 */
#include "engine/doctor.h"

#include "engine/resolve.h"
#include "util/child_env.h"
#include "util/env.h"
#include "util/process.h"
#include "util/utf8.h"

namespace corvina::engine {

namespace fs = std::filesystem;

static json opt(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

// Each key is written in every case, with null for a value that was not obtained, so a reader need
// not test for missing keys.
json EngineDoctorResult::to_json() const {
    json j = json::object();
    j["found"] = found;
    j["inPath"] = in_path;
    j["resolvedPath"] = opt(resolved_path);
    j["version"] = opt(version);
    j["supportsServe"] = supports_serve;
    j["notes"] = notes;
    j["serveHelpStatus"] = serve_help_status ? json(*serve_help_status) : json(nullptr);
    j["serveHelpStdout"] = opt(serve_help_stdout);
    j["serveHelpStderr"] = opt(serve_help_stderr);
    return j;
}

namespace {

// Decoding comes first because program output may hold invalid UTF-8, which the JSON library
// refuses to write out. Blank output becomes nullopt, and a given tail keeps only the last
// characters, where errors tend to stand.
std::optional<std::string> trimmed_text(const std::string& bytes, std::optional<size_t> tail = std::nullopt) {
    std::string t = trim(utf8_lossy(bytes));
    if (t.empty()) return std::nullopt;
    return tail ? tail_chars(t, *tail) : t;
}

std::string run_label(const std::vector<std::string>& args) {
    std::string label = "opencode";
    for (auto& a : args) label += " " + a;
    return label;
}

}  // namespace

EngineDoctorResult run_engine_doctor(App& app, bool prefer_sidecar, const std::optional<std::string>& bin_path,
                                     std::chrono::milliseconds deadline) {
    auto exe = app.executable_path();
    std::optional<fs::path> exe_dir;
    if (exe) exe_dir = exe->parent_path();
    auto override_path = opencode_bin_override(bin_path);
    auto found = resolve_opencode_binary(override_path, prefer_sidecar, app.resource_dir(), exe_dir);

    EngineDoctorResult r;
    r.in_path = found.in_path;
    r.notes = found.notes;
    // Without a program there is nothing to run, so the report carries just the lookup's own
    // findings and notes.
    if (!found.path) return r;

    // The runs see the override the way the resolution did, in their own
    // environment only.
    EnvBlock env = EnvBlock::current();
    // An inherited value is removed first; otherwise, with no override resolved, the run would
    // still see one that the lookup did not use.
    env.unset("OPENCODE_BIN_PATH");
    if (override_path) env.set("OPENCODE_BIN_PATH", *override_path);
    for (auto& [k, v] : apply_dns_result_order()) env.set(k, v);
    // One budget for both runs: the command thread is held for at most the
    // deadline, however the time splits between them.
    const auto until = std::chrono::steady_clock::now() + deadline;
    // Whole seconds read as seconds, anything else as milliseconds: 5000 gives "5 s", 1500 gives
    // "1500 ms".
    const std::string limit = deadline.count() % 1000 == 0 ? std::to_string(deadline.count() / 1000) + " s"
                                                           : std::to_string(deadline.count()) + " ms";
    // Returns nullopt when the program was not run or gave no output record. A run that was
    // cancelled or timed out still returns its output, so callers must test those flags before
    // they trust the status.
    auto run = [&](std::vector<std::string> args) -> std::optional<CommandOutput> {
        SpawnSpec spec = command_for_program(*found.path);
        spec.args = std::move(args);
        spec.env = env.entries();
        if (app.exiting().raised()) {
            r.notes.push_back(run_label(spec.args) + " was not run: " + kExitingText);
            return std::nullopt;
        }
        // With a deadline of 10 s and a help run of 7 s, the version run gets 3 s. The cast cuts
        // off fractions, so less than a millisecond counts as used up.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero()) {
            r.notes.push_back(run_label(spec.args) + " was not run: the limit of " + limit + " was used up");
            return std::nullopt;
        }
        auto out = run_command(spec, left, &app.exiting());
        if (!out) return std::nullopt;
        // Cancellation is tested first, so a run that carries both flags gets one note, the one
        // about the exit.
        if (out->cancelled) {
            r.notes.push_back(run_label(spec.args) + " was stopped because " + kExitingText);
        } else if (out->timed_out) {
            r.notes.push_back(run_label(spec.args) + " did not finish within " + limit + " and was stopped");
        }
        return std::move(*out);
    };

    auto help = run({"serve", "--help"});
    // A finished process may have no exit code, for example when a signal ended it, so both levels
    // are tested. Support for serve is concluded only from a code of 0.
    if (help && !help->timed_out && !help->cancelled && help->status && help->status->code) {
        r.serve_help_status = *help->status->code;
        r.supports_serve = *help->status->code == 0;
    }
    // Output is kept from a stopped run too, since its tail can show how far the program got.
    if (help) {
        r.serve_help_stdout = trimmed_text(help->out, kDiagnosticTailChars);
        r.serve_help_stderr = trimmed_text(help->err, kDiagnosticTailChars);
    }
    auto version = run({"--version"});
    // Text from an interrupted run is not used, because a partial line could pass for a version.
    // When standard output is blank, standard error is tried instead.
    if (version && !version->timed_out && !version->cancelled) {
        r.version = trimmed_text(version->out);
        if (!r.version) r.version = trimmed_text(version->err);
    }
    // Set whatever the two runs gave: it says that a program was located, not that it works.
    r.found = true;
    r.resolved_path = utf8_lossy(found.path->string());
    return r;
}

}  // namespace corvina::engine
