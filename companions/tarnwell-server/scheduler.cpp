/*
 * Keeps cron jobs as JSON files and runs them as OpenCode sessions. Runs asked for through run_now
 * and runs found due by tick_loop both go through start_run, which records the run as "running"
 * and hands it to a thread of its own; there run_prompt talks to OpenCode and finish_run writes
 * the outcome back. All of them share one SchedulerState through a shared pointer. Its mutex is
 * held for work on the files and the set of running jobs, but not during the calls to OpenCode, so
 * a long prompt does not block the other methods.
 */
#include "tarnwell-server/scheduler.h"

#include "common/args.h"
#include "common/files.h"
#include "common/http.h"
#include "common/tokens.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace tarnwell {

namespace {

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, sep)) out.push_back(part);
    // getline gives no last piece after a closing separator. Adding the empty one makes "1," two
    // items, and field_values then rejects the field because of the empty item.
    if (!text.empty() && text.back() == sep) out.emplace_back();
    return out;
}

std::vector<std::string> fields_of(const std::string& schedule) {
    std::vector<std::string> out;
    std::istringstream in(schedule);
    std::string f;
    while (in >> f) out.push_back(f);
    return out;
}

std::optional<int> number(const std::string& text) {
    // Four digits at most keeps std::stoi within the range of int, and since only digits pass
    // below, signs and blanks are refused and stoi has no reason to throw.
    if (text.empty() || text.size() > 4) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    return std::stoi(text);
}

// The values a field allows within lo..hi; nothing when the field is malformed.
std::optional<std::set<int>> field_values(const std::string& field, int lo, int hi) {
    // The set merges overlapping items, so "1-5,3" is the same as "1-5". One bad item makes the
    // whole field malformed.
    std::set<int> out;
    for (const auto& item : split(field, ',')) {
        if (item == "*") {
            for (int v = lo; v <= hi; ++v) out.insert(v);
        } else if (item.rfind("*/", 0) == 0) {
            auto step = number(item.substr(2));
            if (!step || *step <= 0) return std::nullopt;
            for (int v = lo; v <= hi; v += *step) out.insert(v);
        } else if (auto dash = item.find('-'); dash != std::string::npos) {
            // Both ends must be plain numbers, so "5-", "-5" and a range with a step such as
            // "10-20/5" are malformed. A range cannot wrap round: "22-2" is refused and has to be
            // written "22-23,0-2".
            auto a = number(item.substr(0, dash)), b = number(item.substr(dash + 1));
            if (!a || !b || *a < lo || *b > hi || *a > *b) return std::nullopt;
            for (int v = *a; v <= *b; ++v) out.insert(v);
        } else {
            auto v = number(item);
            if (!v || *v < lo || *v > hi) return std::nullopt;
            out.insert(*v);
        }
    }
    if (out.empty()) return std::nullopt;
    return out;
}

// The values each field allows, already expanded, so that a match is a plain lookup in each set.
struct CronSpec {
    std::set<int> minute, hour, mday, month, wday;
};

std::optional<CronSpec> parse_cron(const std::string& schedule) {
    auto f = fields_of(schedule);
    if (f.size() != 5) return std::nullopt;
    auto m = field_values(f[0], 0, 59), h = field_values(f[1], 0, 23), d = field_values(f[2], 1, 31),
         mo = field_values(f[3], 1, 12), w = field_values(f[4], 0, 7);
    if (!m || !h || !d || !mo || !w) return std::nullopt;
    // Sunday may be written as 0 or 7, while callers pass 0 to 6. "5-7" expands to 5, 6 and 7, and
    // gains 0 here so that it matches on Sunday.
    if (w->count(7)) w->insert(0);
    return CronSpec{*m, *h, *d, *mo, *w};
}

// UTC with fixed widths and milliseconds: 1500 becomes "1970-01-01T00:00:01.500Z". Because each
// part is padded with zeros, comparing two of these texts also orders them by time, which
// list_jobs relies on.
std::string iso_time(uint64_t ms) {
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
    return buf;
}

