// OpenCode project-file figures: listing 2,000 skills spread over the skill
// roots (project, repository root and home folders, some in grouping
// folders) and 1,000 scheduled jobs (scoped and older folders), each against
// a plain `find` of the same files, and `find` reading them too. Runs in a
// temporary HOME; prints one line per figure (median and best of the runs).
//
//   corvina_bench_opencode_files [skills=2000] [jobs=1000] [runs=15]
#include "opencode/scheduler.h"
#include "opencode/skills.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

// Parent folders are made on demand, so callers pass only the final path and no root has to be
// created first.
void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// The name in the front matter matches the folder main() puts the file in, and the run of 600 x's
// gives the body some bulk to be read.
std::string skill_text(int i) {
    return "---\nname: skill-" + std::to_string(i) + "\ndescription: Skill number " + std::to_string(i) +
           "\ntrigger: when asked about " + std::to_string(i) + "\n---\n# Skill " + std::to_string(i) +
           "\n\nDoes the `" + std::to_string(i) + "` thing, step by step, with care.\n\n## When to use\n\n- Often\n" +
           std::string(600, 'x') + "\n";
}

// The slug equals the file's stem. The workdir goes into the JSON unescaped, so it must hold no
// quotes or backslashes.
std::string job_text(int i, const fs::path& workdir) {
    return "{\n  \"slug\": \"job-" + std::to_string(i) + "\",\n  \"name\": \"Job " + std::to_string(i) +
           "\",\n  \"schedule\": \"0 9 * * *\",\n  \"prompt\": \"Summarise the day\",\n  \"workdir\": \"" +
           workdir.string() + "\",\n  \"run\": {\"command\": \"review\", \"files\": [\"a\", \"b\"], \"port\": 4096},\n"
           "  \"createdAt\": \"2024-01-01T00:00:00Z\",\n  \"lastRunExitCode\": 0\n}\n";
}

struct Figure {
    double median_ms, best_ms;
};

// Runs the body once untimed and then `runs` times, so a body executes runs + 1 times and has to
// be repeatable. `runs` must be at least 1, because the median and the best are read from the
// samples.
Figure measure(int runs, const std::function<void()>& body) {
    body();  // warm the caches
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        auto start = Steady::now();
        body();
        ms.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    // With 15 runs this takes index 7, the middle one; with an even count such as 4 it takes index
    // 2, the upper of the two middle samples.
    return {ms[ms.size() / 2], ms.front()};
}

// The time measured around this includes starting a shell and its programs. `find` exits non-zero
// when a starting folder is missing, which aborts here, so each folder named in a command must
// have received at least one file.
void shell(const std::string& command) {
    if (std::system((command + " >/dev/null").c_str()) != 0) std::abort();
}

void print(const char* what, const Figure& f) {
    std::printf("%-46s median %8.2f ms   best %8.2f ms\n", what, f.median_ms, f.best_ms);
}

}  // namespace

