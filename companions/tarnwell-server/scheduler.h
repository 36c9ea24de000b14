// Scheduled jobs of the workspaces: kept on disk, run through OpenCode.
//
// A job is the job file every scheduler tool on this machine reads: one JSON
// object per job in
//   <scheduler home>/.config/opencode/scheduler/scopes/<workspace id>/jobs/<slug>.json
// {scopeId, slug, name, schedule, description, prompt, workdir,
//  run {prompt, title, command, arguments}, source, createdAt, updatedAt,
//  lastRunAt, lastRunStatus, lastRunExitCode, lastRunError, lastRunSource},
// where the scheduler home is TARNWELL_SCHEDULER_HOME, else the user's home
// folder. Other programs may list and remove these files at any time, so
// every call reads them anew. What only this server keeps lies under
// <data>/scheduler/<workspace id>/:
//   runs/<slug>.json    {"runs": [...]} newest first; a run is {runId,
//                       startedAt, finishedAt, status, source, resultContent,
//                       error, exitCode}
//   logs/<slug>.log     one block per run, opened by the line
//                       "=== Tarnwell automation run <startedAt> ==="
// A new job starts with no runs and no log, whatever an earlier job of the
// same slug left there.
//
// A run creates an OpenCode session in the job's working folder, posts the
// prompt and waits for the answer; its text becomes the run's result. Runs
// start when the five-field cron schedule matches the current local minute
// (once per minute) or when asked. A job runs at most once at a time: a
// request while it runs is refused.
//
// Threads: one ticking thread (joined when the scheduler ends) and one
// detached thread per run, which owns what it touches through a shared
// pointer. One mutex guards the files.
#pragma once

#include "common/json.h"
#include "common/result.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tarnwell {

using companion::json;
namespace fs = std::filesystem;

// True when the cron field list `schedule` matches the broken-down time
// (minute, hour, day of month, month 1-12, weekday 0-6 with 0 = Sunday).
bool cron_matches(const std::string& schedule, int minute, int hour, int mday, int month, int wday);
// Five fields, each "*", "*/N", numbers, ranges "a-b" and comma lists within range.
bool cron_valid(const std::string& schedule);

// A job slug: 1-120 of [A-Za-z0-9._-], not starting with "." (so no "..").
bool valid_job_slug(const std::string& slug);

// TARNWELL_SCHEDULER_HOME trimmed when it is not blank, else HOME; empty when neither is set.
fs::path scheduler_home_from_environment();

struct SchedulerTarget {
    std::string opencode_base_url;
    std::string username;
    std::string password;
};

struct SchedulerState;

class Scheduler {
public:
    // `home`: the scheduler home of the job files; `data_dir`: runs and logs.
    Scheduler(fs::path home, fs::path data_dir, SchedulerTarget target);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // The workspaces whose due jobs the ticking thread runs: id -> folder.
    void watch(const std::string& workspace_id, const fs::path& folder);

    json list_jobs(const std::string& workspace_id) const;
    // `folder`: the workspace's folder, the job's working folder when the body names none.
    companion::Outcome<json> create_job(const std::string& workspace_id, const fs::path& folder, const json& body);
    companion::Outcome<json> update_job(const std::string& workspace_id, const std::string& slug, const json& body);
    companion::Outcome<void> delete_job(const std::string& workspace_id, const std::string& slug);
    // Starts a run now; answers the new run (status "running").
    companion::Outcome<json> run_now(const std::string& workspace_id, const fs::path& folder, const std::string& slug,
                                     const std::string& source = "manual");
    companion::Outcome<json> runs_page(const std::string& workspace_id, const std::string& slug, int limit,
                                       int offset) const;
    companion::Outcome<std::string> log_tail(const std::string& workspace_id, const std::string& slug, int lines) const;

private:
    std::shared_ptr<SchedulerState> m_state;
};

}  // namespace tarnwell