// A missing key, a value that is not a string and a blank string all come back as empty text, so
// callers need a single test for "not given".
std::string text_of(const json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? companion::trim(it->get<std::string>()) : std::string();
}

// Builds the run block anew from the four known keys, which drops unknown keys and blank values.
// Without a "run" object the result is an empty object, not null.
json run_block(const json& body) {
    json run = json::object();
    if (auto* r = companion::object_at(body, "run")) {
        for (const char* key : {"prompt", "title", "command", "arguments"})
            if (auto v = text_of(*r, key); !v.empty()) run[key] = v;
    }
    return run;
}

}  // namespace

bool cron_valid(const std::string& schedule) { return parse_cron(schedule).has_value(); }

// All five sets must hold their value, so a schedule naming both a day of the month and a weekday
// matches only when both fit. A malformed schedule matches at no time, which keeps a job file with
// a broken schedule from being started by the tick.
bool cron_matches(const std::string& schedule, int minute, int hour, int mday, int month, int wday) {
    auto c = parse_cron(schedule);
    return c && c->minute.count(minute) && c->hour.count(hour) && c->mday.count(mday) && c->month.count(month) &&
           c->wday.count(wday);
}

fs::path scheduler_home_from_environment() {
    // The first letter tells the two names apart: HOME is taken as it stands, since a folder name
    // may end in a blank, while the other value is trimmed.
    for (const char* name : {"TARNWELL_SCHEDULER_HOME", "HOME"})
        if (const char* v = std::getenv(name); v && !companion::trim(v).empty())
            return name[0] == 'H' ? fs::path(v) : fs::path(companion::trim(v));
    return {};
}

// The slug becomes part of file names, so no "/" may get in; the methods that take a slug test it
// before they build a path from it.
bool valid_job_slug(const std::string& slug) {
    if (slug.empty() || slug.size() > 120 || slug[0] == '.') return false;
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // hold for bytes above 0x7F.
    for (char c : slug)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) return false;
    return true;
}

// What the Scheduler, the ticking thread and the run threads share; the last holder frees it. The
// load, save and append helpers do not lock: the caller must already hold the mutex, which is not
// recursive. target is set before the first thread starts and not changed afterwards, so run
// threads read it without the lock.
struct SchedulerState {
    fs::path jobs_home;  // the scheduler home: job files
    fs::path root;       // this server's runs and logs
    SchedulerTarget target;
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::map<std::string, fs::path> workspaces;
    std::set<std::string> running;  // "<workspace>/<slug>"

    fs::path jobs_dir(const std::string& w) const { return jobs_home / ".config" / "opencode" / "scheduler" / "scopes" / w / "jobs"; }
    fs::path job_file(const std::string& w, const std::string& slug) const { return jobs_dir(w) / (slug + ".json"); }
    fs::path runs_file(const std::string& w, const std::string& slug) const { return root / w / "runs" / (slug + ".json"); }
    fs::path log_file(const std::string& w, const std::string& slug) const { return root / w / "logs" / (slug + ".log"); }

    // A file that is absent, unreadable, not JSON or not an object gives the same answer, no job;
    // callers cannot tell these cases apart.
    std::optional<json> load_job(const std::string& w, const std::string& slug) const {
        auto text = companion::read_file_if_exists(job_file(w, slug));
        if (!text || !*text) return std::nullopt;
        auto job = companion::parse_json(**text);
        if (!job || !job->is_object()) return std::nullopt;
        return *job;
    }
    // Takes the job by value, so scopeId is set on a copy. The file name comes from the job's own
    // "slug" field, which must therefore be present and a string.
    companion::Outcome<void> save_job(const std::string& w, json job) const {
        job["scopeId"] = w;
        return companion::write_file_atomic(job_file(w, job.at("slug").get<std::string>()), companion::pretty_json(job));
    }
    // A missing or malformed file counts as no runs, so the first run of a job needs no file
    // prepared for it.
    json load_runs(const std::string& w, const std::string& slug) const {
        auto text = companion::read_file_if_exists(runs_file(w, slug));
        if (!text || !*text) return json::array();
        auto doc = companion::parse_json(**text);
        if (!doc || !doc->is_object() || !(*doc)["runs"].is_array()) return json::array();
        return (*doc)["runs"];
    }
    companion::Outcome<void> save_runs(const std::string& w, const std::string& slug, const json& runs) const {
        return companion::write_file_atomic(runs_file(w, slug), companion::compact_json(json{{"runs", runs}}));
    }
    void append_log(const std::string& w, const std::string& slug, const std::string& text) const {
        auto path = log_file(w, slug);
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        if (FILE* f = std::fopen(path.c_str(), "a")) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
    }
};

