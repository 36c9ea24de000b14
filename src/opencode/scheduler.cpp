/*
 * Reads scheduled jobs from JSON files below `.config/opencode`, lists them by name and deletes
 * one by its slug or name. Listing walks the folder of each scope and then the shared jobs folder,
 * turns each file into a job or passes over it, filters by working folder if asked, and sorts.
 * Deletion starts from that same listing, so it can only reach a file that parsed and passed the
 * filter. Nothing is cached: each call reads the disk again.
 */
#include "opencode/scheduler.h"

#include "opencode/files.h"
#include "opencode/text.h"
#include "util/env.h"
#include "util/fs.h"
#include "util/utf8.h"
#include "workspace/record_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace corvina::opencode {

namespace fs = std::filesystem;

namespace {

// Lenient-free readers: any value of the wrong type makes the whole job
// invalid (`bad` set), an absent or null value is none.
struct Fields {
    // Only a reference is held, so the parsed object must outlive the reader and the pointers that
    // get() hands out.
    const json& obj;
    // Once set it stays set, so a caller can read all fields in a row and look at it once at the
    // end.
    bool bad = false;

    const json* get(const char* key) {
        auto it = obj.find(key);
        return it == obj.end() || it->is_null() ? nullptr : &*it;
    }
    std::optional<std::string> text(const char* key) {
        const json* v = get(key);
        if (!v) return std::nullopt;
        if (!v->is_string()) return bad = true, std::nullopt;
        return v->get<std::string>();
    }
    // Unlike the optional readers, a null or absent value is a failure here too; an empty string
    // is accepted.
    std::string required(const char* key) {
        auto it = obj.find(key);
        if (it == obj.end() || !it->is_string()) return bad = true, std::string();
        return it->get<std::string>();
    }
    // Non-negative numbers are compared as unsigned first, so a value above the int64 range is
    // refused instead of wrapping to a negative one. That branch does not look at `min`, so
    // callers must pass a `min` of zero or less and a `max` that is not negative. A fraction such
    // as 3.0 is refused, since it is not stored as an integer.
    std::optional<int64_t> integer(const char* key, int64_t min, int64_t max) {
        const json* v = get(key);
        if (!v) return std::nullopt;
        if (v->is_number_unsigned()) {
            if (v->get<uint64_t>() > static_cast<uint64_t>(max)) return bad = true, std::nullopt;
            return static_cast<int64_t>(v->get<uint64_t>());
        }
        if (!v->is_number_integer() || v->get<int64_t>() < min || v->get<int64_t>() > max) {
            return bad = true, std::nullopt;
        }
        return v->get<int64_t>();
    }
    std::optional<int32_t> i32(const char* key) {
        auto v = integer(key, INT32_MIN, INT32_MAX);
        return v ? std::optional<int32_t>(static_cast<int32_t>(*v)) : std::nullopt;
    }
    std::optional<bool> flag(const char* key) {
        const json* v = get(key);
        if (!v) return std::nullopt;
        if (!v->is_boolean()) return bad = true, std::nullopt;
        return v->get<bool>();
    }
    std::optional<std::vector<std::string>> texts(const char* key) {
        const json* v = get(key);
        if (!v) return std::nullopt;
        if (!v->is_array()) return bad = true, std::nullopt;
        std::vector<std::string> out;
        for (auto& item : *v) {
            if (!item.is_string()) return bad = true, std::nullopt;
            out.push_back(item.get<std::string>());
        }
        return out;
    }
};

// `bad` is only ever raised here, never cleared, so an earlier failure of the job survives. With a
// wrong field inside, the half-filled run is still returned and the caller has to drop it on
// `bad`.
std::optional<ScheduledJobRun> read_run(const json& v, bool& bad) {
    if (!v.is_object()) return bad = true, std::nullopt;
    Fields f{v};
    ScheduledJobRun r;
    r.prompt = f.text("prompt");
    r.command = f.text("command");
    r.arguments = f.text("arguments");
    r.files = f.texts("files");
    r.agent = f.text("agent");
    r.model = f.text("model");
    r.variant = f.text("variant");
    r.title = f.text("title");
    r.share = f.flag("share");
    r.continue_session = f.flag("continue");
    r.session = f.text("session");
    r.run_format = f.text("runFormat");
    r.attach_url = f.text("attachUrl");
    if (auto port = f.integer("port", 0, UINT32_MAX)) r.port = static_cast<uint32_t>(*port);
    if (f.bad) bad = true;
    return r;
}

// None is written as null, not left out, so each job has the same keys; the readers above take
// null as none again.
template <class T>
json opt(const std::optional<T>& v) {
    return v ? json(*v) : json(nullptr);
}

json run_to_json(const ScheduledJobRun& r) {
    json j = json::object();
    j["prompt"] = opt(r.prompt);
    j["command"] = opt(r.command);
    j["arguments"] = opt(r.arguments);
    j["files"] = opt(r.files);
    j["agent"] = opt(r.agent);
    j["model"] = opt(r.model);
    j["variant"] = opt(r.variant);
    j["title"] = opt(r.title);
    j["share"] = opt(r.share);
    j["continue"] = opt(r.continue_session);
    j["session"] = opt(r.session);
    j["runFormat"] = opt(r.run_format);
    j["attachUrl"] = opt(r.attach_url);
    j["port"] = opt(r.port);
    return j;
}

// The variable stands in for the home folder, not for the jobs folder: with /tmp/x the jobs are
// looked for below /tmp/x/.config/opencode.
std::optional<fs::path> scheduler_home() {
    if (auto v = env_non_blank("TARNWELL_SCHEDULER_HOME")) return fs::path(trim_text(*v));
    return home_dir();
}

// Job files of one folder in listing order; failures add nothing.
void read_jobs_folder(const fs::path& dir, const std::optional<std::string>& scope,
                      std::vector<ScheduledJobEntry>& out) {
    if (!something_at(dir)) return;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    // An error while opening or advancing ends the walk quietly and keeps the jobs found so far.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string file = it->path().filename().native();
        // The name needs at least one character before the ending: "a.json" passes, ".json" alone
        // does not.
        if (file.size() <= 5 || file.compare(file.size() - 5, 5, ".json") != 0) continue;
        auto job = read_scheduled_job_file(it->path());
        if (!job) continue;
        // A scope id written in the file wins over the name of the scope's folder.
        if (scope && !job->scope_id) job->scope_id = scope;
        out.push_back({std::move(*job), it->path()});
    }
}

}  // namespace

