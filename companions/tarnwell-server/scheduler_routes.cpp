// Scheduled jobs of a workspace (the files and runs: scheduler.h).
//
//   GET    /workspace/:w/scheduler/status          {ready, state}: state "ready", "not_enabled" (the
//                                                  workspace's OpenCode configuration lists no tidewatch
//                                                  plugin) or "unavailable" (no OpenCode address)
//   GET    /workspace/:w/scheduler/jobs            {items}, newest first
//   POST   /workspace/:w/scheduler/jobs            {name, schedule, prompt, description?, workdir?, run?} -> {job}
//   PATCH  /workspace/:w/scheduler/jobs/:job       {schedule?, description?, prompt?, workdir?, run?} -> {job}
//   DELETE /workspace/:w/scheduler/jobs/:job       {ok}
//   POST   /workspace/:w/scheduler/jobs/:job/run   {ok, run}: the run starts now
//   GET    /workspace/:w/scheduler/jobs/:job/runs?limit=1..100&offset=N
//                                                  {runs, total, offset, limit, hasMore, nextOffset}
//   GET    /workspace/:w/scheduler/jobs/:job/logs?lines=1..500   {content, lines}
//
// A job's working folder must lie inside the workspace; a job created without
// one works in the workspace's folder.
#include "common/args.h"
#include "common/files.h"
#include "tarnwell-server/config_files.h"
#include "tarnwell-server/scheduler.h"
#include "tarnwell-server/server.h"

#include <memory>

namespace tarnwell {

namespace {

void reply_failure(Call& call, const std::string& error) {
    if (error.rfind("missing:", 0) == 0) return reply_error(call, 404, "job_not_found", error.substr(9));
    if (error.rfind("exists:", 0) == 0) return reply_error(call, 409, "job_exists", error.substr(8));
    if (error.rfind("busy:", 0) == 0) return reply_error(call, 409, "job_running", error.substr(6));
    reply_error(call, 400, "invalid_request", error);
}

int int_query(Call& call, const char* name, int fallback, int lo, int hi) {
    std::string text = call.query(name);
    int value = fallback;
    try {
        if (!text.empty()) value = static_cast<int>(std::stod(text));
    } catch (...) {
        value = fallback;
    }
    return std::max(lo, std::min(hi, value));
}

// The plugin entry names the scheduler: by name, or by the file URL or path of its folder.
bool names_scheduler(const json& entry) {
    const json& e = entry.is_array() && !entry.empty() ? entry[0] : entry;
    if (!e.is_string()) return false;
    std::string text = companion::trim(e.get<std::string>());
    while (!text.empty() && text.back() == '/') text.pop_back();
    if (text == "tidewatch") return true;
    bool local = text.rfind("file://", 0) == 0 || text.rfind("/", 0) == 0;
    return local && text.size() > 10 && text.compare(text.size() - 10, 10, "/tidewatch") == 0;
}

json status_of(Services& s, const Workspace& w) {
    auto path = opencode_config_path(ConfigScope::project, w.path);
    auto config = path ? read_config_object(*path) : companion::Outcome<json>(companion::fail(path.error()));
    bool enabled = false;
    if (config)
        if (auto it = config->find("plugin"); it != config->end() && it->is_array())
            for (const auto& entry : *it) enabled = enabled || names_scheduler(entry);
    if (!enabled) return json{{"ready", false}, {"state", "not_enabled"}};
    if (s.config.opencode_base_url.empty()) return json{{"ready", false}, {"state", "unavailable"}};
    return json{{"ready", true}, {"state", "ready"}};
}

}  // namespace

void add_scheduler_routes(Router& r, Services& s) {
    // Without any home folder the job files stay beside the runs.
    fs::path home = scheduler_home_from_environment();
    auto sched = std::make_shared<Scheduler>(
        home.empty() ? s.config.data_dir / "scheduler" : home, s.config.data_dir / "scheduler",
        SchedulerTarget{s.config.opencode_base_url, s.config.opencode_username, s.config.opencode_password});
    for (const auto& item : s.workspaces.list_json().value("items", json::array()))
        sched->watch(item.value("id", ""), item.value("path", ""));
    // Every handler first finds the workspace (404 when unknown).
    auto with = [&s, sched](auto body) {
        return [&s, sched, body](Call& c) {
            auto w = workspace_of(c, s);
            if (w) body(c, *w, *sched);
        };
    };
    r.add("GET", "/workspace/:w/scheduler/status", with([&s](Call& c, const Workspace& w, Scheduler&) { reply(c, 200, status_of(s, w)); }));
    r.add("GET", "/workspace/:w/scheduler/jobs", with([](Call& c, const Workspace& w, Scheduler& sc) { reply(c, 200, sc.list_jobs(w.id)); }));
    r.add("POST", "/workspace/:w/scheduler/jobs", with([](Call& c, const Workspace& w, Scheduler& sc) {
              auto body = body_object(c);
              if (!body) return;
              std::string workdir = companion::text_or(*body, "workdir");
              if (!companion::trim(workdir).empty() && !companion::is_within(w.path, companion::trim(workdir)))
                  return reply_error(c, 400, "invalid_request", "workdir must lie inside the workspace");
              auto job = sc.create_job(w.id, w.path, *body);
              if (!job) return reply_failure(c, job.error());
              reply(c, 200, json{{"job", *job}});
          }));
    r.add("PATCH", "/workspace/:w/scheduler/jobs/:job", with([](Call& c, const Workspace& w, Scheduler& sc) {
              auto body = body_object(c);
              if (!body) return;
              std::string workdir = companion::text_or(*body, "workdir");
              if (!companion::trim(workdir).empty() && !companion::is_within(w.path, companion::trim(workdir)))
                  return reply_error(c, 400, "invalid_request", "workdir must lie inside the workspace");
              auto job = sc.update_job(w.id, c.param("job"), *body);
              if (!job) return reply_failure(c, job.error());
              reply(c, 200, json{{"job", *job}});
          }));
    r.add("DELETE", "/workspace/:w/scheduler/jobs/:job", with([](Call& c, const Workspace& w, Scheduler& sc) {
              auto done = sc.delete_job(w.id, c.param("job"));
              if (!done) return reply_failure(c, done.error());
              reply(c, 200, json{{"ok", true}});
          }));
    r.add("POST", "/workspace/:w/scheduler/jobs/:job/run", with([](Call& c, const Workspace& w, Scheduler& sc) {
              sc.watch(w.id, w.path);
              auto run = sc.run_now(w.id, w.path, c.param("job"));
              if (!run) return reply_failure(c, run.error());
              reply(c, 200, json{{"ok", true}, {"run", *run}});
          }));
    r.add("GET", "/workspace/:w/scheduler/jobs/:job/runs", with([](Call& c, const Workspace& w, Scheduler& sc) {
              auto page = sc.runs_page(w.id, c.param("job"), int_query(c, "limit", 50, 1, 100),
                                       int_query(c, "offset", 0, 0, 1 << 30));
              if (!page) return reply_failure(c, page.error());
              reply(c, 200, *page);
          }));
    r.add("GET", "/workspace/:w/scheduler/jobs/:job/logs", with([](Call& c, const Workspace& w, Scheduler& sc) {
              int lines = int_query(c, "lines", 200, 1, 500);
              auto tail = sc.log_tail(w.id, c.param("job"), lines);
              if (!tail) return reply_failure(c, tail.error());
              reply(c, 200, json{{"content", *tail}, {"lines", lines}});
          }));
}

}  // namespace tarnwell
