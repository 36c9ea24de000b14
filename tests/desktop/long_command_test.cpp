// A long command on the command thread: engine_doctor against an OpenCode
// that hangs. The router commands still answer at once from the task pool,
// and a signal or the page's exit still ends the application promptly,
// taking the hung diagnostic run with it.
#include "support/app_session.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <ostream>

namespace corvina::desktop {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// An `opencode` whose every run notes its pid and then never ends.
fs::path hanging_opencode(const fs::path& root) {
    fs::path program = root / "hung" / "opencode";
    fs::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\necho $$ >> '" << (root / "hung" / "runs").string()
                           << "'\nexec /bin/sleep 300\n";
    fs::permissions(program, fs::perms::owner_all);
    return program;
}

// The pid of the first run once it has begun, else 0.
pid_t first_run(const fs::path& root) {
    std::ifstream in(root / "hung" / "runs");
    pid_t pid = 0;
    return in >> pid ? pid : 0;
}

// Starts engine_doctor on the hanging program without waiting for it; the
// outcome lands in window.__doctor when it answers.
pid_t start_hung_doctor(AppSession& app) {
    fs::path program = hanging_opencode(app.root());
    app.run(
        "window.__doctor = undefined;"
        "window.__CORVINA__.invoke('engine_doctor', {opencodeBinPath: arguments[0]})"
        ".then((v) => { window.__doctor = {ok: v}; }, (e) => { window.__doctor = {err: String(e)}; });"
        "return true",
        json::array({program.string()}));
    pid_t pid = 0;
    EXPECT_TRUE(wait_until([&] { return (pid = first_run(app.root())) > 0; }, 30s)) << "the diagnostic run never began";
    return pid;
}

bool doctor_answered(AppSession& app) { return app.run("return window.__doctor !== undefined") == true; }

TEST(DesktopLongCommand, RouterCommandsAnswerWhileADoctorRunHangs) {
    AppSession app;
    pid_t hung = start_hung_doctor(app);
    ASSERT_GT(hung, 0);
    struct Case {
        const char* command;
        json args;
    } cases[] = {
        {"relaywick_info", json::object()},
        {"relaywick_status", json::object()},
        {"relaywick_config_set", {{"key", "corvina.test"}}},  // refused for its missing value
    };
    for (auto& c : cases) {
        auto asked = Clock::now();
        json answer = app.invoke(c.command, c.args);
        auto took = Clock::now() - asked;
        EXPECT_TRUE(answer.contains("ok") || answer.contains("err")) << c.command << ": " << answer.dump();
        // The doctor's deadline is 10 s: an answer queued behind it would take that long.
        EXPECT_LT(took, 5s) << c.command << " answered after "
                            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        EXPECT_FALSE(doctor_answered(app)) << c.command << " was not answered while the doctor ran";
    }
    EXPECT_EQ(app.invoke("relaywick_config_set", {{"key", "corvina.test"}}),
              (json{{"err", "invalid args `value` for command `relaywick_config_set`: command relaywick_config_set "
                            "missing required key value"}}));

    // The doctor itself ends at its deadline, with the hung run stopped.
    ASSERT_TRUE(wait_until([&] { return doctor_answered(app); }, 60s));
    json doctor = app.run("return window.__doctor");
    ASSERT_TRUE(doctor.contains("ok")) << doctor.dump();
    EXPECT_EQ(doctor["ok"]["found"], true);
    EXPECT_FALSE(process_alive(hung));
}

struct ExitCase {
    const char* name;
    std::function<void(AppSession&)> end;
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class DesktopExitDuringDoctor : public ::testing::TestWithParam<ExitCase> {};

TEST_P(DesktopExitDuringDoctor, EndsTheApplicationAndTheHungRun) {
    AppSession app;
    pid_t hung = start_hung_doctor(app);
    ASSERT_GT(hung, 0);
    pid_t pid = app.app_pid();
    ASSERT_GT(pid, 0);
    ASSERT_FALSE(doctor_answered(app));

    auto asked = Clock::now();
    GetParam().end(app);
    // Well before the doctor's own 10 s deadline would have freed anything.
    ASSERT_TRUE(wait_until([&] { return !process_alive(pid); }, 20s)) << "still running";
    auto took = Clock::now() - asked;
    EXPECT_LT(took, 8s) << "exited after " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                        << " ms";
    EXPECT_TRUE(wait_until([&] { return !process_alive(hung); }, 5s)) << "the hung diagnostic run outlived the application";
}

INSTANTIATE_TEST_SUITE_P(
    Exits, DesktopExitDuringDoctor,
    ::testing::Values(ExitCase{"SIGTERM", [](AppSession& app) { ASSERT_EQ(::kill(app.app_pid(), SIGTERM), 0); }},
                      ExitCase{"PageExit",
                               [](AppSession& app) {
                                   try {
                                       app.run("window.__CORVINA__.host('process', 'exit', {code: 0}); return true");
                                   } catch (const WebDriverError&) {
                                       // The session ended with the application.
                                   }
                               }}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvina::desktop