json ScheduledJob::to_json() const {
    json j = json::object();
    j["scopeId"] = opt(scope_id);
    j["timeoutSeconds"] = opt(timeout_seconds);
    j["slug"] = slug;
    j["name"] = name;
    j["schedule"] = schedule;
    j["prompt"] = opt(prompt);
    j["attachUrl"] = opt(attach_url);
    j["run"] = run ? run_to_json(*run) : json(nullptr);
    j["source"] = opt(source);
    j["workdir"] = opt(workdir);
    j["createdAt"] = created_at;
    j["updatedAt"] = opt(updated_at);
    j["lastRunAt"] = opt(last_run_at);
    j["lastRunExitCode"] = opt(last_run_exit_code);
    j["lastRunError"] = opt(last_run_error);
    j["lastRunSource"] = opt(last_run_source);
    j["lastRunStatus"] = opt(last_run_status);
    return j;
}

std::optional<ScheduledJob> parse_scheduled_job(std::string_view text) {
    if (!is_valid_utf8(text)) return std::nullopt;
    auto parsed = workspace::parse_strict_json(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    Fields f{*parsed};
    ScheduledJob job;
    job.scope_id = f.text("scopeId");
    job.timeout_seconds = f.i32("timeoutSeconds");
    job.slug = f.required("slug");
    job.name = f.required("name");
    job.schedule = f.required("schedule");
    job.prompt = f.text("prompt");
    job.attach_url = f.text("attachUrl");
    // The nested reader reports into the same flag, so one wrong value inside `run` rejects the
    // whole job. An empty object gives a run without values, while null gives no run.
    if (const json* run = f.get("run")) job.run = read_run(*run, f.bad);
    job.source = f.text("source");
    job.workdir = f.text("workdir");
    job.created_at = f.required("createdAt");
    job.updated_at = f.text("updatedAt");
    job.last_run_at = f.text("lastRunAt");
    job.last_run_exit_code = f.i32("lastRunExitCode");
    job.last_run_error = f.text("lastRunError");
    job.last_run_source = f.text("lastRunSource");
    job.last_run_status = f.text("lastRunStatus");
    if (f.bad) return std::nullopt;
    return job;
}

std::optional<ScheduledJob> read_scheduled_job_file(const fs::path& file) {
    auto bytes = read_file_if_exists(file);
    if (!bytes || !*bytes) return std::nullopt;
    return parse_scheduled_job(**bytes);
}

// A path that cannot be resolved, such as a deleted folder, is kept as trimmed text, so a job
// whose folder is gone can still be matched by the same spelling.
std::string normalize_scope_path(const std::string& text) {
    std::string t = trim_text(text);
    if (t.empty()) return t;
    std::error_code ec;
    fs::path real = fs::canonical(t, ec);
    if (ec) return t;
    return path_text(real);
}

Result<std::vector<ScheduledJobEntry>> collect_scheduled_jobs(const std::optional<std::string>& scope_root) {
    auto home = scheduler_home();
    if (!home) return err("Failed to resolve home directory");
    fs::path opencode = *home / ".config" / "opencode";
    std::vector<ScheduledJobEntry> jobs;
    fs::path scopes = opencode / "scheduler" / "scopes";
    if (something_at(scopes)) {
        std::error_code ec;
        fs::directory_iterator it(scopes, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            // A separate error code keeps an entry whose kind cannot be read from ending the walk;
            // only that entry is skipped.
            std::error_code kind;
            std::string scope = it->path().filename().native();
            if (!it->is_directory(kind) || scope.empty() || !is_valid_utf8(scope)) continue;
            read_jobs_folder(it->path() / "jobs", scope, jobs);
        }
    }
    read_jobs_folder(opencode / "jobs", std::nullopt, jobs);

    if (scope_root) {
        std::string root = normalize_scope_path(*scope_root);
        // A blank scope root means no filter. With a filter, jobs without a working folder are
        // dropped, as nothing ties them to the root.
        if (!root.empty()) {
            std::erase_if(jobs, [&](const ScheduledJobEntry& e) {
                return !e.job.workdir || normalize_scope_path(*e.job.workdir) != root;
            });
        }
    }
    // Each name is lowered once and sorted with its index, so the jobs themselves are moved only
    // once. Equal names keep the order in which they were found.
    std::vector<std::pair<std::string, size_t>> keys;
    for (size_t i = 0; i < jobs.size(); ++i) keys.emplace_back(unicode_lower(jobs[i].job.name), i);
    std::stable_sort(keys.begin(), keys.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<ScheduledJobEntry> sorted;
    sorted.reserve(jobs.size());
    for (auto& [key, i] : keys) sorted.push_back(std::move(jobs[i]));
    return sorted;
}

// Each run of other characters becomes one dash, and none is put at either end: " Daily Report! #2
// " gives "daily-report-2". A name without ASCII letters or digits gives an empty slug.
std::string job_slug(const std::string& name) {
    std::string lower = unicode_lower(name), slug;
    bool gap = false;
    for (char c : lower) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!keep) {
            gap = true;
            continue;
        }
        if (gap && !slug.empty()) slug.push_back('-');
        gap = false;
        slug.push_back(c);
    }
    return slug;
}