namespace {

struct Answer {
    int status = 0;
    std::string body;
};

// Fails only when no HTTP answer came at all. Any status, a 404 or 500 included, is returned as an
// Answer, so the caller has to check it.
companion::Outcome<Answer> opencode_call(const SchedulerTarget& t, const std::string& method, const std::string& target,
                                         const std::string& directory, const json& body) {
    if (t.opencode_base_url.empty()) return companion::fail("This server was started without an OpenCode address");
    auto url = companion::parse_url(t.opencode_base_url);
    if (!url) return companion::fail(url.error());
    // A prompt runs as long as the agent works on it.
    auto client = companion::make_client(*url, std::chrono::seconds(5), std::chrono::minutes(10));
    httplib::Request req;
    req.method = method;
    // A path in the base address is kept in front: with base path "/api", the target "/session"
    // goes to "/api/session".
    req.path = url->path + target;
    if (!t.username.empty() && !t.password.empty())
        req.headers.emplace("Authorization", companion::basic_auth_value(t.username, t.password));
    // A single byte of 0x80 or above in the folder name switches the whole header value to
    // percent-encoding; a pure ASCII folder is sent unchanged.
    bool ascii = true;
    for (unsigned char c : directory) ascii = ascii && c < 0x80;
    req.headers.emplace("x-opencode-directory", ascii ? directory : companion::percent_encode(directory));
    req.headers.emplace("Content-Type", "application/json");
    req.body = companion::compact_json(body);
    httplib::Response res;
    httplib::Error error = httplib::Error::Success;
    if (!client->send(req, res, error)) return companion::fail("OpenCode did not answer: " + httplib::to_string(error));
    return Answer{res.status, res.body};
}

// Starts out as "failed", so each early return in run_prompt only has to set the error; "success"
// is set in one place, at the end.
struct RunOutcome {
    std::string status = "failed";
    std::string result;
    std::string error;
    std::string session;
};

// Creates a session in the job's folder, then posts the prompt to it and blocks until the answer
// is complete. It touches no files and needs no lock, so it must be called without the mutex held.
RunOutcome run_prompt(const SchedulerTarget& t, const std::string& folder, const std::string& title,
                      const std::string& prompt) {
    RunOutcome out;
    auto created = opencode_call(t, "POST", "/session", folder, json{{"title", "Automation: " + title}});
    if (!created) return out.error = created.error(), out;
    auto session = companion::parse_json(created->body);
    if (created->status != 200 || !session || !session->is_object() || text_of(*session, "id").empty())
        return out.error = "OpenCode refused the session (" + std::to_string(created->status) + ")", out;
    // Set before the prompt is sent, so the log names the session even when the prompt then fails.
    out.session = text_of(*session, "id");
    json body = {{"parts", json::array({json{{"type", "text"}, {"text", prompt}}})}};
    auto answer = opencode_call(t, "POST", "/session/" + companion::percent_encode(out.session) + "/message", folder, body);
    if (!answer) return out.error = answer.error(), out;
    auto reply = companion::parse_json(answer->body);
    if (answer->status != 200 || !reply || !reply->is_object())
        return out.error = "OpenCode answered " + std::to_string(answer->status), out;
    // A 200 answer can still carry an agent error in "info". The text is taken from the error's
    // data.message, else its name, else a fixed sentence, so a failed run does not end with an
    // empty error.
    if (auto* info = companion::object_at(*reply, "info"); info && info->contains("error") && !(*info)["error"].is_null()) {
        const json& e = (*info)["error"];
        auto* data = companion::object_at(e, "data");
        out.error = data ? text_of(*data, "message") : std::string();
        if (out.error.empty()) out.error = text_of(e, "name");
        if (out.error.empty()) out.error = "The agent stopped with an error";
        return out;
    }
    // Only parts of type "text" count. Texts "a" and "b" become "a", a line break and "b". An
    // answer without any text is still a success, with an empty result.
    if (auto parts = reply->find("parts"); parts != reply->end() && parts->is_array())
        for (const auto& part : *parts)
            if (part.is_object() && text_of(part, "type") == "text") out.result += (out.result.empty() ? "" : "\n") + text_of(part, "text");
    out.status = "success";
    return out;
}

// Runs on the run's own thread. The log text is built first, and the mutex is taken just for the
// file work and the release of the job.
void finish_run(const std::shared_ptr<SchedulerState>& st, const std::string& w, const std::string& slug,
                json run, const RunOutcome& outcome) {
    uint64_t finished = companion::now_ms();
    run["finishedAt"] = iso_time(finished);
    run["status"] = outcome.status;
    run["resultContent"] = outcome.result.empty() ? json(nullptr) : json(outcome.result);
    run["error"] = outcome.error.empty() ? json(nullptr) : json(outcome.error);
    run["exitCode"] = outcome.status == "success" ? 0 : 1;
    std::string log = "session: " + (outcome.session.empty() ? std::string("-") : outcome.session) + "\n";
    if (!outcome.result.empty()) log += outcome.result + "\n";
    if (!outcome.error.empty()) log += "error: " + outcome.error + "\n";
    log += "finished " + run["finishedAt"].get<std::string>() + " status " + outcome.status + "\n";
    std::lock_guard lock(st->mutex);
    st->append_log(w, slug, log);
    // Read again under the lock, since the file may have changed during the run; the entry with
    // the same runId is replaced and the others stay.
    json runs = st->load_runs(w, slug);
    for (auto& r : runs)
        if (r.value("runId", "") == run["runId"]) r = run;
    (void)st->save_runs(w, slug, runs);
    // The job is read anew too, so edits made during the run survive. If the job file has gone by
    // now, nothing is saved and the job is not brought back.
    if (auto job = st->load_job(w, slug)) {
        (*job)["lastRunStatus"] = outcome.status;
        (*job)["lastRunAt"] = run["finishedAt"];
        (*job)["lastRunExitCode"] = run["exitCode"];
        (*job)["lastRunError"] = run["error"];
        (void)st->save_job(w, *job);
    }
    // Must be the same key start_run inserted. It is erased under the lock that covered the saves,
    // so the next start finds this run's final state on disk.
    st->running.erase(w + "/" + slug);
}

}  // namespace

