// scheduler_list_jobs and scheduler_delete_job over scoped and older job
// folders: what counts as a job file, the order, the scope root matched
// through links, and a deletion that removes exactly one job or nothing.
#include "opencode/scheduler.h"
#include "opencode_fixture.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

namespace corvina {
namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::ScopedEnv;

// Lays extra over the base fields, so a key in it is added or replaces the base one: job("own",
// "Own", {{"scopeId", "mine"}}) has five keys.
json job(const std::string& slug, const std::string& name, json extra = json::object()) {
    json j{{"slug", slug}, {"name", name}, {"schedule", "0 9 * * *"}, {"createdAt", "2024-01-01T00:00:00Z"}};
    for (auto& [k, v] : extra.items()) j[k] = v;
    return j;
}

class Scheduler : public ::testing::Test {
protected:
    void SetUp() override {
        home = testing::fresh_dir("sched");
        // The path is padded with spaces, so the jobs under base are found only if the lookup
        // trims the variable.
        env.emplace("TARNWELL_SCHEDULER_HOME", ("  " + home.string() + "  ").c_str());
        base = home / ".config" / "opencode";
    }
    void put(const fs::path& file, const json& value) { testing::write_file(file, value.dump(2)); }
    fs::path scoped(const std::string& scope, const std::string& file) {
        return base / "scheduler" / "scopes" / scope / "jobs" / file;
    }
    fs::path legacy(const std::string& file) { return base / "jobs" / file; }
    // EXPECT and not ASSERT, since ASSERT works only in functions that return void. After a failed
    // call this still returns the body, which is then an error text.
    json list(const json& args = json::object()) {
        auto a = call(app, "scheduler_list_jobs", args);
        EXPECT_TRUE(a.ok) << a.body;
        return a.body;
    }
    std::vector<std::string> names(const json& args = json::object()) {
        std::vector<std::string> out;
        for (auto& j : list(args)) out.push_back(j["slug"]);
        return out;
    }
    HeadlessApp app;
    fs::path home, base;
    std::optional<ScopedEnv> env;
};

TEST_F(Scheduler, WhatCountsAsAJobFile) {
    put(scoped("alpha", "a.json"), job("a", "A"));
    // A scopeId inside the file wins over the folder name: this job is listed under "mine", while
    // a.json, which has none, gets "alpha".
    put(scoped("alpha", "own.json"), job("own", "Own", {{"scopeId", "mine"}}));
    put(legacy("old.json"), job("old", "Old"));
    put(legacy("upper.JSON"), job("upper", "Upper"));
    put(legacy("no-created.json"), json{{"slug", "n"}, {"name", "N"}, {"schedule", "x"}});
    put(legacy("text-timeout.json"), job("tt", "TT", {{"timeoutSeconds", "30"}}));
    // Above 2147483647, the largest signed 32-bit value. The job is left out whole; the number is
    // not cut down or turned into null.
    put(legacy("big-timeout.json"), job("bt", "BT", {{"timeoutSeconds", 3000000000LL}}));
    put(legacy("bad-run.json"), job("br", "BR", {{"run", {{"port", -1}}}}));
    testing::write_file(legacy("trailing.json"), job("tr", "TR").dump() + " x");
    // The two slugs have to be raw text, as a json object holds a key only once.
    testing::write_file(legacy("twice.json"), R"({"slug":"d","slug":"d2","name":"D","schedule":"s","createdAt":"c"})");
    testing::write_file(legacy(".json"), job("hidden", "Hidden").dump());
    fs::create_directories(legacy("folder.json"));

    json all = list();
    ASSERT_EQ(all.size(), 3u) << all.dump(2);
    // Optional fields missing from the file come back as null instead of being left out, which
    // gives the 17 keys that the delete test counts.
    EXPECT_EQ(all[0], (json{{"scopeId", "alpha"}, {"timeoutSeconds", nullptr}, {"slug", "a"}, {"name", "A"},
                            {"schedule", "0 9 * * *"}, {"prompt", nullptr}, {"attachUrl", nullptr}, {"run", nullptr},
                            {"source", nullptr}, {"workdir", nullptr}, {"createdAt", "2024-01-01T00:00:00Z"},
                            {"updatedAt", nullptr}, {"lastRunAt", nullptr}, {"lastRunExitCode", nullptr},
                            {"lastRunError", nullptr}, {"lastRunSource", nullptr}, {"lastRunStatus", nullptr}}));
    // The sort runs over both kinds of folder together: "old" from the older folder falls between
    // the scoped "a" and "own", because l comes before n.
    EXPECT_EQ(all[1]["slug"], "old");
    EXPECT_EQ(all[1]["scopeId"], nullptr) << "an older job keeps the scope it has";
    EXPECT_EQ(all[2]["scopeId"], "mine");
}

TEST_F(Scheduler, RunRecordIsWrittenWhole) {
    put(legacy("r.json"), job("r", "R", {{"run", {{"command", "review"}, {"files", {"a", "b"}}, {"continue", true},
                                                  {"port", 4096}, {"unknown", 1}}},
                                         {"timeoutSeconds", -5}, {"lastRunExitCode", 2}}));
    json r = list()[0];
    EXPECT_EQ(r["timeoutSeconds"], -5);
    EXPECT_EQ(r["lastRunExitCode"], 2);
    // The record has a fixed set of 14 keys: "unknown" is dropped, and the ten that the file does
    // not give are null.
    EXPECT_EQ(r["run"], (json{{"prompt", nullptr}, {"command", "review"}, {"arguments", nullptr}, {"files", {"a", "b"}},
                              {"agent", nullptr}, {"model", nullptr}, {"variant", nullptr}, {"title", nullptr},
                              {"share", nullptr}, {"continue", true}, {"session", nullptr}, {"runFormat", nullptr},
                              {"attachUrl", nullptr}, {"port", 4096}}));
}

TEST_F(Scheduler, StableOrderByLowerCasedName) {
    put(scoped("s", "1.json"), job("beta", "beta"));
    put(scoped("s", "2.json"), job("Alpha", "Alpha"));
    put(legacy("3.json"), job("alpha", "alpha"));  // older folder: always after the scoped ones
    // In UTF-8, É is C3 89 and é is C3 A9, so without case folding beyond ASCII "Éclair" would
    // sort before "éa". Once folded, the second letters decide: a before c.
    put(legacy("4.json"), job("eclair", "Éclair"));
    put(legacy("5.json"), job("ea", "éa"));
    EXPECT_EQ(names(), (std::vector<std::string>{"Alpha", "alpha", "beta", "ea", "eclair"}))
        << "É is compared as é, after the ASCII letters";
}

TEST_F(Scheduler, ScopeRootMatchesThroughLinks) {
    fs::path work = home / "work", link = home / "link-to-work";
    fs::create_directories(work / "sub");
    fs::create_directory_symlink(work, link);
    // Goes through the link and back up from sub, so it names work only once resolved; compared as
    // plain text it would match neither root below.
    put(legacy("w.json"), job("w", "W", {{"workdir", (link / "sub" / "..").string()}}));
    // A workdir below the root is no match: it must be the same folder.
    put(legacy("v.json"), job("v", "V", {{"workdir", (work / "sub").string()}}));
    put(legacy("n.json"), job("n", "N"));
    EXPECT_EQ(names({{"scopeRoot", work.string()}}), (std::vector<std::string>{"w"}));
    EXPECT_EQ(names({{"scopeRoot", " " + link.string() + "/ "}}), (std::vector<std::string>{"w"}));
    // Blank or null means no filter, so n, which has no workdir, is listed too; with a real root
    // it is left out.
    EXPECT_EQ(names({{"scopeRoot", "   "}}).size(), 3u);
    EXPECT_EQ(names({{"scopeRoot", nullptr}}).size(), 3u);
    EXPECT_EQ(names({{"scopeRoot", (home / "missing").string()}}).size(), 0u);
}

TEST_F(Scheduler, BlankHomeVariableFallsBackToHome) {
    fs::path h = testing::fresh_dir("sched-home");
    // The blank value is set over the one from SetUp, so x.json under HOME can be found only by
    // the fallback.
    ScopedEnv blank("TARNWELL_SCHEDULER_HOME", "   "), hh("HOME", h.c_str());
    put(h / ".config/opencode/jobs/x.json", job("x", "X"));
    EXPECT_EQ(names(), (std::vector<std::string>{"x"}));
    // With HOME gone as well there is nothing to fall back to. The test uses call directly,
    // because names() expects a successful answer.
    ScopedEnv none("HOME", nullptr);
    EXPECT_EQ(call(app, "scheduler_list_jobs", json::object()).body, "Failed to resolve home directory");
}

TEST_F(Scheduler, DeleteRemovesExactlyOneJob) {
    // A decoy: its slug ends in "-nightly-build", so suffix matching would find two jobs for
    // "Nightly Build" instead of the one in build.json.
    put(scoped("s", "nightly.json"), job("daily-report-nightly-build", "Daily report: nightly build"));
    put(scoped("s", "build.json"), job("nightly-build", "Nightly Build!"));
    put(scoped("s", "deploy.json"), job("deploy", "Deploy to staging", {{"workdir", home.string()}}));
    put(scoped("t", "deploy.json"), job("deploy", "Deploy to prod"));
    put(legacy("weekly.json"), job("weekly-7", "Weekly Sync"));

    struct Case {
        std::string name;
        std::optional<std::string> scope_root;
        std::string error;        // empty: deleted
        std::string removed_slug;
    } cases[] = {
        {"Nightly Build", std::nullopt, "", "nightly-build"},  // by its slug; the suffix match is gone
        {"report", std::nullopt, "Job \"report\" not found.", ""},  // a fragment never matches
        {"build", std::nullopt, "Job \"build\" not found.", ""},
        {"deploy", std::nullopt,
         "Job \"deploy\" matches 2 jobs; nothing was deleted. Give the job's exact slug, or a scope root.", ""},
        {"deploy", home.string(), "", "deploy"},  // a scope root narrows it to one
        {" WEEKLY sync ", std::nullopt, "", "weekly-7"},  // by its name, any case
        {"weekly sync", std::nullopt, "Job \"weekly sync\" not found.", ""},
        {"  ", std::nullopt, "name is required", ""},
    };
    // The rows share one folder and build on each other. Plain "deploy" must come before the row
    // with a root, which removes one of the pair, and the second "weekly sync" fails because the
    // first deleted it. Five jobs end as two.
    for (auto& c : cases) {
        json args{{"name", c.name}};
        if (c.scope_root) args["scopeRoot"] = *c.scope_root;
        size_t before = list().size();
        auto a = call(app, "scheduler_delete_job", args);
        if (c.error.empty()) {
            ASSERT_TRUE(a.ok) << c.name << ": " << a.body;
            EXPECT_EQ(a.body["slug"], c.removed_slug) << c.name;
            EXPECT_EQ(a.body.size(), 17u) << "the removed job, as listed";
            EXPECT_EQ(list().size(), before - 1) << c.name;
        } else {
            EXPECT_EQ(a.body, c.error) << c.name;
            EXPECT_EQ(list().size(), before) << c.name;
        }
    }
    EXPECT_TRUE(fs::exists(scoped("s", "nightly.json")));
    EXPECT_FALSE(fs::exists(scoped("s", "build.json")));
    EXPECT_FALSE(fs::exists(scoped("s", "deploy.json")));
    EXPECT_TRUE(fs::exists(scoped("t", "deploy.json")));
}

// A run of characters other than ASCII letters and digits becomes one hyphen, and hyphens at the
// ends are dropped. In "Ünï 2" the Ü vanishes at the start, while ï and the space merge into one
// hyphen: "n-2".
TEST(SchedulerSlug, Rule) {
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {{"Nightly Build!", "nightly-build"}, {"  --a__b--  ", "a-b"}, {"Ünï 2", "n-2"}, {"!!!", ""}};
    for (auto& c : cases) EXPECT_EQ(opencode::job_slug(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace corvina
