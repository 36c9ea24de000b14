// Scheduled jobs made through the Tarnwell server are the job files the
// native commands read: a job created through the server's route is listed
// by `scheduler_list_jobs` (for its workspace folder, not for another) and
// removed by `scheduler_delete_job`, after which the server no longer has it.
#include "engine/manager.h"
#include "support.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>

namespace corvina::itest {
namespace {

namespace fs = std::filesystem;

// The server and the native commands meet in the job files under the scheduler home, so both must
// be given the same folders. The test creates a job over HTTP, lists and deletes it with the
// commands, and then asks the server again.
class SchedulerJobs : public ::testing::Test {
protected:
    // Must stay the first member: project and home are built from it, and members are initialised
    // in the order they are declared.
    fs::path dir = testing::fresh_dir("scheduler-jobs");
    fs::path project = dir / "project";
    fs::path home = dir / "scheduler-home";
    TestApp app;

    void SetUp() override {
        ::setenv("TARNWELL_DATA_DIR", (dir / "orchestrator").c_str(), 1);
        ::setenv("TARNWELL_SCHEDULER_HOME", home.c_str(), 1);
        fs::create_directories(project);
        // A real folder with no jobs, used to show that listing by folder leaves out the jobs of
        // others.
        fs::create_directories(dir / "elsewhere");
    }
    void TearDown() override {
        // Comes before the variables are removed, so that whatever the test started is stopped
        // while its folders are still set.
        stop_everything(app);
        ::unsetenv("TARNWELL_DATA_DIR");
        ::unsetenv("TARNWELL_SCHEDULER_HOME");
    }
};

// A small client for the server's routes, built from the restart command's reply: the port to
// call, and the client token sent as a bearer token with each request.
struct ServerClient {
    httplib::Client client;
    httplib::Headers auth;
    explicit ServerClient(const json& info)
        : client("127.0.0.1", info["port"].get<int>()),
          auth{{"Authorization", "Bearer " + info["clientToken"].get<std::string>()}} {
        client.set_connection_timeout(5, 0);
        client.set_read_timeout(30, 0);
    }
    // Any method other than GET and POST is sent as DELETE, and the body is used by POST alone.
    json call(const std::string& method, const std::string& path, const json& body = nullptr) {
        httplib::Result res = method == "GET"    ? client.Get(path, auth)
                              : method == "POST" ? client.Post(path, auth, body.dump(), "application/json")
                                                 : client.Delete(path, auth);
        // Without an answer the status is 0, which no check expects, so the test fails on the
        // status instead of on an exception.
        if (!res) return json{{"status", 0}};
        json answer = json::parse(res->body, nullptr, false);
        return json{{"status", res->status}, {"body", answer}};
    }
};

TEST_F(SchedulerJobs, AJobMadeThroughTheServerIsListedAndDeletedByTheNativeCommands) {
    {
        // The inner block gives the engine's lock back before the restart command runs.
        auto e = app.states().get<engine::EngineManager>()->lock();
        // The project is the one workspace listed, so the first item the server returns below is
        // taken as its id.
        e->workspace_paths = {project.string()};
    }
    auto info = call_ok(app, "tarnwell_server_restart", json::object());
    ASSERT_EQ(info["running"], true) << info.dump();
    ServerClient server(info);
    auto workspaces = server.call("GET", "/workspaces");
    ASSERT_EQ(workspaces["status"], 200) << workspaces.dump();
    std::string w = workspaces["body"]["items"][0]["id"];
    std::string base = "/workspace/" + w + "/scheduler/jobs";

    // The Chinese text also checks that UTF-8 comes through the server, the job file and the
    // native listing unchanged.
    json body = {{"name", "corvina-job-nightly"}, {"schedule", "5 7 * * 1,3,5"}, {"prompt", "整理日报。"},
                 {"description", "每周一三五"}, {"run", {{"prompt", "整理日报。"}, {"title", "日报"}}}};
    auto created = server.call("POST", base, body);
    ASSERT_EQ(created["status"], 200) << created.dump();

    auto listed = call_ok(app, "scheduler_list_jobs", {{"scopeRoot", project.string()}});
    ASSERT_EQ(listed.size(), 1u) << listed.dump();
    const json& job = listed[0];
    // The scope id equals the server's workspace id, which is also the folder name in the job
    // file's path checked below.
    EXPECT_EQ(job["scopeId"], w);
    EXPECT_EQ(job["slug"], "corvina-job-nightly");
    EXPECT_EQ(job["name"], "corvina-job-nightly");
    EXPECT_EQ(job["schedule"], "5 7 * * 1,3,5");
    EXPECT_EQ(job["prompt"], "整理日报。");
    EXPECT_EQ(job["run"]["title"], "日报");
    EXPECT_EQ(job["source"], "scheduler");
    // Both sides are made canonical, so that a symbolic link on the way to the test folder does
    // not make the same folder look different.
    EXPECT_EQ(fs::canonical(job["workdir"].get<std::string>()), fs::canonical(project));
    // The same creation time shows that the listing returns the stored job and not one made anew.
    EXPECT_EQ(job["createdAt"], created["body"]["job"]["createdAt"]);
    EXPECT_TRUE(fs::exists(home / ".config/opencode/scheduler/scopes" / w / "jobs/corvina-job-nightly.json"));
    EXPECT_TRUE(call_ok(app, "scheduler_list_jobs", {{"scopeRoot", (dir / "elsewhere").string()}}).empty());
    // Without a scopeRoot the jobs of all folders are listed, so this one appears again.
    EXPECT_EQ(call_ok(app, "scheduler_list_jobs", json::object()).size(), 1u);

    // The name is reduced to its slug before the search: "Corvina Job Nightly" becomes
    // "corvina-job-nightly".
    auto removed = call_ok(app, "scheduler_delete_job", {{"name", "Corvina Job Nightly"}, {"scopeRoot", project.string()}});
    EXPECT_EQ(removed["slug"], "corvina-job-nightly") << removed.dump();
    EXPECT_TRUE(call_ok(app, "scheduler_list_jobs", json::object()).empty());
    auto after = server.call("GET", base);
    EXPECT_EQ(after["status"], 200);
    EXPECT_TRUE(after["body"]["items"].empty()) << after.dump();
    // The job's own route answers 404, while the list above still answers 200 with no items.
    EXPECT_EQ(server.call("GET", base + "/corvina-job-nightly/runs")["status"], 404);
    // Deleting again is an error and does not pass silently.
    EXPECT_EQ(call_err(app, "scheduler_delete_job", {{"name", "corvina-job-nightly"}}), "Job \"corvina-job-nightly\" not found.");

    // The same name may be created again through the server.
    EXPECT_EQ(server.call("POST", base, body)["status"], 200);
    EXPECT_EQ(call_ok(app, "scheduler_list_jobs", {{"scopeRoot", project.string()}}).size(), 1u);
}

}  // namespace
}  // namespace corvina::itest
