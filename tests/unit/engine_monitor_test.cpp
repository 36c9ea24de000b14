// The engine record's side of supervision: what an end or output of a spawn
// does to the record, restart claims, the restart task, the start-up watch's
// message, the stop and the snapshot.
#include "engine/monitor.h"
#include "engine/start.h"
#include "scoped_env.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace corvina::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Counts kills through a pointer into the test, so the number can still be read after the record
// has destroyed the child. The counter has to outlive the record, which is why the tests declare
// it first. `ended` can be switched later to imitate an end that nobody has reported yet.
struct FakeChild : ChildProcess {
    int* kills;
    bool ended;
    FakeChild(int* k, bool e = false) : kills(k), ended(e) {}
    uint32_t pid() const override { return 4242; }
    bool kill() override {
        ++*kills;
        return true;
    }
    bool has_exited() override { return ended; }
    uint64_t spawn_id() const override { return 5; }
};

// A record with its fields filled, so that a test can see which ones a reset clears and which ones
// a restart copies. The spawn id 5 matches the child's, and ends or output reported for another id
// are treated as belonging to a different spawn.
EngineState running_state(int* kills) {
    EngineState s;
    s.child = std::make_unique<FakeChild>(kills);
    s.spawn_id = 5;
    s.project_dir = "/work/p";
    s.opencode_bin_path = "/bin/opencode";
    s.workspace_paths = {"/work/p", "/work/q"};
    s.prefer_sidecar = true;
    s.runtime = kRuntimeDirect;
    s.base_url = "http://127.0.0.1:4000";
    s.port = 4000;
    s.opencode_username = "u";
    s.opencode_password = "p";
    s.last_stderr = "err";
    return s;
}

// An end has either an exit code or a signal, so each helper leaves the other half empty.
ExitStatus code(int c) { return {c, std::nullopt}; }
ExitStatus sig(int s) { return {std::nullopt, s}; }

TEST(EngineChildEnd, DecidesBetweenResetRestartAndNothing) {
    // A restart needs an end of the current spawn that is not clean, with a project, no stop
    // before it and none pending. A clean exit, or an end after a stop, resets the restart series
    // instead. The remaining cases arm nothing.
    struct Case {
        const char* name;
        uint64_t spawn;
        ExitStatus status;
        bool stopped;
        bool with_project;
        bool already_pending;
        bool want_restart;
        bool want_reset;
    } cases[] = {
        {"crash", 5, code(1), false, true, false, true, false},
        {"killed", 5, sig(9), false, true, false, true, false},
        {"clean exit", 5, code(0), false, true, false, false, true},
        {"after a stop", 5, code(1), true, true, false, false, true},
        {"another spawn", 4, code(1), false, true, false, false, false},
        {"no project", 5, code(1), false, false, false, false, false},
        {"already pending", 5, code(1), false, true, true, false, false},
    };
    for (auto& c : cases) {
        int kills = 0;
        ManualClock clock;
        EngineState s = running_state(&kills);
        s.stopped = c.stopped;
        if (!c.with_project) s.project_dir.reset();
        s.restart.pending = c.already_pending;
        s.restart.attempts = 2;
        // The end comes at the very time of the last start. With two attempts behind it and no
        // time passed, the delay works out at 4000 ms.
        s.restart.last_start = clock.now();
        // Taken before the call, because a restart and a reset both raise the generation by one.
        uint64_t gen = s.restart.generation;
        auto restart = on_engine_child_end(s, c.spawn, c.status, clock.now());
        EXPECT_EQ(restart.has_value(), c.want_restart) << c.name;
        EXPECT_EQ(kills, 0) << c.name;  // the end never kills anything
        if (c.want_restart) {
            // The restart carries the record's new generation. It can be claimed later only while
            // the record still has that number.
            EXPECT_EQ(restart->generation, gen + 1) << c.name;
            EXPECT_EQ(restart->delay_ms, 4000u) << c.name;
            EXPECT_EQ(restart->args.project_dir, "/work/p");
            EXPECT_EQ(restart->args.opencode_bin_path, "/bin/opencode");
            EXPECT_EQ(restart->args.workspace_paths, (std::vector<std::string>{"/work/p", "/work/q"}));
            EXPECT_TRUE(restart->args.prefer_sidecar);
            EXPECT_EQ(restart->args.runtime, kRuntimeDirect);
            EXPECT_TRUE(s.restart.pending);
            EXPECT_TRUE(s.exited);
        } else if (c.want_reset) {
            EXPECT_TRUE(s.exited) << c.name;
            // The reset clears the stop mark too, as the "after a stop" case shows, which began
            // with it set.
            EXPECT_FALSE(s.stopped) << c.name;
            EXPECT_EQ(s.restart.attempts, 0u) << c.name;
            EXPECT_EQ(s.restart.generation, gen + 1) << c.name;
            EXPECT_FALSE(s.restart.pending) << c.name;
        } else if (std::string(c.name) == "another spawn") {
            EXPECT_FALSE(s.exited);  // the record of the successor is untouched
            EXPECT_EQ(s.restart.generation, gen);
        } else {
            EXPECT_EQ(s.restart.pending, c.already_pending) << c.name;  // never armed without a way to restart
        }
    }
}

