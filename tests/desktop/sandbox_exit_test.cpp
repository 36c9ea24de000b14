// A sandbox probe holds the command thread for up to two minutes (Docker's
// deadlines and the detached host's 90 s health wait). Other commands queue
// behind it without the page hanging, and closing the application during
// the probe ends it promptly. The only docker is the tests' fake, whose host
// never becomes healthy here, so no real Docker is ever asked.
#include "support/app_session.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace corvina::desktop {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The fake docker keeps its state in a folder of the test's own. The
// orchestrator stand-in's launcher hangs before it starts any host (a fault
// switch), so no host answers and the probe stays in its health wait; a
// launcher that failed instead would end the wait at once.
AppOptions probe_world(const fs::path& state) {
    AppOptions o;
    o.extra_env = {{"TARNWELL_DOCKER_BIN", CORVINA_FAKE_DOCKER},
                   {"PATH", "/usr/bin:/bin"},
                   {"CORVINA_FAKE_DOCKER_STATE", state.string()},
                   {"CORVINA_STANDIN_FAIL_TARNWELL_ORCHESTRATOR", "hang"}};
    return o;
}

fs::path fresh_state() {
    std::string tmpl = (fs::temp_directory_path() / "corvina-probe-docker-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

std::string calls(const fs::path& state) {
    std::ifstream in(state / "calls.log");
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(DesktopSandboxProbe, ExitDuringTheHealthWaitEndsTheApplicationPromptly) {
    fs::path state = fresh_state();
    AppSession app(probe_world(state));
    app.run(
        "window.__probe = undefined;"
        "window.__CORVINA__.invoke('sandbox_debug_probe', {})"
        ".then((v) => { window.__probe = {ok: v}; }, (e) => { window.__probe = {err: String(e)}; });"
        "return true");
    // The probe is inside the detached host's health wait once it probes the container.
    ASSERT_TRUE(wait_until([&] { return calls(state).find("inspect -f") != std::string::npos; }, 120s)) << calls(state);

    // A command queued behind the probe waits (engine_info: app_build_info
    // reads only constants and answers at once); the page itself still answers.
    app.run("window.__info = undefined; window.__CORVINA__.invoke('engine_info', {}).then(() => { window.__info = true; }); return true");
    EXPECT_EQ(app.run("return 1 + 1"), 2);
    EXPECT_EQ(app.run("return window.__info === undefined"), true);

    pid_t pid = app.app_pid();
    auto asked = Clock::now();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    bool ended = wait_until([&] { return !process_alive(pid); }, 60s);
    auto took = Clock::now() - asked;
    ASSERT_TRUE(ended) << "still running";
    // The health wait alone would hold it for 90 s.
    EXPECT_LT(took, 20s) << "exited after " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_EQ(calls(state).find("info\n") != std::string::npos, true) << "the readiness check never ran";
    std::error_code ec;
    fs::remove_all(state, ec);
}

}  // namespace
}  // namespace corvina::desktop
