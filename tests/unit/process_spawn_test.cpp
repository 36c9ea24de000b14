// Children started with spawn_child: their events, exec failures, explicit
// environment and working folder, and stops that reach the whole process
// group.
#include "support/test_env.h"
#include "support/proc_file.h"
#include "util/child_env.h"
#include "util/child_record.h"
#include "util/child_tmp.h"
#include "util/process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <fstream>
#include <thread>

namespace corvina {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// spec.env is the child's whole environment, not an addition to the test's own. PATH lets scripts
// find tools such as sleep and ps; tests that need more variables append them.
SpawnSpec sh(const std::string& script) {
    SpawnSpec spec;
    spec.program = "/bin/sh";
    spec.args = {"-c", script};
    spec.env = {"PATH=/usr/bin:/bin"};
    return spec;
}

// What collect saw up to "closed" or its timeout. An empty status means that no end was reported,
// and kinds keeps the order of arrival.
struct Collected {
    std::string out, err;
    std::optional<ExitStatus> status;
    std::vector<ChildEvent::Kind> kinds;
    bool closed = false;
};

// Reads events until the channel closes. The one deadline covers the whole loop, so steady output
// cannot extend it. On timeout it returns what it has with closed still false, which callers have
// to check.
Collected collect(ChildEvents& events, std::chrono::milliseconds timeout = 30s) {
    Collected c;
    auto until = std::chrono::steady_clock::now() + timeout;
    while (!c.closed) {
        auto e = events.pop_until(until);
        if (!e) break;
        c.kinds.push_back(e->kind);
        switch (e->kind) {
        case ChildEvent::Kind::stdout_data: c.out += e->data; break;
        case ChildEvent::Kind::stderr_data: c.err += e->data; break;
        case ChildEvent::Kind::terminated: c.status = e->status; break;
        case ChildEvent::Kind::closed: c.closed = true; break;
        // Other kinds, such as errors, leave their mark only in kinds.
        default: break;
        }
    }
    return c;
}

// Reads the state letter from /proc/<pid>/stat. In "12 (sh) S 1" the last ")" is followed by a
// blank and then the letter, hence the offset of 2. The search runs from the end because a program
// name may itself contain ")". A zombie, state Z, counts as not alive, and so does a text without
// ")".
bool alive(pid_t pid) {
    std::string s = testing::read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    auto close = s.rfind(')');
    return close != std::string::npos && s[close + 2] != 'Z';
}

// Polls, because a process may need a moment to disappear after the signal. True also means
// "zombie", so tests that care about collection look for the /proc entry as well.
bool gone_within(pid_t pid, std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (alive(pid)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Waits for a script to write its pid. The shell creates the file before echo fills it, so a
// missing or empty file is opened again until the deadline. The result 0 means that none came;
// callers must rule it out before they use the pid.
pid_t read_pid(const fs::path& file, std::chrono::milliseconds timeout = 30s) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream in(file);
        pid_t pid = 0;
        if (in >> pid && pid > 0) return pid;
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

TEST(SpawnChild, DeliversOutputThenTheEndThenClosed) {
    struct Case {
        std::string script;
        std::string out, err;
        // Just one of code and signal is set: "exit 3" gives code 3 and no signal, while a shell
        // that kills itself gives SIGKILL and no code.
        std::optional<int32_t> code;
        std::optional<int> signal;
    } cases[] = {
        {"printf 'hello'; printf 'oops' >&2; exit 3", "hello", "oops", 3, std::nullopt},
        {"printf '\\342\\202\\254'", "\xE2\x82\xAC", "", 0, std::nullopt},
        {"kill -9 $$", "", "", std::nullopt, SIGKILL},
    };
    for (auto& c : cases) {
        auto s = spawn_child(sh(c.script));
        ASSERT_TRUE(s.ok()) << s.error();
        auto got = collect(*s->events);
        EXPECT_TRUE(got.closed) << c.script;
        EXPECT_EQ(got.out, c.out) << c.script;
        EXPECT_EQ(got.err, c.err) << c.script;
        ASSERT_TRUE(got.status) << c.script;
        EXPECT_EQ(got.status->code, c.code) << c.script;
        EXPECT_EQ(got.status->signal, c.signal) << c.script;
        // Guards the index below: with fewer than two events the unsigned subtraction would wrap
        // around.
        ASSERT_GE(got.kinds.size(), 2u);
        EXPECT_EQ(got.kinds[got.kinds.size() - 2], ChildEvent::Kind::terminated);
        // The end has been reported by now, so the handle must know of it without a further wait.
        EXPECT_TRUE(s->child->has_exited());
        // After "closed" the channel keeps answering "closed".
        EXPECT_EQ(s->events->pop().kind, ChildEvent::Kind::closed);
    }
}

// A failed start has to come back from spawn_child itself, not as a child that starts and then
// exits with an error code.
TEST(SpawnChild, ExecFailuresAreSpawnErrors) {
    fs::path dir = testing::fresh_dir("spawn-fail");
    testing::write_file(dir / "not-executable", "#!/bin/sh\nexit 0\n");
    struct Case {
        SpawnSpec spec;
        std::string want;
    } cases[] = {
        {command_for_program(dir / "missing"), "No such file or directory"},
        {command_for_program(dir / "not-executable"), "Permission denied"},
        {[&] {
             // Here the program exists and only the working folder is missing; the failure must be
             // reported in the same way.
             auto s = sh("true");
             s.cwd = dir / "no-such-folder";
             return s;
         }(),
         "No such file or directory"},
    };
    for (auto& c : cases) {
        auto s = spawn_child(c.spec);
        ASSERT_FALSE(s.ok()) << c.spec.program;
        // Only the system's reason is looked for, so the words around it may change.
        EXPECT_NE(s.error().find(c.want), std::string::npos) << s.error();
    }
}

TEST(SpawnChild, ExplicitEnvironmentWorkingFolderAndOwnGroup) {
    fs::path dir = testing::fresh_dir("spawn-env");
    SpawnSpec spec;
    // Run directly, not through sh, because a shell may add variables of its own, such as PWD, and
    // the output must be exactly one line.
    spec.program = "/usr/bin/env";
    spec.env = {"ONLY=this"};
    auto env = spawn_child(spec);
    ASSERT_TRUE(env.ok());
    EXPECT_EQ(collect(*env->events).out, "ONLY=this\n");

    // Prints four lines in a fixed order: folder, group id, the shell's own pid and what it read
    // from its input. tr removes the blanks that ps pads the group id with.
    auto s = sh("pwd; ps -o pgid= -p $$ | tr -d ' '; echo $$; read x; echo \"stdin:$x\"");
    s.cwd = dir;
    auto run = spawn_child(s);
    ASSERT_TRUE(run.ok());
    auto got = collect(*run->events);
    std::istringstream lines(got.out);
    std::string cwd, pgid, pid, input;
    std::getline(lines, cwd);
    std::getline(lines, pgid);
    std::getline(lines, pid);
    std::getline(lines, input);
    // pwd may print the folder with links resolved, so the expected path is resolved too.
    EXPECT_EQ(fs::path(cwd), fs::canonical(dir));
    EXPECT_EQ(pgid, pid);  // leads a group of its own
    // The pid the shell sees is the one the handle gives, so no helper process stands between
    // them.
    EXPECT_EQ(pid, std::to_string(run->child->pid()));
    // read has to meet the end of input at once. An input left open would block the script until
    // collect gives up.
    EXPECT_EQ(input, "stdin:");  // no terminal input

    // A descriptor the core left inheritable does not reach the child.
    int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // F_DUPFD takes the lowest free number from 50 up, well away from the standard streams and
    // from the descriptor ls opens for the listing itself.
    int leaked = ::fcntl(null_fd, F_DUPFD, 50);  // a copy without close-on-exec
    ::close(null_fd);
    ASSERT_GE(leaked, 50);
    auto fds = spawn_child(sh("ls /proc/self/fd"));
    ASSERT_TRUE(fds.ok());
    // The copy is closed only after this, because it has to be open at the moment the child is
    // started.
    auto listed = collect(*fds->events).out;
    ::close(leaked);
    // The line feeds on both sides make the match a whole line, so 50 would not be found inside
    // 150.
    EXPECT_EQ(listed.find("\n" + std::to_string(leaked) + "\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find("0\n1\n2\n"), std::string::npos) << listed;
}

// Each leader starts a sleep in its own group, and a stop has to end both. An ignored signal stays
// ignored in programs started afterwards, so in the second script the sleep ignores SIGTERM as
// well and only SIGKILL can end the two.
TEST(SpawnChild, StopEndsTheWholeGroupEvenWhenTermIsIgnored) {
    struct Case {
        const char* name;
        const char* script;
    } cases[] = {
        {"listens", "sleep 300 & echo $! > \"$PIDFILE\"; wait"},
        {"ignores TERM", "trap '' TERM; sleep 300 & echo $! > \"$PIDFILE\"; while :; do sleep 1; done"},
    };
    for (auto& c : cases) {
        fs::path pidfile = testing::fresh_dir("group") / "grandchild.pid";
        auto spec = sh(c.script);
        // The path travels in the environment, so it needs no quoting inside the script text.
        spec.env.push_back("PIDFILE=" + pidfile.string());
        auto s = spawn_child(spec);
        ASSERT_TRUE(s.ok());
        pid_t leader = static_cast<pid_t>(s->child->pid());
        // The script writes this file after its trap, so once the pid is read the stop is sure to
        // meet a shell that ignores SIGTERM.
        pid_t grandchild = read_pid(pidfile);
        ASSERT_GT(grandchild, 0) << c.name;
        ASSERT_TRUE(alive(grandchild));
        auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(s->child->stop({300ms, 2000ms})) << c.name;
        // The sleep would last 300 seconds, so the wide limit still proves that the stop ended it,
        // even on a busy machine.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << c.name;
        // The leader must be gone when stop returns; the grandchild below gets a little time.
        EXPECT_FALSE(alive(leader)) << c.name;
        EXPECT_TRUE(gone_within(grandchild, 10s)) << c.name;
        auto got = collect(*s->events);
        EXPECT_TRUE(got.closed) << c.name;
        ASSERT_TRUE(got.status);
        // Any signal will do: the first shell falls to SIGTERM, the second to SIGKILL.
        EXPECT_TRUE(got.status->signal) << c.name;
    }
}

TEST(SpawnChild, DroppingTheHandleLetsTheChildRun) {
    // exec turns the shell into sleep under the same pid, so killing that pid later leaves no
    // other process behind.
    auto s = spawn_child(sh("exec sleep 300"));
    ASSERT_TRUE(s.ok());
    pid_t pid = static_cast<pid_t>(s->child->pid());
    auto events = s->events;
    s->child.reset();
    // Gives a signal sent by the drop time to arrive. Without the pause the child could still look
    // alive although it was about to die.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(alive(pid));
    // Ended from outside, it is still collected (no zombie stays behind).
    ::kill(pid, SIGKILL);
    auto got = collect(*events);
    EXPECT_TRUE(got.closed);
    EXPECT_TRUE(gone_within(pid, 10s));
    // gone_within is content with a zombie. The /proc entry vanishes only once the process has
    // been collected, so this is the stricter check.
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));
}

TEST(SpawnChild, AnEndedLeaderStaysCollectableAndItsLeftoversEndOnRelease) {
    fs::path pidfile = testing::fresh_dir("leftover") / "grandchild.pid";
    // The shell exits at once, while sleep runs on in the same group with the output pipes it
    // inherited.
    auto spec = sh("sleep 300 & echo $! > \"$PIDFILE\"; exit 0");
    spec.env.push_back("PIDFILE=" + pidfile.string());
    auto s = spawn_child(spec);
    ASSERT_TRUE(s.ok());
    pid_t leader = static_cast<pid_t>(s->child->pid());
    pid_t grandchild = read_pid(pidfile);
    ASSERT_GT(grandchild, 0);
    // The pump reports the end although the grandchild holds the pipes open.
    auto got = collect(*s->events);
    ASSERT_TRUE(got.closed);
    EXPECT_EQ(got.status->code, 0);
    // Held by its handle the ended leader stays a zombie: its group id is ours.
    EXPECT_TRUE(fs::exists("/proc/" + std::to_string(leader)));
    // The leader's end alone must not touch the rest of its group.
    EXPECT_TRUE(alive(grandchild));
    // Letting go of an ended leader collects it and kills what is left of its group, unlike a drop
    // while the leader still runs. Until then the zombie keeps the group id from being given to
    // another process.
    s->child.reset();
    EXPECT_TRUE(gone_within(grandchild, 10s));
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(leader)));
}

// The parent-death signal follows the thread that started a child: a child
// asked for by a thread that has ended since must still run.
TEST(SpawnChild, OutlivesTheThreadThatAskedForIt) {
    // Declared outside the thread, so the handle and the events outlive the lambda that starts the
    // child.
    std::optional<SpawnedChild> spawned;
    pid_t tid = 0;
    std::thread asker([&] {
        // The kernel's thread id, needed to find the thread under /proc/self/task.
        tid = static_cast<pid_t>(::syscall(SYS_gettid));
        auto s = spawn_child(sh("exec sleep 300"));
        if (s) spawned = std::move(*s);
    });
    asker.join();
    ASSERT_TRUE(spawned);
    // Once its task is gone the thread has ended in the kernel too.
    auto until = std::chrono::steady_clock::now() + 10s;
    // The join may return shortly before the kernel drops the task, and it is the kernel's view of
    // the thread that matters for the parent-death signal.
    while (fs::exists("/proc/self/task/" + std::to_string(tid)) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_FALSE(fs::exists("/proc/self/task/" + std::to_string(tid)));
    // Had the thread's end sent SIGKILL, the child would have died of it
    // before the stop's SIGTERM could reach it.
    EXPECT_TRUE(spawned->child->stop({2000ms, 2000ms}));
    auto got = collect(*spawned->events);
    ASSERT_TRUE(got.status);
    // SIGTERM and not SIGKILL is the proof: the child was still running when the stop reached it.
    EXPECT_EQ(got.status->signal, SIGTERM);
}

TEST(SpawnChild, RecordsEachChildUntilItsEnd) {
    fs::path file = testing::fresh_dir("spawn-record") / "children.json";
    // One record serves the whole process, so the test lets go of it again at the end.
    auto& record = ChildRecord::shared();
    record.take_over(file);
    // Reads the file anew on each call, so the checks see what is on disk and not what is held in
    // memory.
    auto recorded = [&] { return parse_child_record(testing::read_file(file))->children; };
    auto s = spawn_child(sh("exec sleep 300"));
    ASSERT_TRUE(s.ok());
    pid_t pid = static_cast<pid_t>(s->child->pid());
    auto listed = recorded();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].pid, pid);
    // The start time goes with the pid because a pid alone may later belong to another process.
    EXPECT_EQ(listed[0].start_time, read_proc_stat(pid)->start_time);
    EXPECT_EQ(listed[0].program, "/bin/sh");
    s->child->stop({100ms, 2000ms});
    EXPECT_TRUE(collect(*s->events).closed);
    // The pump lets go of the entry before it reports the end.
    EXPECT_TRUE(recorded().empty());
    record.release();
}