int main(int argc, char** argv) {
    int skills = argc > 1 ? std::atoi(argv[1]) : 2000;
    int jobs = argc > 2 ? std::atoi(argv[2]) : 1000;
    int runs = argc > 3 ? std::atoi(argv[3]) : 15;

    std::string tmpl = (fs::temp_directory_path() / "corvina-bench-files-XXXXXX").string();
    // mkdtemp replaces the X's in place, hence the writable buffer.
    fs::path root = ::mkdtemp(tmpl.data());
    fs::path home = root / "home", repo = root / "repo", project = repo / "app";
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("TARNWELL_SCHEDULER_HOME", home.c_str(), 1);
    fs::create_directories(repo / ".git");

    // Roots and their share of the skills; a fifth of the project's own are
    // in grouping folders.
    const std::vector<std::pair<fs::path, double>> roots = {
        {project / ".opencode/skills", 0.35}, {project / ".claude/skills", 0.15}, {project / ".agents/skills", 0.05},
        {repo / ".opencode/skills", 0.15},    {repo / ".claude/skills", 0.05},   {home / ".config/opencode/skills", 0.15},
        {home / ".claude/skills", 0.05},      {home / ".agents/skills", 0.05},
    };
    int made = 0;
    for (size_t r = 0; r < roots.size(); ++r) {
        // Shares are truncated, so the last root takes the remainder to keep the total exact: 30
        // skills give 10, 4, 1, 4, 1, 4 and 1, leaving 5.
        int count = r + 1 == roots.size() ? skills - made : static_cast<int>(skills * roots[r].second);
        for (int k = 0; k < count; ++k, ++made) {
            fs::path dir = roots[r].first;
            // k is a multiple of 5 here, so k % 20 yields only 0, 5, 10 or 15: four grouping
            // folders at most.
            if (r == 0 && k % 5 == 0) dir /= "group-" + std::to_string(k % 20);
            // Numbering runs on across the roots, so no skill name repeats and the final count can
            // be compared with `skills`.
            write(dir / ("skill-" + std::to_string(made)) / "SKILL.md", skill_text(made));
        }
    }
    fs::path base = home / ".config/opencode";
    for (int i = 0; i < jobs; ++i) {
        // Every fifth job goes to the older flat folder: job 14 lands in jobs, job 15 in scope-5.
        // Since numbers ending in 4 or 9 go there, scope-4 and scope-9 are never created.
        fs::path file = i % 5 == 4 ? base / "jobs" / ("job-" + std::to_string(i) + ".json")
                                   : base / "scheduler/scopes" / ("scope-" + std::to_string(i % 10)) / "jobs" /
                                         ("job-" + std::to_string(i) + ".json");
        write(file, job_text(i, i % 2 ? project : repo));
    }

    size_t listed_skills = 0, listed_jobs = 0;
    std::printf("%d skills over %zu roots, %d scheduled jobs, %d runs each\n", skills, roots.size(), jobs, runs);
    print("list_local_skills (with descriptions)", measure(runs, [&] {
              auto list = corvina::opencode::list_local_skills(project.string());
              if (!list) std::abort();
              listed_skills = list->size();
          }));
    // Depth 3 is just enough for group/skill/SKILL.md. The paths are not quoted, so the temporary
    // folder's path must hold no spaces or shell characters.
    std::string skill_find = "find " + project.string() + "/.opencode/skills " + project.string() + "/.claude/skills " +
                             project.string() + "/.agents/skills " + repo.string() + "/.opencode/skills " +
                             repo.string() + "/.claude/skills " + home.string() + "/.config/opencode/skills " +
                             home.string() + "/.claude/skills " + home.string() + "/.agents/skills -maxdepth 3 -name SKILL.md";
    print("find of the same SKILL.md files", measure(runs, [&] { shell(skill_find); }));
    print("find + cat of the same SKILL.md files", measure(runs, [&] { shell(skill_find + " -exec cat {} +"); }));

    print("scheduler_list_jobs (all)", measure(runs, [&] {
              auto list = corvina::opencode::collect_scheduled_jobs(std::nullopt);
              if (!list) std::abort();
              listed_jobs = list->size();
              // Serialising each job is part of this figure; the one-scope figure below leaves it
              // out.
              for (auto& e : *list) (void)e.job.to_json().dump();
          }));
    print("scheduler_list_jobs (one scope root)", measure(runs, [&] {
              auto list = corvina::opencode::collect_scheduled_jobs(project.string());
              if (!list) std::abort();
          }));
    std::string job_find = "find " + base.string() + "/scheduler/scopes " + base.string() + "/jobs -name '*.json'";
    print("find of the same job files", measure(runs, [&] { shell(job_find); }));
    print("find + cat of the same job files", measure(runs, [&] { shell(job_find + " -exec cat {} +"); }));
    std::printf("listed %zu skills and %zu jobs\n", listed_skills, listed_jobs);

    fs::remove_all(root);
    // The exit code depends only on the counts from the last run of each full listing, not on the
    // timings.
    return listed_skills == static_cast<size_t>(skills) && listed_jobs == static_cast<size_t>(jobs) ? 0 : 1;
}
