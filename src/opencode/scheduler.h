// Scheduled jobs as other programs store them: one JSON file per job in
// {home}/.config/opencode/scheduler/scopes/{scope}/jobs, and in the older flat
// folder {home}/.config/opencode/jobs, where home is TARNWELL_SCHEDULER_HOME
// or the user's home folder. This module only reads those files and removes
// one on request; files that cannot be read or do not hold a valid job are
// passed over without a word. Every call reads the folders anew.
#pragma once

#include "util/json.h"
#include "util/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvina::opencode {

struct ScheduledJobRun {
    std::optional<std::string> prompt, command, arguments;
    std::optional<std::vector<std::string>> files;
    std::optional<std::string> agent, model, variant, title;
    std::optional<bool> share, continue_session;  // key "continue"
    std::optional<std::string> session, run_format, attach_url;
    std::optional<uint32_t> port;
};

struct ScheduledJob {
    std::optional<std::string> scope_id;
    std::optional<int32_t> timeout_seconds;
    std::string slug, name, schedule;
    std::optional<std::string> prompt, attach_url;
    std::optional<ScheduledJobRun> run;
    std::optional<std::string> source, workdir;
    std::string created_at;
    std::optional<std::string> updated_at, last_run_at;
    std::optional<int32_t> last_run_exit_code;
    std::optional<std::string> last_run_error, last_run_source, last_run_status;
    // All seventeen keys (and all fourteen of `run`), absent values as null.
    json to_json() const;
};

struct ScheduledJobEntry {
    ScheduledJob job;
    std::filesystem::path file;
};

std::optional<ScheduledJob> parse_scheduled_job(std::string_view text);
std::optional<ScheduledJob> read_scheduled_job_file(const std::filesystem::path& file);

// Trimmed; the canonical path when it resolves, else the trimmed text.
std::string normalize_scope_path(const std::string& text);

// Scoped jobs (scope folders, then files, in listing order), then the older
// folder's; only those whose workdir is the scope root when one is given;
// sorted stably by lower-cased name.
Result<std::vector<ScheduledJobEntry>> collect_scheduled_jobs(const std::optional<std::string>& scope_root);

// The slug of a name: lower case, every run of characters other than ASCII
// letters and digits as one "-", no "-" at either end.
std::string job_slug(const std::string& name);

// Removes the file of the one job whose slug is the name, else whose slug is
// the name's slug, else whose lower-cased name is the name's lower case; the
// first of these rules that matches anything decides, and it must match
// exactly one job. Answers the removed job as listed.
Result<ScheduledJob> delete_scheduled_job(const std::string& name, const std::optional<std::string>& scope_root);

}  // namespace corvina::opencode