namespace {
// Declared ahead because the constructor starts this loop, while its body needs start_run, which
// is defined further down.
void tick_loop(std::shared_ptr<SchedulerState> st);
}  // namespace

// The state is filled in before the thread starts, as the thread reads it at once. The thread gets
// its own shared pointer, so the state stays alive as long as the loop runs.
Scheduler::Scheduler(fs::path home, fs::path data_dir, SchedulerTarget target) : m_state(std::make_shared<SchedulerState>()) {
    m_state->jobs_home = std::move(home);
    m_state->root = std::move(data_dir);
    m_state->target = std::move(target);
    std::thread(tick_loop, m_state).detach();
}

// Tells the ticking loop to end at its next check. Runs already under way hold the state
// themselves and still write their outcome.
Scheduler::~Scheduler() {
    std::lock_guard lock(m_state->mutex);
    m_state->stop = true;
    m_state->wake.notify_all();
}

// Watching a known id again replaces its folder. The loop sees the change when it next looks for
// due jobs.
void Scheduler::watch(const std::string& workspace_id, const fs::path& folder) {
    std::lock_guard lock(m_state->mutex);
    m_state->workspaces[workspace_id] = folder;
}

json Scheduler::list_jobs(const std::string& w) const {
    std::lock_guard lock(m_state->mutex);
    json items = json::array();
    std::error_code ec;
    // With the error code passed in, a jobs folder that does not exist yet gives an empty list
    // instead of an exception.
    for (const auto& entry : fs::directory_iterator(m_state->jobs_dir(w), ec))
        if (entry.path().extension() == ".json")
            if (auto job = m_state->load_job(w, entry.path().stem().string())) items.push_back(*job);
    // Directory order is arbitrary, so the jobs are sorted newest first by their creation text. A
    // job without createdAt compares as empty and goes last.
    std::sort(items.begin(), items.end(), [](const json& a, const json& b) {
        return a.value("createdAt", std::string()) > b.value("createdAt", std::string());
    });
    return json{{"items", items}};
}

