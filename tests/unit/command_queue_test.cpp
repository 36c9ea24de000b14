// The command thread: a long command (engine_doctor on an OpenCode that
// hangs) holds it, yet the router commands answer from the task pool as they
// arrive, and the application's exit cuts the long command short. The readers
// of the build's constants answer on the caller's thread, never behind it.
#include "lib/command_queue.h"
#include "support/proc_file.h"
#include "lib/lifecycle.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <thread>

namespace corvina {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An `opencode` whose runs note their pid and then never end.
fs::path hanging_opencode(const fs::path& dir) {
    fs::path program = dir / "opencode";
    testing::write_file(program, "#!/bin/sh\necho $$ >> '" + (dir / "runs").string() + "'\nexec /bin/sleep 300\n");
    ::chmod(program.c_str(), 0755);
    return program;
}

pid_t wait_for_first_run(const fs::path& dir, std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream in(dir / "runs");
        pid_t pid = 0;
        if (in >> pid && pid > 0) return pid;
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

bool gone_within(pid_t pid, std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::string s = testing::read_proc_file("/proc/" + std::to_string(pid) + "/stat");
        auto close = s.rfind(')');
        if (close == std::string::npos || s[close + 2] == 'Z') return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
}

struct Answer {
    std::promise<Reply> promise;
    std::future<Reply> future = promise.get_future();
    ReplyFn fn() {
        return [this](Reply r) { promise.set_value(std::move(r)); };
    }
    bool ready() { return future.wait_for(0s) == std::future_status::ready; }
};

TEST(CommandQueue, RouterCommandsAnswerWhileALongCommandRunsAndTheExitEndsIt) {
    HeadlessApp app;
    fs::path dir = testing::fresh_dir("queue");
    CommandQueue queue(app);
    Answer doctor;
    queue.submit("engine_doctor", Payload{{{"opencodeBinPath", hanging_opencode(dir).string()}}}, doctor.fn());
    pid_t hung = wait_for_first_run(dir, 30s);
    ASSERT_GT(hung, 0) << "the diagnostic run never began";

    // Each answers (whatever it finds without a router) while the doctor holds the thread.
    for (const char* name : {"relaywick_info", "relaywick_status", "relaywick_config_set"}) {
        Answer router;
        queue.submit(name, Payload{{{"key", "k"}}}, router.fn());
        ASSERT_EQ(router.future.wait_for(60s), std::future_status::ready) << name;
        EXPECT_FALSE(doctor.ready()) << name << " waited for the doctor";
    }
    Answer unknown;
    queue.submit("relaywick_infos", Payload{}, unknown.fn());
    Answer info;
    queue.submit("engine_info", Payload{}, info.fn());

    // The exit stops the hung run at once; the doctor answers with what it saw.
    on_run_event(app, RunEvent::exit_requested);
    ASSERT_EQ(doctor.future.wait_for(30s), std::future_status::ready);
    Reply r = doctor.future.get();
    ASSERT_TRUE(r.ok) << r.body;
    json j = json::parse(r.body);
    EXPECT_EQ(j["found"], true);
    EXPECT_EQ(j["version"], nullptr);
    EXPECT_EQ(j["serveHelpStatus"], nullptr);
    EXPECT_EQ(j["notes"], json::array({"Using OPENCODE_BIN_PATH: " + (dir / "opencode").string(),
                                       "opencode serve --help was stopped because Corvina is exiting",
                                       "opencode --version was not run: Corvina is exiting"}));
    EXPECT_TRUE(gone_within(hung, 5s));
    std::ifstream runs(dir / "runs");
    EXPECT_EQ(std::count(std::istreambuf_iterator<char>(runs), {}, '\n'), 1) << "a run began after the exit";

    // Queued commands still answer in order behind it.
    ASSERT_EQ(unknown.future.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(unknown.future.get().body, "Command relaywick_infos not found");
    ASSERT_EQ(info.future.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(info.future.get().ok);
}

// app_build_info and updater_environment answer at once on the calling
// thread, whether the queue is idle or a long command holds it.
TEST(CommandQueue, ReadersOfConstantsAnswerOnTheCallersThreadEvenBehindALongCommand) {
    HeadlessApp app;
    fs::path dir = testing::fresh_dir("queue-cheap");
    CommandQueue queue(app);
    auto answered_here = [&](const char* name, const char* when) {
        Answer answer;
        std::thread::id answered_on;
        queue.submit(name, Payload{}, [&](Reply r) {
            answered_on = std::this_thread::get_id();
            answer.promise.set_value(std::move(r));
        });
        ASSERT_TRUE(answer.ready()) << name << " was not answered before submit returned, " << when;
        EXPECT_EQ(answered_on, std::this_thread::get_id()) << name << ", " << when;
        EXPECT_TRUE(answer.future.get().ok) << name << ", " << when;
    };
    for (const char* name : {"app_build_info", "updater_environment"}) answered_here(name, "the queue idle");

    Answer doctor, queued;
    queue.submit("engine_doctor", Payload{{{"opencodeBinPath", hanging_opencode(dir).string()}}}, doctor.fn());
    ASSERT_GT(wait_for_first_run(dir, 30s), 0) << "the diagnostic run never began";
    queue.submit("engine_info", Payload{}, queued.fn());
    for (const char* name : {"app_build_info", "updater_environment"}) {
        answered_here(name, "a command running and one queued");
    }
    EXPECT_FALSE(doctor.ready());
    EXPECT_FALSE(queued.ready()) << "a queued command overtook the running one";

    on_run_event(app, RunEvent::exit_requested);
    for (Answer* a : {&doctor, &queued}) ASSERT_EQ(a->future.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(queued.future.get().ok);
}


namespace reads {

const char* skill_text(const char* name) {
    static std::string text;
    text = std::string("---\nname: ") + name + "\ndescription: A skill of the test\n---\nDo the thing.\n";
    return text.c_str();
}

void write_skill(CommandQueue& queue, const fs::path& project, const char* name) {
    Answer written;
    queue.submit("install_skill_template",
                 Payload{{{"projectDir", project.string()},
                          {"name", name},
                          {"content", skill_text(name)},
                          {"overwrite", false},
                          {"scope", "workspace"}}},
                 written.fn());
    ASSERT_EQ(written.future.wait_for(60s), std::future_status::ready);
    Reply r = written.future.get();
    ASSERT_TRUE(r.ok && json::parse(r.body).value("ok", false)) << r.body;
}

}  // namespace reads

// While an engine command holds the command thread (and another waits behind
// it), the readers of skills, OpenCode commands and scheduled jobs answer
// beside it; the reads of what an engine start writes or of workspace state
// keep their place behind it, and so does every reader after them.
TEST(CommandQueue, ReadsOfWhatEngineCommandsLeaveAloneAnswerBesideThem) {
    HeadlessApp app;
    fs::path dir = testing::fresh_dir("queue-reads");
    fs::path project = dir / "project";
    fs::create_directories(project);
    CommandQueue queue(app);
    reads::write_skill(queue, project, "alpha");

    Answer doctor, info;
    queue.submit("engine_doctor", Payload{{{"opencodeBinPath", hanging_opencode(dir).string()}}}, doctor.fn());
    ASSERT_GT(wait_for_first_run(dir, 30s), 0) << "the diagnostic run never began";
    queue.submit("engine_info", Payload{}, info.fn());

    std::string p = project.string();
    struct Case {
        const char* name;
        json args;
        bool beside;
    };
    const Case cases[] = {
        {"list_local_skills", {{"projectDir", p}}, true},
        {"read_local_skill", {{"projectDir", p}, {"name", "alpha"}}, true},
        {"opencode_command_list", {{"scope", "workspace"}, {"projectDir", p}}, true},
        {"scheduler_list_jobs", {{"scopeRoot", p}}, true},
        // Behind these, and behind any other command, readers keep their place.
        {"read_opencode_config", {{"scope", "project"}, {"projectDir", p}}, false},
        {"workspace_tarnwell_read", {{"workspacePath", p}}, false},
        {"list_local_skills", {{"projectDir", p}}, false},
    };
    // Each answer notes whether the engine command had answered by then.
    std::vector<std::unique_ptr<Answer>> answers;
    std::vector<int> after_doctor(std::size(cases), -1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        answers.push_back(std::make_unique<Answer>());
        queue.submit(cases[i].name, Payload{cases[i].args}, [&, i](Reply r) {
            after_doctor[i] = doctor.ready() ? 1 : 0;
            answers[i]->promise.set_value(std::move(r));
        });
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (!cases[i].beside) continue;
        ASSERT_EQ(answers[i]->future.wait_for(60s), std::future_status::ready) << cases[i].name;
        Reply r = answers[i]->future.get();
        EXPECT_TRUE(r.ok) << cases[i].name << ": " << r.body;
        if (cases[i].name == std::string("read_local_skill")) EXPECT_NE(r.body.find("alpha"), std::string::npos) << r.body;
    }
    on_run_event(app, RunEvent::exit_requested);
    ASSERT_EQ(info.future.wait_for(30s), std::future_status::ready);
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (!cases[i].beside) ASSERT_EQ(answers[i]->future.wait_for(30s), std::future_status::ready) << cases[i].name;
        EXPECT_EQ(after_doctor[i], cases[i].beside ? 0 : 1)
            << cases[i].name << (cases[i].beside ? " waited for the engine command" : " overtook the engine command");
    }
}

// A reader behind a command that may write what it reads keeps its place and
// sees the write, even while an engine command holds the thread.
TEST(CommandQueue, AReadBehindAWriteSeesIt) {
    HeadlessApp app;
    fs::path dir = testing::fresh_dir("queue-read-after-write");
    fs::path project = dir / "project";
    fs::create_directories(project);
    CommandQueue queue(app);

    Answer doctor, written, listed;
    queue.submit("engine_doctor", Payload{{{"opencodeBinPath", hanging_opencode(dir).string()}}}, doctor.fn());
    ASSERT_GT(wait_for_first_run(dir, 30s), 0) << "the diagnostic run never began";
    queue.submit("install_skill_template",
                 Payload{{{"projectDir", project.string()},
                          {"name", "beta"},
                          {"content", reads::skill_text("beta")},
                          {"overwrite", false},
                          {"scope", "workspace"}}},
                 written.fn());
    queue.submit("list_local_skills", Payload{{{"projectDir", project.string()}}}, listed.fn());

    on_run_event(app, RunEvent::exit_requested);
    ASSERT_EQ(written.future.wait_for(30s), std::future_status::ready);
    Reply w = written.future.get();
    ASSERT_TRUE(w.ok && json::parse(w.body).value("ok", false)) << w.body;
    ASSERT_EQ(listed.future.wait_for(30s), std::future_status::ready);
    Reply r = listed.future.get();
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_NE(r.body.find("\"beta\""), std::string::npos) << "the list did not see the write before it: " << r.body;
}

}  // namespace
}  // namespace corvina