TEST(EngineChildEnd, OutputReachesOnlyItsOwnSpawnsTails) {
    int kills = 0;
    EngineState s = running_state(&kills);
    s.last_stdout.reset();
    on_engine_output(s, 4, false, "stale");
    EXPECT_FALSE(s.last_stdout);
    on_engine_output(s, 5, false, std::string(5000, 'a'));
    on_engine_output(s, 5, false, std::string(5000, 'b'));
    ASSERT_TRUE(s.last_stdout);
    // 10000 characters arrived and the last 8000 are kept: all 5000 b and the 3000 a before them.
    EXPECT_EQ(*s.last_stdout, std::string(3000, 'a') + std::string(5000, 'b'));
    on_engine_output(s, 5, true, "!");
    // Output is appended to what the tail held before ("err"), and the two streams have separate
    // tails.
    EXPECT_EQ(s.last_stderr, "err!");
}

TEST(RestartClaim, OnlyForThePendingGenerationOfARunningEngine) {
    EngineState s;
    s.restart.pending = true;
    s.restart.generation = 3;
    // A refused claim leaves the restart pending, whether the generation is old or the engine is
    // stopped. Otherwise the matching claim further down could not succeed.
    EXPECT_FALSE(claim_restart(s, 2));
    s.stopped = true;
    EXPECT_FALSE(claim_restart(s, 3));
    s.stopped = false;
    EXPECT_TRUE(claim_restart(s, 3));
    EXPECT_FALSE(s.restart.pending);
    EXPECT_FALSE(claim_restart(s, 3));  // only once
}

TEST(RestartTask, AStopDuringTheDelayCancelsIt) {
    HeadlessApp app;
    auto m = EngineManagers::of(app);
    ManualClock clock;
    std::optional<ScheduledRestart> next;
    {
        auto e = m.engine->lock();
        e->project_dir = "/unused";
        next = next_restart_delay(e->restart, clock.now());
        ASSERT_TRUE(next);
        // The stop comes after the restart was scheduled but before the task runs. It raises the
        // generation, so the number held in `next` is out of date when the task tries to claim it.
        stop_engine(*e);
    }
    EngineStartArgs args;
    args.project_dir = testing::fresh_dir("cancelled").string();
    // The guard above has ended by now, as the task has to take the lock itself. The manual clock
    // lets the delay pass without real waiting.
    engine_auto_restart_task({&app, m, &clock}, {next->generation, next->delay_ms, args});
    auto e = m.engine->lock();
    EXPECT_TRUE(e->stopped);
    EXPECT_EQ(e->restart.generation, next->generation + 1);  // only the stop moved it
    // A start writes this file before it looks for OpenCode, so its absence shows that no start
    // began, not merely that one failed.
    EXPECT_FALSE(fs::exists(fs::path(args.project_dir) / "opencode.jsonc"));  // no start ran
}