// The body is checked before the lock is taken. A job needs a prompt, at the top level or in its
// run block, or else a command in the run block.
companion::Outcome<json> Scheduler::create_job(const std::string& w, const fs::path& folder, const json& body) {
    std::string slug = text_of(body, "name");
    if (!valid_job_slug(slug)) return companion::fail("name must be 1-120 letters, digits, '.', '_' or '-'");
    std::string schedule = text_of(body, "schedule");
    if (!cron_valid(schedule)) return companion::fail("schedule must be a five-field cron expression");
    json run = run_block(body);
    std::string prompt = text_of(body, "prompt");
    if (prompt.empty()) prompt = run.value("prompt", std::string());
    if (prompt.empty() && !run.contains("command")) return companion::fail("prompt is required");
    std::lock_guard lock(m_state->mutex);
    // This check and the save below happen under one lock, so of two requests for the same name in
    // this process only one can succeed.
    if (m_state->load_job(w, slug)) return companion::fail("exists: a job named " + slug + " already exists");
    // A workdir from the body is stored as given; start_run compares it with the workspace folder
    // each time a run starts.
    std::string workdir = text_of(body, "workdir");
    std::string now = iso_time(companion::now_ms());
    json job = {{"scopeId", w}, {"slug", slug}, {"name", slug}, {"schedule", schedule},
                {"description", text_of(body, "description").empty() ? json(nullptr) : json(text_of(body, "description"))},
                {"prompt", prompt}, {"workdir", workdir.empty() ? folder.string() : workdir},
                {"run", run}, {"source", "scheduler"}, {"lastRunStatus", nullptr}, {"lastRunAt", nullptr},
                {"createdAt", now}, {"updatedAt", now}};
    // The job file of an earlier job of this slug may have been removed by
    // another program: what it left here belongs to that job.
    std::error_code ec;
    fs::remove(m_state->runs_file(w, slug), ec);
    fs::remove(m_state->log_file(w, slug), ec);
    if (auto saved = m_state->save_job(w, job); !saved) return companion::fail(saved.error());
    return job;
}

// Changes only the keys present in the body. The edits go to a copy in memory, so an invalid
// schedule returns before anything reaches the disk.
companion::Outcome<json> Scheduler::update_job(const std::string& w, const std::string& slug, const json& body) {
    std::lock_guard lock(m_state->mutex);
    auto job = valid_job_slug(slug) ? m_state->load_job(w, slug) : std::nullopt;
    if (!job) return companion::fail("missing: no job named " + slug);
    if (body.contains("schedule")) {
        std::string schedule = text_of(body, "schedule");
        if (!cron_valid(schedule)) return companion::fail("schedule must be a five-field cron expression");
        (*job)["schedule"] = schedule;
    }
    // A blank value clears the field to null. A cleared workdir makes start_run fall back to the
    // workspace's folder.
    for (const char* key : {"description", "prompt", "workdir"})
        if (body.contains(key)) (*job)[key] = text_of(body, key).empty() ? json(nullptr) : json(text_of(body, key));
    // The run block is replaced as a whole, not merged: leaving out "title" here removes an
    // earlier title.
    if (body.contains("run")) (*job)["run"] = run_block(body);
    (*job)["updatedAt"] = iso_time(companion::now_ms());
    if (auto saved = m_state->save_job(w, *job); !saved) return companion::fail(saved.error());
    return *job;
}

