// SIGTERM, SIGINT and SIGHUP end the application through the same exit path
// as closing the window: every companion is stopped (twice), and the
// single-instance channel is released.
#include "support/app_session.h"
#include "support/servers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace corvina::desktop {
namespace {

namespace fs = std::filesystem;

// An orchestrator daemon left by an earlier run: its state file names an
// address, so each stop of the exit path asks it to shut down and removes
// the authentication file beside it.
// `pid` names a harmless process of the test's own.
fs::path leave_daemon_files(const fs::path& root, int port, pid_t pid) {
    fs::path dir = root / "home" / ".tarnwell" / "tarnwell-orchestrator";
    fs::create_directories(dir);
    std::ofstream(dir / "tarnwell-orchestrator-state.json")
        << json{{"version", 1},
                {"daemon",
                 {{"pid", pid}, {"port", port}, {"baseUrl", "http://127.0.0.1:" + std::to_string(port)}, {"startedAt", 1}}}}
               .dump();
    std::ofstream(dir / "tarnwell-orchestrator-auth.json") << R"({"opencodeUsername":"u","opencodePassword":"p"})";
    return dir;
}

// Sends a call that ends the application: its answer may never come back.
void send_last_call(AppSession& app, const std::string& facility, const std::string& operation) {
    try {
        app.run("window.__CORVINA__.host(arguments[0], arguments[1]); return true", json::array({facility, operation}));
    } catch (const WebDriverError&) {
        // The session ended with the application.
    }
}

// The application started over such a daemon; the daemon counts its shutdown calls.
struct OverLeftDaemon {
    std::atomic<int> shutdowns{0};
    HttpServer daemon{[this](httplib::Server& s) {
        s.Post("/shutdown", [this](const httplib::Request&, httplib::Response& res) {
            ++shutdowns;
            res.set_content("{}", "application/json");
        });
    }};
    Child stand_in{{"/bin/sleep", "120"}, {}};
    fs::path daemon_dir;
    AppSession app{AppOptions{.prepare = [this](const fs::path& root) {
        daemon_dir = leave_daemon_files(root, daemon.port(), stand_in.pid());
    }}};
};

class DesktopExit : public ::testing::TestWithParam<int> {};

TEST_P(DesktopExit, SignalRunsTheExitPath) {
    OverLeftDaemon road;
    fs::path socket = road.app.root() / "runtime" / "com.quorvex.corvina" / "instance.sock";
    ASSERT_TRUE(fs::exists(socket));
    pid_t pid = road.app.app_pid();
    ASSERT_GT(pid, 0);

    ASSERT_EQ(::kill(pid, GetParam()), 0);
    ASSERT_TRUE(wait_until([&] { return !process_alive(pid); }, 20s)) << "still running";
    EXPECT_EQ(road.shutdowns.load(), 2) << "the exit path stops the companions on exit-requested and on exit";
    EXPECT_FALSE(fs::exists(road.daemon_dir / "tarnwell-orchestrator-auth.json"));
    EXPECT_FALSE(fs::exists(socket)) << "the single-instance channel was not released";
}

TEST(DesktopExitPath, ClosingTheWindowRunsTheExitPath) {
    OverLeftDaemon road;
    pid_t pid = road.app.app_pid();
    send_last_call(road.app, "window", "close");
    ASSERT_TRUE(wait_until([&] { return !process_alive(pid); }, 20s)) << "still running";
    EXPECT_EQ(road.shutdowns.load(), 2);
    EXPECT_FALSE(fs::exists(road.daemon_dir / "tarnwell-orchestrator-auth.json"));
}

// A restart releases the single-instance lock before the new process
// starts, so the new process becomes the running instance.
TEST(DesktopExitPath, RestartHandsTheInstanceToTheNewProcess) {
    AppSession app;
    pid_t old_pid = app.app_pid();
    pid_t group = ::getpgid(old_pid);
    send_last_call(app, "process", "restart");
    ASSERT_TRUE(wait_until([&] { return !process_alive(old_pid); }, 20s)) << "the old process is still running";
    pid_t new_pid = -1;
    ASSERT_TRUE(wait_until(
        [&] {
            for (pid_t p : group_members(group)) {
                if (p != old_pid && process_name(p) == "corvina") new_pid = p;
            }
            return new_pid > 0;
        },
        10s))
        << "no new process";
    fs::path socket = app.root() / "runtime" / "com.quorvex.corvina" / "instance.sock";
    ASSERT_TRUE(wait_until([&] { return fs::exists(socket); }, 20s));
    // A further launch is handed to the new process, which keeps running.
    std::vector<std::string> argv = {corvina_binary()};
    Child again(argv, app.env(), {});
    EXPECT_EQ(again.wait(20s), 0);
    EXPECT_TRUE(process_alive(new_pid));
}

std::string signal_name(const ::testing::TestParamInfo<int>& info) {
    return info.param == SIGTERM ? "SIGTERM" : info.param == SIGINT ? "SIGINT" : "SIGHUP";
}

INSTANTIATE_TEST_SUITE_P(Signals, DesktopExit, ::testing::Values(SIGTERM, SIGINT, SIGHUP), signal_name);

}  // namespace
}  // namespace corvina::desktop