TEST(RestartTask, AClaimedRestartStartsAgainAndKeepsTheSeries) {
    HeadlessApp app;
    auto m = EngineManagers::of(app);
    ManualClock clock;
    fs::path root = testing::fresh_dir("claimed");
    // With no OpenCode to be found, the start fails after writing the configuration. That is
    // enough to show that it ran, without a real process.
    testing::ScopedEnv path("PATH", (root / "bin").c_str());
    testing::ScopedEnv home("HOME", root.c_str());
    testing::ScopedCwd cwd(root);
    std::optional<ScheduledRestart> next;
    {
        auto e = m.engine->lock();
        e->project_dir = "/unused";
        // Scheduling counts one more attempt, so 3 becomes 4. The automatic start must leave that
        // 4 in place, since a reset on each try would keep the delay from growing.
        e->restart.attempts = 3;
        next = next_restart_delay(e->restart, clock.now());
        ASSERT_TRUE(next);
    }
    auto before = clock.now();
    EngineStartArgs args;
    args.project_dir = (root / "project").string();
    args.runtime = kRuntimeDirect;
    // The folder has to exist, because a start refuses a missing one before it writes anything.
    fs::create_directories(args.project_dir);
    engine_auto_restart_task({&app, m, &clock}, {next->generation, next->delay_ms, args});
    EXPECT_EQ(clock.now() - before, std::chrono::milliseconds(next->delay_ms));  // it waited out the delay
    // The start ran (and failed: no OpenCode here), as an automatic restart.
    EXPECT_TRUE(fs::exists(root / "project" / "opencode.jsonc"));
    auto e = m.engine->lock();
    EXPECT_FALSE(e->restart.pending);
    EXPECT_EQ(e->restart.attempts, 4u);
    // The increase by one comes from the start itself, which stops the old engine before it
    // searches for OpenCode.
    EXPECT_EQ(e->restart.generation, next->generation + 1);
    EXPECT_FALSE(e->child);
}

TEST(StartupWatch, EarlyExitMessageTable) {
    // A stream that is blank after trimming gets no section, and a missing exit code is shown as
    // -1. The last case fixes the order of steps: of 8002 characters the newline is trimmed first
    // and then the last 8000 are kept. Cutting first would leave just 7999 a.
    struct Case {
        std::optional<int32_t> code;
        std::string out, err, want;
    } cases[] = {
        {3, "", "boom\n", "OpenCode exited immediately with status 3.\n\nstderr:\nboom"},
        {0, "  \n", "", "OpenCode exited immediately with status 0."},
        {std::nullopt, " hi ", "e", "OpenCode exited immediately with status -1.\n\nstdout:\nhi\n\nstderr:\ne"},
        {1, "x" + std::string(8000, 'a') + "\n", "",
         "OpenCode exited immediately with status 1.\n\nstdout:\n" + std::string(8000, 'a')},
    };
    for (auto& c : cases) {
        StartupOutput out;
        out.append(false, c.out);
        out.append(true, c.err);
        out.mark_exited(c.code);
        EXPECT_EQ(early_exit_message(out.snapshot()), c.want);
    }
}

TEST(StartupWatch, BoundedAndWokenByTheEnd) {
    auto out = std::make_shared<StartupOutput>();
    for (int i = 0; i < 100; ++i) out->append(true, std::string(1000, 'z'));
    // 100000 characters went in, so the limit has to hold while output is being appended, not just
    // when a message is made from it.
    EXPECT_LE(out->snapshot().err.size(), 16000u);
    EXPECT_FALSE(out->wait_for_exit_until(std::chrono::steady_clock::now() + 20ms));
    std::thread t([out] {
        std::this_thread::sleep_for(50ms);
        out->mark_exited(7);
    });
    // The 10 s are an upper limit. The wait returns when the thread marks the end, after about 50
    // ms.
    EXPECT_TRUE(out->wait_for_exit_until(std::chrono::steady_clock::now() + 10s));
    t.join();
    EXPECT_EQ(out->snapshot().exit_code, 7);
}

TEST(StartupWatch, AnEndSeenAfterTheDeadlineDoesNotCountForALateWaiter) {
    // The waiting thread may wake long after its deadline on a busy machine:
    // only when the end was seen decides.
    auto deadline = std::chrono::steady_clock::now() - 1s;
    // The end is given an explicit time on either side of a deadline that has already passed: 1 ms
    // before it counts, 1 ms after it does not. The exit is recorded in both cases; only the
    // answer of the wait differs.
    for (auto [at, counts] : {std::pair{deadline - 1ms, true}, std::pair{deadline + 1ms, false}}) {
        StartupOutput out;
        out.mark_exited(1, at);
        EXPECT_EQ(out.wait_for_exit_until(deadline), counts);
        EXPECT_TRUE(out.snapshot().exited);
    }
}