companion::Outcome<void> Scheduler::delete_job(const std::string& w, const std::string& slug) {
    std::lock_guard lock(m_state->mutex);
    if (!valid_job_slug(slug) || !m_state->load_job(w, slug)) return companion::fail("missing: no job named " + slug);
    std::error_code ec;
    fs::remove(m_state->job_file(w, slug), ec);
    fs::remove(m_state->runs_file(w, slug), ec);
    fs::remove(m_state->log_file(w, slug), ec);
    return {};
}

namespace {

// Takes the mutex itself, so callers must not hold it. It returns the run entry with status
// "running" as soon as the thread has started; the outcome appears later through runs_page.
companion::Outcome<json> start_run(const std::shared_ptr<SchedulerState>& st, const std::string& w, const fs::path& folder,
                                   const std::string& slug, const std::string& source) {
    std::lock_guard lock(st->mutex);
    auto job = valid_job_slug(slug) ? st->load_job(w, slug) : std::nullopt;
    if (!job) return companion::fail("missing: no job named " + slug);
    std::string key = w + "/" + slug;
    if (st->running.count(key)) return companion::fail("busy: the job is already running");
    std::string workdir = text_of(*job, "workdir");
    fs::path dir = workdir.empty() ? folder : fs::path(workdir);
    if (!companion::is_within(folder, dir)) return companion::fail("the job's working folder lies outside the workspace");
    json runb = (*job)["run"].is_object() ? (*job)["run"] : json::object();
    // A prompt in the run block goes before the job's own prompt, so changing only the top-level
    // one has no effect while the block has its own.
    std::string prompt = text_of(runb, "prompt");
    if (prompt.empty()) prompt = text_of(*job, "prompt");
    std::string title = text_of(runb, "title");
    if (title.empty()) title = slug;
    uint64_t started = companion::now_ms();
    json run = {{"runId", "run_" + companion::random_hex(8)}, {"startedAt", iso_time(started)}, {"finishedAt", nullptr},
                {"status", "running"}, {"source", source}, {"resultContent", nullptr}, {"error", nullptr},
                {"exitCode", nullptr}};
    json runs = st->load_runs(w, slug);
    runs.insert(runs.begin(), run);
    // Saved before anything starts. If this write fails, the job is neither marked as running nor
    // sent to OpenCode.
    if (auto saved = st->save_runs(w, slug, runs); !saved) return companion::fail(saved.error());
    (*job)["lastRunStatus"] = "running";
    (*job)["lastRunAt"] = run["startedAt"];
    (*job)["lastRunSource"] = source;
    (void)st->save_job(w, *job);
    st->append_log(w, slug, "=== Tarnwell automation run " + run["startedAt"].get<std::string>() + " ===\njob: " + slug +
                                "\nsource: " + source + "\nprompt: " + prompt + "\n");
    // Inserted after the last early return, so a refused start does not leave the job busy, and
    // before the thread exists, so finish_run finds the key to erase.
    st->running.insert(key);
    // The thread captures copies and a shared pointer to the state, because this function's
    // variables are gone long before OpenCode answers.
    std::thread([st, w, slug, run, dir = dir.string(), title, prompt] {
        finish_run(st, w, slug, run, run_prompt(st->target, dir, title, prompt));
    }).detach();
    return run;
}

// Wakes about once a second but looks for due jobs only when the minute number has changed: 179
// seconds is minute 2, 180 is minute 3. Starting from -1, the first pass checks the current minute
// at once. Minutes that pass unseen, for instance while the machine sleeps, are not made up for.
void tick_loop(std::shared_ptr<SchedulerState> st) {
    long last_minute = -1;
    std::unique_lock lock(st->mutex);
    while (!st->stop) {
        std::time_t now = std::time(nullptr);
        long minute = static_cast<long>(now / 60);
        if (minute != last_minute) {
            last_minute = minute;
            std::tm tm{};
            // Schedules are matched in local time, unlike the stored timestamps, which are UTC.
            localtime_r(&now, &tm);
            // Due jobs are copied into lists, as the workspaces map may change once the lock is
            // released below.
            std::vector<std::pair<std::string, fs::path>> due_folders;
            std::vector<std::string> due_slugs;
            for (const auto& [w, folder] : st->workspaces) {
                std::error_code ec;
                for (const auto& entry : fs::directory_iterator(st->jobs_dir(w), ec)) {
                    if (entry.path().extension() != ".json") continue;
                    auto job = st->load_job(w, entry.path().stem().string());
                    if (job && cron_matches(text_of(*job, "schedule"), tm.tm_min, tm.tm_hour, tm.tm_mday, tm.tm_mon + 1, tm.tm_wday)) {
                        due_folders.emplace_back(w, folder);
                        due_slugs.push_back(entry.path().stem().string());
                    }
                }
            }
            // start_run locks the same mutex, so calling it with the lock held would deadlock. A
            // job still running from an earlier minute is refused there and reported on stderr; it
            // is not queued.
            lock.unlock();
            for (size_t i = 0; i < due_slugs.size(); ++i)
                if (auto run = start_run(st, due_folders[i].first, due_folders[i].second, due_slugs[i], "scheduler"); !run)
                    std::fprintf(stderr, "tarnwell-server: scheduled run of %s skipped: %s\n", due_slugs[i].c_str(), run.error().c_str());
            lock.lock();
        }
        // The wait releases the mutex, which lets the other methods work. An early wake-up does no
        // harm, since last_minute prevents a second start within the minute.
        st->wake.wait_for(lock, std::chrono::seconds(1));
    }
}

}  // namespace

