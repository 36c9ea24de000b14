// The engine moving among three local workspaces while the page keeps asking
// quick questions: each start runs OpenCode through a wrapper that holds it
// until the test lets it go, and meanwhile the page calls app_build_info in a
// loop (each call awaited, 20 ms apart) until the start answers. The window
// survives every start, and the quick calls are answered while the start is
// still pending rather than queued behind it.
#include "support/app_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace corvina::desktop {
namespace {

namespace fs = std::filesystem;

constexpr int kStarts = 10;
// Quick answers the page must have had while a start is held before the test
// lets the start go on.
constexpr int kQuickWhileHeld = 40;
// The wrapper gives up holding after this long, so a build that queues the
// quick calls behind the start still finishes its rounds (and fails them).
constexpr int kHoldLimitSeconds = 12;

// An `opencode` that notes each run, waits for the release file (or the hold
// limit) and then becomes the bundled OpenCode.
fs::path holding_opencode(const fs::path& dir, const fs::path& bundled) {
    fs::path program = dir / "opencode";
    fs::create_directories(dir);
    std::ofstream(program) << "#!/bin/sh\n"
                           << "echo \"$$ $*\" >> '" << (dir / "runs").string() << "'\n"
                           << "i=0\n"
                           << "while [ ! -e '" << (dir / "release").string() << "' ] && [ $i -lt "
                           << kHoldLimitSeconds * 20 << " ]; do sleep 0.05; i=$((i+1)); done\n"
                           << "exec '" << bundled.string() << "' \"$@\"\n";
    fs::permissions(program, fs::perms::owner_all);
    return program;
}

size_t runs_noted(const fs::path& dir) {
    std::ifstream in(dir / "runs");
    return static_cast<size_t>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
}

// Starts the engine in `folder` and the page's loop of quick calls; the
// round's state is window.__round: {quick, quickFailed, start}.
const char* const kRound = R"JS(
  const [projectDir, opencodeBinPath] = arguments;
  const H = window.__CORVINA__;
  const round = (window.__round = { quick: 0, quickFailed: null, start: null });
  H.invoke('engine_start', { projectDir, opencodeBinPath, runtime: 'direct', preferSidecar: false })
    .then((ok) => ({ ok }), (err) => ({ err: String(err) }))
    .then((outcome) => { round.start = outcome; });
  (async () => {
    while (round.start === null) {
      try {
        const info = await H.invoke('app_build_info');
        if (info.version !== '0.11.199') throw new Error('unexpected answer ' + JSON.stringify(info));
        if (round.start === null) round.quick++;
      } catch (error) {
        round.quickFailed = String(error);
        return;
      }
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  })();
  return true;
)JS";

TEST(DesktopEngineMoves, QuickCallsAnswerWhileStartsMoveAmongThreeWorkspaces) {
    AppSession app({.extra_env = {{"OPENCODE_DISABLE_MODELS_FETCH", "1"},
                                  {"OPENCODE_DISABLE_AUTOUPDATE", "1"},
                                  {"OPENCODE_DISABLE_LSP_DOWNLOAD", "1"}}});
    fs::path bundled = fs::path(corvina_binary()).parent_path() / "sidecars" / "opencode";
    ASSERT_TRUE(fs::exists(bundled)) << bundled;
    fs::path hold = app.root() / "hold";
    fs::path wrapper = holding_opencode(hold, bundled);

    std::vector<fs::path> folders;
    for (const char* name : {"alpha", "beta", "gamma"}) {
        fs::path folder = app.home() / name;
        fs::create_directories(folder);
        json added = app.invoke("workspace_create", {{"folderPath", folder.string()}, {"name", name}, {"preset", "minimal"}});
        ASSERT_TRUE(added.contains("ok")) << name << ": " << added.dump();
        folders.push_back(folder);
    }

    pid_t window = app.app_pid();
    for (int i = 0; i < kStarts; ++i) {
        const fs::path& folder = folders[static_cast<size_t>(i) % folders.size()];
        SCOPED_TRACE("start " + std::to_string(i + 1) + " in " + folder.filename().string());
        fs::remove(hold / "release");
        size_t runs_before = runs_noted(hold);
        app.run(kRound, json::array({folder.string(), wrapper.string()}));
        ASSERT_TRUE(wait_until([&] { return runs_noted(hold) > runs_before; }, 60s)) << "OpenCode was never run";

        // The start is held: the quick calls must be answered meanwhile.
        json round;
        bool answered = wait_until(
            [&] {
                round = app.run("return window.__round");
                return round["quick"].get<int>() >= kQuickWhileHeld || !round["start"].is_null() ||
                       !round["quickFailed"].is_null();
            },
            60s);
        ASSERT_TRUE(answered) << round.dump();
        EXPECT_EQ(round["quickFailed"], nullptr) << round.dump();
        EXPECT_EQ(round["start"], nullptr) << "the start answered before the quick calls had their answers: "
                                           << round.dump();
        EXPECT_GE(round["quick"].get<int>(), kQuickWhileHeld) << round.dump();

        std::ofstream(hold / "release") << "go\n";
        ASSERT_TRUE(wait_until([&] { return !(round = app.run("return window.__round"))["start"].is_null(); }, 90s))
            << round.dump();
        ASSERT_TRUE(round["start"].contains("ok")) << round.dump();
        EXPECT_EQ(round["start"]["ok"]["running"], true) << round.dump();
        EXPECT_EQ(round["start"]["ok"]["projectDir"], folder.string()) << round.dump();
        EXPECT_EQ(round["quickFailed"], nullptr) << round.dump();
        ASSERT_TRUE(process_alive(window)) << "the window died";
    }
    EXPECT_TRUE(app.invoke("engine_stop").contains("ok"));
    EXPECT_TRUE(process_alive(window)) << "the window died";
}

}  // namespace
}  // namespace corvina::desktop