TEST(StartupWatch, ListeningIsSaidOnStandardOutputEvenAcrossChunks) {
    // The line has to be put together from pieces of one stream. In "after a long chunk" the
    // unfinished last line must survive the 40000 characters before it, although the stored output
    // is bounded. Pieces from different streams are not joined, and the same text on standard
    // error does not count.
    struct Case {
        const char* name;
        std::vector<std::pair<bool, std::string>> chunks;  // (stderr?, text)
        bool listening;
    } cases[] = {
        {"one line", {{false, "opencode server listening on http://127.0.0.1:4096\n"}}, true},
        {"after other output", {{false, "Warning: x\n"}, {false, "opencode server listening on http://h:1\n"}}, true},
        {"split across chunks", {{false, "opencode ser"}, {false, "ver listen"}, {false, "ing on http://h:1\n"}}, true},
        {"after a long chunk", {{false, std::string(40000, 'a') + "\nopencode server "}, {false, "listening on x\n"}}, true},
        {"on standard error", {{true, "opencode server listening on http://h:1\n"}}, false},
        {"split between the streams", {{false, "opencode server "}, {true, "listening on x\n"}}, false},
        {"something else", {{false, "opencode server starting\n"}}, false},
    };
    for (const auto& c : cases) {
        StartupOutput out;
        for (const auto& [err, text] : c.chunks) out.append(err, text);
        // All output is already there, so a short wait will do. The cases without the line use the
        // full 10 ms.
        EXPECT_EQ(out.wait_for_listening_until(std::chrono::steady_clock::now() + 10ms), c.listening) << c.name;
    }
}

TEST(StartupWatch, TheListeningWaitEndsAtTheLineTheEndOrAnInterrupt) {
    using Act = void (*)(StartupOutput&);
    struct Case {
        const char* name;
        Act act;
        bool listening;
    } cases[] = {
        {"the line", [](StartupOutput& o) { o.append(false, "opencode server listening on http://h:1\n"); }, true},
        {"the end", [](StartupOutput& o) { o.mark_exited(1); }, false},
        {"an interrupt", [](StartupOutput& o) { o.interrupt(); }, false},
    };
    for (const auto& c : cases) {
        auto out = std::make_shared<StartupOutput>();
        std::thread t([out, act = c.act] {
            std::this_thread::sleep_for(50ms);
            act(*out);
        });
        auto begun = std::chrono::steady_clock::now();
        // The deadline is 60 s but the call must return within 30 s, so a wait that merely ran out
        // would fail even where false is the expected answer.
        EXPECT_EQ(out->wait_for_listening_until(begun + 60s), c.listening) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - begun, 30s) << c.name;
        t.join();
    }
    // With no line, no end and no interrupt, the deadline itself ends the wait.
    StartupOutput silent;
    EXPECT_FALSE(silent.wait_for_listening_until(std::chrono::steady_clock::now() + 20ms));
}