// Private temporary folders: set for the test, off again after it.
class ChildTmpRoot {
public:
    // The root is a subfolder that is not created here. The check is non-fatal because
    // GoogleTest's fatal ones cannot be used in a constructor.
    explicit ChildTmpRoot(const std::string& name) : m_root(testing::fresh_dir(name) / "tmp") {
        auto set = set_child_tmp_root(m_root);
        EXPECT_TRUE(set.ok()) << set.error();
    }
    // The setting belongs to the whole process. As a destructor this also runs when a fatal check
    // leaves the test early, so later tests start without a root.
    ~ChildTmpRoot() { (void)set_child_tmp_root({}); }
    const fs::path& path() const { return m_root; }
    std::vector<fs::path> entries() const {
        std::vector<fs::path> out;
        std::error_code ec;
        // The error code keeps a missing root from throwing; it then counts as having no entries.
        for (auto& e : fs::directory_iterator(m_root, ec)) out.push_back(e.path());
        return out;
    }

private:
    fs::path m_root;
};

// Reads the child's output until it holds a whole line.
std::string first_line(ChildEvents& events) {
    std::string out;
    auto until = std::chrono::steady_clock::now() + 30s;
    while (out.find('\n') == std::string::npos) {
        auto e = events.pop_until(until);
        if (!e || e->kind == ChildEvent::Kind::closed) break;
        if (e->kind == ChildEvent::Kind::stdout_data) out += e->data;
    }
    return out.substr(0, out.find('\n'));
}

