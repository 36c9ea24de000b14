// The engine with the real OpenCode from sidecars/: credentials enforced by
// OpenCode itself, handed over only through the environment, a killed engine
// reported and replaced after the first backoff delay, and nothing left
// running after a stop.
#include "engine/ending.h"
#include "engine/manager.h"
#include "support/proc_file.h"
#include "support.h"
#include "support/test_env.h"
#include "lib/lifecycle.h"
#include "util/child_env.h"
#include "util/child_tmp.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <set>

namespace corvina::itest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Two tests start the real OpenCode through the application's commands and judge it from outside,
// over HTTP, through /proc and by signals. The first takes the pid, address and credentials from
// the answer of engine_start, kills the process, polls engine_info until a replacement runs, then
// stops that one. The second reads the temporary folder from the child's environment and follows
// it until the exit event. Both wait for a healthy answer before they inspect the child. Entries
// in environ and cmdline end with a NUL byte, so the searches carry '\0'.
std::string proc_file(pid_t pid, const char* name) {
    return testing::read_proc_file("/proc/" + std::to_string(pid) + "/" + name);
}

TEST(RealOpencode, CredentialsKillNineRestartAndStop) {
    ASSERT_TRUE(is_executable_file(sidecar_opencode()))
        << sidecar_opencode() << " is missing: run scripts/setup.sh (npm ci in tools/opencode), then build";
    TestApp app;
    fs::path project = testing::fresh_dir("real") / "project";
    fs::create_directories(project);  // a listed workspace's folder exists before its engine starts
    auto started = call_ok(app, "engine_start",
                           {{"projectDir", project.string()}, {"preferSidecar", true}, {"runtime", "direct"}});
    ASSERT_EQ(started["running"], true) << started.dump();
    std::string base = started["baseUrl"], user = started["opencodeUsername"], pass = started["opencodePassword"];
    pid_t pid = started["pid"];
    {
        // The block drops the guard on the engine state before further commands are called.
        auto e = app.states().get<engine::EngineManager>()->lock();
        EXPECT_EQ(e->opencode_bin_path, sidecar_opencode().string());
    }

    // With health proven first, a 401 below means refused credentials and not a server still
    // starting.
    ASSERT_TRUE(wait_for_health(base, user, pass, 60s)) << "OpenCode did not answer its health";
    EXPECT_EQ(health_status(base, std::nullopt, std::nullopt), 401);
    EXPECT_EQ(health_status(base, user, pass + "0"), 401);

    std::string environ = proc_file(pid, "environ");
    // The closing NUL makes the whole value match, not just the beginning of a longer one.
    EXPECT_NE(environ.find(std::string("OPENCODE_SERVER_PASSWORD=") + pass + '\0'), std::string::npos);
    EXPECT_NE(environ.find(std::string("OPENCODE_SERVER_USERNAME=") + user + '\0'), std::string::npos);
    std::string cmdline = proc_file(pid, "cmdline");
    EXPECT_NE(cmdline.find(std::string("serve") + '\0' + "--hostname" + '\0' + "127.0.0.1"), std::string::npos);
    // Other local users can normally read a command line in /proc, so neither credential may
    // appear there.
    EXPECT_EQ(cmdline.find(pass), std::string::npos);
    EXPECT_EQ(cmdline.find(user), std::string::npos);

    // Taken before the signal, so the measured time includes noticing the death and can only
    // exceed the backoff delay.
    auto killed_at = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    // The stopped state has to be seen first: until the death is noticed, running is still true
    // and would satisfy the wait for the restart at once.
    ASSERT_TRUE(wait_until([&] { return call_ok(app, "engine_info", json::object())["running"] == false; }, 5s));
    EXPECT_EQ(call_ok(app, "engine_info", json::object())["pid"], nullptr);
    ASSERT_TRUE(wait_until([&] { return call_ok(app, "engine_info", json::object())["running"] == true; }, 30s, 50ms));
    EXPECT_GE(std::chrono::steady_clock::now() - killed_at, 1000ms);

    auto again = call_ok(app, "engine_info", json::object());
    pid_t pid2 = again["pid"];
    EXPECT_NE(pid2, pid);
    EXPECT_NE(again["opencodePassword"], pass);
    EXPECT_EQ(again["projectDir"], project.string());
    ASSERT_TRUE(wait_for_health(again["baseUrl"], again["opencodeUsername"], again["opencodePassword"], 60s));
    EXPECT_EQ(health_status(again["baseUrl"], user, pass), 401);  // the old credentials are gone

    auto stopped = call_ok(app, "engine_stop", json::object());
    EXPECT_EQ(stopped["running"], false);
    ASSERT_TRUE(engine::wait_for_stopped_engines(engine::kStoppedEnginesWait));
    EXPECT_FALSE(process_alive(pid2));
    EXPECT_EQ(live_members_of_group(pid2), 0);
    // The kill reached only the one process, so children it left behind in its group would show up
    // here.
    EXPECT_EQ(live_members_of_group(pid), 0);
    EXPECT_EQ(health_status(again["baseUrl"], again["opencodeUsername"], again["opencodePassword"]), -1);
    stop_everything(app);
}