Result<ScheduledJob> delete_scheduled_job(const std::string& raw_name, const std::optional<std::string>& scope_root) {
    std::string name = trim_text(raw_name);
    if (name.empty()) return err("name is required");
    auto jobs = collect_scheduled_jobs(scope_root);
    if (!jobs) return err(jobs.error());
    std::string lower = unicode_lower(name), slug = job_slug(name);
    using Rule = bool (*)(const ScheduledJob&, const std::string&, const std::string&, const std::string&);
    // The rules go from strict to loose: the slug as typed, the slug made from the name, then the
    // name without regard to case. The first rule with a match decides, so an exact slug wins even
    // if other jobs bear that text as their name.
    const Rule rules[] = {
        [](const ScheduledJob& j, const std::string& t, const std::string&, const std::string&) { return j.slug == t; },
        [](const ScheduledJob& j, const std::string&, const std::string& s, const std::string&) {
            // Without the test for empty, a name that yields no slug would match a job whose
            // stored slug is empty.
            return !s.empty() && j.slug == s;
        },
        [](const ScheduledJob& j, const std::string&, const std::string&, const std::string& l) {
            return unicode_lower(j.name) == l;
        },
    };
    for (Rule rule : rules) {
        std::vector<const ScheduledJobEntry*> matches;
        for (auto& e : *jobs) {
            if (rule(e.job, name, slug, lower)) matches.push_back(&e);
        }
        if (matches.empty()) continue;
        // Several matches end the search at once; a looser rule is not tried to settle them.
        if (matches.size() > 1) {
            return err("Job \"" + name + "\" matches " + std::to_string(matches.size()) +
                       " jobs; nothing was deleted. Give the job's exact slug, or a scope root.");
        }
        const ScheduledJobEntry& match = *matches.front();
        // A file that has gone since the listing counts as deleted, as the wanted state is
        // reached.
        if (::unlink(match.file.c_str()) != 0 && errno != ENOENT) {
            return err("Failed to delete " + path_text(match.file) + ": " + std::strerror(errno));
        }
        // The answer is the job as it was read before its file went.
        return match.job;
    }
    return err("Job \"" + name + "\" not found.");
}

}  // namespace corvina::opencode