TEST(ChildTmp, EachChildHasItsOwnTmpdirUntilItEnds) {
    ChildTmpRoot root("child-tmp-own");
    // The core's own TMPDIR is not what the child gets.
    auto spec = sh("printf '%s\\n' \"$TMPDIR\"; head -c 4096 /dev/zero > \"$TMPDIR/lib.so\"; exec sleep 30");
    // Competes with the private folder on purpose; the child must see the latter, not /tmp.
    spec.env.push_back("TMPDIR=/tmp");
    auto a = spawn_child(spec);
    auto b = spawn_child(spec);
    ASSERT_TRUE(a.ok()) << a.error();
    ASSERT_TRUE(b.ok()) << b.error();
    fs::path dir_a = first_line(*a->events), dir_b = first_line(*b->events);
    EXPECT_EQ(dir_a.parent_path(), root.path());
    EXPECT_EQ(dir_b.parent_path(), root.path());
    // Both children come from the same spec, so the difference can only be made at the start of
    // each.
    EXPECT_NE(dir_a, dir_b);
    struct stat st{};
    ASSERT_EQ(::stat(dir_a.c_str(), &st), 0) << dir_a;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(root.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A stop removes the folder with what the child left in it; the other
    // child keeps its own.
    ASSERT_TRUE(a->child->stop(StopTimeouts{2s, 2s}));
    // Checked without a wait: the folder has to be gone by the time stop returns, and since it
    // held a file the removal must be recursive.
    EXPECT_FALSE(fs::exists(dir_a));
    EXPECT_TRUE(fs::is_directory(dir_b));
    // A child that dies of its own accord loses it too, by the time its end
    // is reported.
    ::kill(static_cast<pid_t>(b->child->pid()), SIGKILL);
    auto got = collect(*b->events);
    ASSERT_TRUE(got.status);
    EXPECT_FALSE(fs::exists(dir_b));
    EXPECT_TRUE(root.entries().empty());
}

TEST(ChildTmp, ADroppedHandleOrAFailedStartLeavesNothing) {
    ChildTmpRoot root("child-tmp-dropped");
    auto s = spawn_child(sh("printf '%s\\n' \"$TMPDIR\"; exit 0"));
    ASSERT_TRUE(s.ok()) << s.error();
    auto events = s->events;
    // The handle may go before the child has ended, so the removal cannot depend on it.
    s->child.reset();
    auto got = collect(*events);
    ASSERT_TRUE(got.status);
    EXPECT_EQ(fs::path(got.out.substr(0, got.out.find('\n'))).parent_path(), root.path());
    EXPECT_TRUE(root.entries().empty());

    // Only the program is wrong, so the start fails at exec. A folder made ready for this child
    // must be taken away again.
    SpawnSpec missing = sh("true");
    missing.program = root.path() / "no-such-program";
    EXPECT_FALSE(spawn_child(missing).ok());
    EXPECT_TRUE(root.entries().empty());
}

TEST(ChildTmp, WithoutARootTheChildKeepsTheTmpdirItWasGiven) {
    (void)set_child_tmp_root({});
    auto spec = sh("printf '%s' \"$TMPDIR\"");
    // The same kind of entry that was replaced in the first test must pass through unchanged when
    // no root is set.
    spec.env.push_back("TMPDIR=/var/tmp");
    auto s = spawn_child(spec);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(collect(*s->events).out, "/var/tmp");
}

TEST(ChildTmp, SettingTheRootRemovesOnlyFoldersWhoseMakerIsGone) {
    fs::path root = testing::fresh_dir("child-tmp-stale") / "tmp";
    auto self = read_proc_stat(::getpid());
    ASSERT_TRUE(self);
    // A child's folder is named after its maker: pid, start time and a suffix, joined by dots.
    // Both numbers have to match a running process for the folder to be kept.
    std::string me = std::to_string(::getpid()) + "." + std::to_string(self->start_time);
    // A process that has ended: its pid with the start time it had.
    auto ended = spawn_child(sh("exit 0"));
    ASSERT_TRUE(ended.ok());
    pid_t ended_pid = static_cast<pid_t>(ended->child->pid());
    // Read while the handle is still held: even if the shell has already exited, its zombie keeps
    // the /proc entry with the start time.
    auto ended_stat = read_proc_stat(ended_pid);
    ASSERT_TRUE(ended_stat);
    collect(*ended->events);
    // Lets the zombie be collected, so that the pid no longer stands for this process when the
    // root is set.
    ended->child.reset();
    struct Case {
        std::string name;
        bool kept;
    } cases[] = {
        {me + ".aaaaaa", true},                                                    // this process runs
        {std::to_string(::getpid()) + "." + std::to_string(self->start_time + 1) + ".bbbbbb", false},  // pid reused
        {std::to_string(ended_pid) + "." + std::to_string(ended_stat->start_time) + ".cccccc", false},
        {"notes", true},   // not a child's folder
        {"1.0.dddddd", true},  // no pid a child's maker can have
    };
    // Each folder gets a file, so one that is to go cannot be removed by a plain rmdir.
    for (auto& c : cases) testing::write_file(root / c.name / "lib.so", "x");
    // The root is turned off again before the result is checked, so a failed check does not leave
    // it set for later tests.
    auto removed = set_child_tmp_root(root);
    (void)set_child_tmp_root({});
    ASSERT_TRUE(removed.ok()) << removed.error();
    // The two are the folder with this pid but a start time one higher, and the one of the ended
    // shell.
    EXPECT_EQ(removed->size(), 2u);
    for (auto& c : cases) EXPECT_EQ(fs::exists(root / c.name), c.kept) << c.name;
}

TEST(ChildEvents, DropsOutputBeyondItsLimitButNeverTheEnd) {
    // The limit is 10 bytes of output. The first 8 fit; 6 more would make 14, so that event is
    // dropped whole and not cut to 2 bytes. The error text is 11 bytes long and still gets
    // through, as the limit concerns output alone.
    ChildEvents events(10);
    events.push({ChildEvent::Kind::stdout_data, 1, "12345678", {}});
    events.push({ChildEvent::Kind::stderr_data, 1, "abcdef", {}});  // over the limit: dropped
    events.push({ChildEvent::Kind::error, 1, "read failed", {}});
    events.push({ChildEvent::Kind::terminated, 1, {}, {7, std::nullopt}});
    events.push({ChildEvent::Kind::closed, 1, {}, {}});
    std::vector<ChildEvent::Kind> kinds;
    // Five events went in and four come out; a fifth pop would wait for something that was never
    // queued.
    for (int i = 0; i < 4; ++i) kinds.push_back(events.pop().kind);
    EXPECT_EQ(kinds, (std::vector<ChildEvent::Kind>{ChildEvent::Kind::stdout_data, ChildEvent::Kind::error,
                                                     ChildEvent::Kind::terminated, ChildEvent::Kind::closed}));
    // On an empty channel the wait ends at its deadline with no event.
    EXPECT_FALSE(ChildEvents().pop_until(std::chrono::steady_clock::now() + 20ms));
}

TEST(RunCommand, CollectsOutputAndStopsAtTheDeadline) {
    auto done = run_command(sh("echo out; echo err >&2; exit 4"), 10s);
    ASSERT_TRUE(done.ok());
    EXPECT_FALSE(done->timed_out);
    EXPECT_EQ(done->out, "out\n");
    EXPECT_EQ(done->err, "err\n");
    ASSERT_TRUE(done->status);
    EXPECT_EQ(done->status->code, 4);

    fs::path pidfile = testing::fresh_dir("deadline") / "child.pid";
    // $$ is the shell's pid, and exec keeps it for sleep, so the file names the very process the
    // deadline has to end.
    auto spec = sh("echo $$ > \"$PIDFILE\"; echo started; exec sleep 300");
    spec.env.push_back("PIDFILE=" + pidfile.string());
    auto started = std::chrono::steady_clock::now();
    // Long enough for a shell to start on a busy machine: the output from
    // before the deadline is kept.
    auto hung = run_command(spec, 3s);
    ASSERT_TRUE(hung.ok());
    EXPECT_TRUE(hung->timed_out);
    EXPECT_EQ(hung->out, "started\n");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    pid_t pid = read_pid(pidfile);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(gone_within(pid, 10s));

    // A program that cannot be started is an error of the call, whereas a timeout is a successful
    // result with a flag set.
    EXPECT_FALSE(run_command(command_for_program("/nonexistent/tool"), 1s).ok());
}

// A raised cancel kills the whole group at once, even a leader that ignores
// SIGTERM, and a cancel raised beforehand starts nothing.
TEST(RunCommand, ACancelEndsTheRunAtOnce) {
    fs::path dir = testing::fresh_dir("cancel");
    // The order matters: the thread below waits for the "child" file, which is written last, so
    // the trap, the grandchild and the output are all there before the cancel.
    auto spec = sh("trap '' TERM; sleep 300 & echo $! > \"$DIR/grandchild\"; echo started; echo $$ > \"$DIR/child\"; wait");
    spec.env.push_back("DIR=" + dir.string());
    Cancel cancel;
    pid_t child = 0;
    std::thread raiser([&] {
        // Should no pid arrive, the cancel is raised all the same and the check on child below
        // reports it.
        child = read_pid(dir / "child", 30s);
        cancel.raise();
    });
    auto run = run_command(spec, 120s, &cancel);
    // child is written by the other thread, so it may be read only after this join.
    raiser.join();
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_TRUE(run->cancelled);
    EXPECT_FALSE(run->timed_out);
    EXPECT_EQ(run->out, "started\n");
    ASSERT_TRUE(run->status);
    // With the trap in place SIGTERM would do nothing; the cancel goes straight to SIGKILL.
    EXPECT_EQ(run->status->signal, SIGKILL);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(gone_within(child, 2s));
    pid_t grandchild = read_pid(dir / "grandchild", 1s);
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(gone_within(grandchild, 2s));

    // The cancel is still raised from the first run. If the script ran after all, it would leave
    // the file "late" behind.
    auto late_spec = sh("echo ran > \"$DIR/late\"");
    late_spec.env.push_back("DIR=" + dir.string());
    auto late = run_command(late_spec, 10s, &cancel);
    ASSERT_TRUE(late.ok());
    EXPECT_TRUE(late->cancelled);
    // No status, because there was no process; the call still succeeds and reports the cancel.
    EXPECT_FALSE(late->status);
    EXPECT_FALSE(fs::exists(dir / "late"));
}

TEST(Cancel, WakesSleepersAndRunsWatchersOnce) {
    Cancel cancel;
    // True means that the full time was slept; a raise makes the same call return false.
    EXPECT_TRUE(cancel.sleep_for(1ms));
    int runs = 0, dropped = 0;
    // The watch lasts as long as the returned handle. The second one is dropped at once, so its
    // callback must not run.
    auto watch = cancel.watch([&] { ++runs; });
    { auto gone = cancel.watch([&] { ++dropped; }); }
    // No need to wait for the sleeper to begin: whether the raise comes before or during its
    // sleep, the answer is false.
    std::thread sleeper([&] { EXPECT_FALSE(cancel.sleep_for(600s)); });
    cancel.raise();
    // A second raise must not run the watcher again, so runs stays at 1.
    cancel.raise();
    sleeper.join();
    EXPECT_TRUE(cancel.raised());
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(dropped, 0);
    auto late = cancel.watch([&] { ++runs; });  // raised already: runs at once
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(cancel.sleep_for(600s));
}

}  // namespace
}  // namespace corvina