// A set makes two snapshots comparable whatever order the folder is listed in. A folder that
// cannot be opened gives an empty set.
std::set<fs::path> entries_of(const fs::path& dir) {
    std::set<fs::path> out;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dir, ec)) out.insert(e.path());
    return out;
}

// OpenCode unpacks a native library and keeps scratch files in its temporary
// folder on every start: they go to a folder of its own in the application
// data folder, removed when the application's exit stops it.
TEST(RealOpencode, UsesAPrivateTmpdirThatGoesWhenItIsStopped) {
    ASSERT_TRUE(is_executable_file(sidecar_opencode())) << sidecar_opencode() << " is missing";
    TestApp app;
    keep_child_tmp(app);
    // The root is set without naming an app, so it is cleared by a destructor, which also runs
    // when a failed ASSERT leaves the test early.
    struct Off {
        ~Off() { (void)set_child_tmp_root({}); }
    } off;
    auto data = app.app_data_dir();
    ASSERT_TRUE(data.ok()) << data.error();
    fs::path root = *data / kChildTmpDir;
    ASSERT_EQ(child_tmp_root(), root);
    const char* shared = std::getenv("TMPDIR");
    ASSERT_TRUE(shared);
    auto shared_before = entries_of(shared);

    fs::path project = testing::fresh_dir("real-tmp") / "project";
    fs::create_directories(project);  // a listed workspace's folder exists before its engine starts
    auto started = call_ok(app, "engine_start",
                           {{"projectDir", project.string()}, {"preferSidecar", true}, {"runtime", "direct"}});
    ASSERT_EQ(started["running"], true) << started.dump();
    pid_t pid = started["pid"];
    ASSERT_TRUE(wait_for_health(started["baseUrl"], started["opencodeUsername"], started["opencodePassword"], 60s));
    std::string environ = proc_file(pid, "environ");
    // The length is explicit because the literal begins with NUL and would otherwise read as
    // empty. That NUL also keeps a variable whose name merely ends in TMPDIR from matching.
    auto at = environ.find(std::string("\0TMPDIR=", 8));
    ASSERT_NE(at, std::string::npos);
    // With at = 100 and the next NUL at 130, the value starts at 108 and is 130 - 100 - 8 = 22
    // characters long.
    fs::path tmp = environ.substr(at + 8, environ.find('\0', at + 8) - at - 8);
    EXPECT_EQ(tmp.parent_path(), root);
    EXPECT_TRUE(fs::is_directory(tmp));
    EXPECT_FALSE(fs::is_empty(tmp)) << "OpenCode wrote nothing to its temporary folder";
    EXPECT_EQ(entries_of(shared), shared_before) << "nothing new in the shared temporary folder";

    // No wait follows, so the process and its folder must be gone by the time this call returns.
    on_run_event(app, RunEvent::exit);
    EXPECT_FALSE(process_alive(pid));
    EXPECT_FALSE(fs::exists(tmp));
    EXPECT_TRUE(entries_of(root).empty());
    EXPECT_EQ(entries_of(shared), shared_before);
    stop_everything(app);
}

}  // namespace
}  // namespace corvina::itest