companion::Outcome<json> Scheduler::run_now(const std::string& w, const fs::path& folder, const std::string& slug,
                                            const std::string& source) {
    return start_run(m_state, w, folder, slug, source);
}

companion::Outcome<json> Scheduler::runs_page(const std::string& w, const std::string& slug, int limit, int offset) const {
    std::lock_guard lock(m_state->mutex);
    if (!valid_job_slug(slug) || !m_state->load_job(w, slug)) return companion::fail("missing: no job named " + slug);
    json runs = m_state->load_runs(w, slug);
    int total = static_cast<int>(runs.size());
    json page = json::array();
    // With 25 runs and a limit of 10, offset 10 gives entries 10 to 19 and nextOffset 20; offset
    // 20 gives the last five, hasMore false and nextOffset null.
    for (int i = offset; i < total && i < offset + limit; ++i) page.push_back(runs[i]);
    bool more = offset + limit < total;
    return json{{"runs", page}, {"total", total}, {"offset", offset}, {"limit", limit}, {"hasMore", more},
                {"nextOffset", more ? json(offset + limit) : json(nullptr)}};
}

companion::Outcome<std::string> Scheduler::log_tail(const std::string& w, const std::string& slug, int lines) const {
    std::lock_guard lock(m_state->mutex);
    if (!valid_job_slug(slug) || !m_state->load_job(w, slug)) return companion::fail("missing: no job named " + slug);
    auto text = companion::read_file_if_exists(m_state->log_file(w, slug));
    if (!text) return companion::fail(text.error());
    // A job that has not run yet has no log file, which counts as an empty log and not as an
    // error.
    if (!*text) return std::string();
    const std::string& all = **text;
    size_t pos = all.size();
    int seen = 0;
    // The closing line break ends the last line and starts no new one, so it is not counted. For
    // three lines a, b and c with a limit of 2, the walk back passes the break before c, stops at
    // the break before b and returns b and c. A log with fewer lines is returned whole.
    if (pos > 0 && all[pos - 1] == '\n') --pos;
    while (pos > 0) {
        if (all[pos - 1] == '\n' && ++seen == lines) break;
        --pos;
    }
    return all.substr(pos);
}

}  // namespace tarnwell