// Leaving clears the record at once and hands back the running child with
// what its end needs to let OpenCode store what it accepted: its address,
// credentials and folder, and whether it ever said that it listens.
TEST(LeaveEngine, ClearsTheRecordAndHandsBackTheRunningChild) {
    for (bool automatic : {false, true}) {
        for (bool served : {false, true}) {
            SCOPED_TRACE(std::string(automatic ? "automatic" : "by command") + (served ? ", served" : ", never served"));
            int kills = 0;
            EngineState s = running_state(&kills);
            s.startup = std::make_shared<StartupOutput>();
            if (served) s.startup->append(false, "opencode server listening on http://127.0.0.1:4000\n");
            // Set to something other than the default, to show that leaving puts the runtime back
            // to direct.
            s.runtime = kRuntimeOrchestrator;
            s.restart.attempts = 4;
            s.restart.pending = true;
            s.restart.generation = 9;
            LeavingEngine leaving = leave_engine(s, automatic);
            // Leaving does not kill. The child is moved out of the record alive, and whoever
            // receives it is responsible for ending it.
            EXPECT_EQ(kills, 0);
            ASSERT_TRUE(leaving.child);
            EXPECT_EQ(leaving.server.base_url, "http://127.0.0.1:4000");
            EXPECT_EQ(leaving.server.username, "u");
            EXPECT_EQ(leaving.server.password, "p");
            // Just the project folder is handed over; the other workspace path, /work/q, is not.
            EXPECT_EQ(leaving.folders, (std::vector<std::string>{"/work/p"}));
            EXPECT_EQ(leaving.served, served);
            EXPECT_FALSE(s.child);
            EXPECT_FALSE(s.startup);
            // With the id back at 0, late output or the end of spawn 5 no longer matches the
            // record and cannot change it.
            EXPECT_EQ(s.spawn_id, 0u);
            EXPECT_TRUE(s.stopped);
            EXPECT_TRUE(s.exited);
            EXPECT_EQ(s.runtime, kRuntimeDirect);
            // An automatic restart keeps its count of 4 so that the series goes on, while a stop
            // by command starts again from 0.
            EXPECT_EQ(s.restart.attempts, automatic ? 4u : 0u);
            EXPECT_FALSE(s.restart.pending);
            // Raised from 9 to 10, so a restart task still waiting with generation 9 can no longer
            // claim its turn.
            EXPECT_EQ(s.restart.generation, 10u);
            EXPECT_TRUE(s.workspace_paths.empty());
            EXPECT_FALSE(s.project_dir || s.base_url || s.port || s.opencode_password || s.last_stderr);
            EXPECT_FALSE(s.prefer_sidecar);
            auto info = engine_info_snapshot(s);
            EXPECT_EQ(info["running"], false);
            EXPECT_EQ(info["opencodePassword"], nullptr);
        }
    }
    // stop_engine kills at once.
    int kills = 0;
    EngineState killed = running_state(&kills);
    stop_engine(killed);
    EXPECT_EQ(kills, 1);
    EXPECT_FALSE(killed.child || killed.project_dir);
    // Without a child the record is cleared all the same (a daemon-run engine
    // holds no child), and there is nothing to end.
    EngineState orch;
    orch.runtime = kRuntimeOrchestrator;
    orch.project_dir = "/p";
    orch.opencode_password = "secret";
    LeavingEngine none = leave_engine(orch, false);
    EXPECT_FALSE(none.child);
    // Without a child no folders are handed over, even though the record had a project.
    EXPECT_TRUE(none.folders.empty());
    EXPECT_EQ(orch.runtime, kRuntimeDirect);
    EXPECT_FALSE(orch.project_dir || orch.opencode_password);
}

TEST(EngineInfoSnapshot, RunningEndedAndFresh) {
    EngineState fresh;
    // The whole object is compared: values that are not set appear as null and are not left out.
    EXPECT_EQ(engine_info_snapshot(fresh),
              (json{{"running", false},      {"runtime", "direct"},   {"baseUrl", nullptr},
                    {"projectDir", nullptr}, {"hostname", nullptr},    {"port", nullptr},
                    {"opencodeUsername", nullptr}, {"opencodePassword", nullptr}, {"pid", nullptr},
                    {"lastStdout", nullptr}, {"lastStderr", nullptr}}));
    int kills = 0;
    EngineState s = running_state(&kills);
    auto info = engine_info_snapshot(s);
    EXPECT_EQ(info["running"], true);
    EXPECT_EQ(info["pid"], 4242);
    EXPECT_EQ(info["baseUrl"], "http://127.0.0.1:4000");
    EXPECT_EQ(info["port"], 4000);
    // The cast is valid because running_state put a FakeChild there. The record is not told of the
    // end, so the next snapshot has to find it by asking the child.
    static_cast<FakeChild*>(s.child.get())->ended = true;
    // Taking a snapshot can change the record: when the child turns out to have ended, the record
    // lets go of it.
    info = engine_info_snapshot(s);
    EXPECT_EQ(info["running"], false);
    EXPECT_EQ(info["pid"], nullptr);
    EXPECT_FALSE(s.child);  // released,
    EXPECT_EQ(kills, 0);    // not killed
}

TEST(EngineRestartArgs, NeedAProjectFolder) {
    EngineState s;
    EXPECT_FALSE(engine_restart_args(s));
    // A blank folder counts as none, and " /p " below is trimmed, so a restart gets a usable path
    // or no arguments at all.
    s.project_dir = "   ";
    EXPECT_FALSE(engine_restart_args(s));
    s.project_dir = " /p ";
    // Both options are set away from their defaults, to show that a restart keeps them.
    s.opencode_enable_exa = true;
    s.tarnwell_remote_access = true;
    auto a = engine_restart_args(s);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->project_dir, "/p");
    EXPECT_TRUE(a->opencode_enable_exa);
    EXPECT_TRUE(a->tarnwell_remote_access);
    EXPECT_EQ(a->runtime, kRuntimeDirect);
}

}  // namespace
}  // namespace corvina::engine
