// The child record: its file read and written, /proc/<pid>/stat read, and
// the leftovers of an earlier run ended only when they still run as recorded.
#include "support/test_env.h"
#include "util/child_record.h"
#include "util/process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace corvina {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The condition is tested before the clock, so it runs at least once and again after the last
// sleep.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The cases sit at the edges of the format: no children, a start time of 0, an empty program,
// quotes and non-ASCII letters in a path, the largest 32-bit pid and the largest 64-bit start
// time, which a signed integer or a double could not hold exactly.
TEST(ChildRecordFile, WrittenTextReadsBackTheSame) {
    ChildRecordFile cases[] = {
        {"boot-1", {}},
        {"3f0c2d6e-5b1a-4c9e-9a57-0e2f8d7c6b5a",
         {{4242, 981234, "/opt/corvina/sidecars/opencode"},
          {2, 0, "/home/ünïcode \"quoted\"/tarnwell-server"},
          {2147483647, 18446744073709551615ull, ""}}},
    };
    for (const auto& record : cases) {
        std::string text = child_record_text(record);
        auto back = parse_child_record(text);
        ASSERT_TRUE(back.ok()) << back.error() << "\n" << text;
        EXPECT_EQ(*back, record) << text;
    }
    // The exact text is pinned as well, since a round trip would still pass if writer and reader
    // changed the layout together.
    EXPECT_EQ(child_record_text({"b", {{7, 8, "/p"}}}),
              "{\n  \"bootId\": \"b\",\n  \"children\": [\n    {\n      \"pid\": 7,\n      \"startTime\": 8,\n"
              "      \"program\": \"/p\"\n    }\n  ]\n}\n");
}

TEST(ChildRecordFile, AnyBadFieldRefusesTheWholeRecord) {
    // The bad child comes second, behind a valid one. The error must therefore name children[1],
    // and the refusal shows that the valid first entry is not kept on its own.
    auto with_child = [](const std::string& child) {
        return R"({"bootId":"b","children":[{"pid":50,"startTime":1,"program":"/ok"},)" + child + "]}";
    };
    // `want` is a fragment looked for in the error, not the whole message. The pid cases matter
    // because kill() reads 0 as the caller's own group and -1 as everything it may signal, while
    // 2147483648 is one more than a pid_t can hold.
    struct Case {
        std::string text;
        std::string want;
    } cases[] = {
        {"", "parse error"},
        {"{\"bootId\":\"b\",", "parse error"},
        {"[]", "invalid type: sequence, expected a map"},
        {R"({"children":[]})", "missing field `bootId`"},
        {R"({"bootId":1,"children":[]})", "`bootId`: invalid type: integer `1`, expected a string"},
        {R"({"bootId":"b"})", "missing field `children`"},
        {R"({"bootId":"b","children":{}})", "`children`: invalid type: map, expected a sequence"},
        {with_child("7"), "children[1]: invalid type: integer `7`, expected a map"},
        {with_child(R"({"startTime":1,"program":"/p"})"), "children[1]: missing field `pid`"},
        {with_child(R"({"pid":"12","startTime":1,"program":"/p"})"), "children[1]: `pid`: invalid type: string"},
        {with_child(R"({"pid":-12,"startTime":1,"program":"/p"})"), "children[1]: `pid`: invalid type: integer"},
        {with_child(R"({"pid":0,"startTime":1,"program":"/p"})"), "children[1]: `pid`: 0 is not a child's pid"},
        {with_child(R"({"pid":1,"startTime":1,"program":"/p"})"), "children[1]: `pid`: 1 is not a child's pid"},
        {with_child(R"({"pid":2147483648,"startTime":1,"program":"/p"})"), "2147483648 is not a child's pid"},
        {with_child(R"({"pid":12.5,"startTime":1,"program":"/p"})"), "`pid`: invalid type: floating point"},
        {with_child(R"({"pid":12,"program":"/p"})"), "children[1]: missing field `startTime`"},
        {with_child(R"({"pid":12,"startTime":-1,"program":"/p"})"), "`startTime`: invalid type: integer"},
        {with_child(R"({"pid":12,"startTime":1})"), "children[1]: missing field `program`"},
        {with_child(R"({"pid":12,"startTime":1,"program":null})"), "`program`: invalid type: null, expected a string"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_child_record(c.text);
        ASSERT_FALSE(parsed.ok()) << c.text;
        EXPECT_NE(parsed.error().find(c.want), std::string::npos) << c.text << "\n→ " << parsed.error();
    }
}

TEST(ProcStat, ReadsStatePgrpAndStartTimeAfterAnyName) {
    // Fields 4 (ppid), 5 (pgrp) and 22 (start time) of a line whose name is `name`.
    auto line = [](const std::string& name, char state, const std::string& tail) {
        // The pid, name and state are fields 1 to 3 and the fixed numbers are fields 4 to 9. The
        // loop adds 10 to 21, so `tail` begins at field 22, the start time.
        std::string s = "4242 (" + name + ") " + state + " 1 4242 4242 0 -1 4194560";
        for (int f = 10; f < 22; ++f) s += " " + std::to_string(f);
        return s + tail;
    };
    // A name may hold spaces and parentheses, so fields can be counted only from the last ')': in
    // "4242 (a) (b c) Z 1 4242" the state is Z and the group 4242. A line that stops at field 21
    // or never closes the name gives nothing.
    struct Case {
        std::string text;
        std::optional<ProcStat> want;
    } cases[] = {
        {line("sleep", 'S', " 981234 8192 100\n"), ProcStat{'S', 4242, 981234}},
        {line("a) (b c", 'Z', " 77 0\n"), ProcStat{'Z', 4242, 77}},
        {line(")", 'R', " 18446744073709551615"), ProcStat{'R', 4242, 18446744073709551615ull}},
        {line("sleep", 'S', ""), std::nullopt},  // no field 22
        {"4242 (sleep S 1 4242", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = parse_proc_stat(c.text);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
        // Presence was compared above, so here both are empty and there are no fields to check.
        if (!got) continue;
        EXPECT_EQ(got->state, c.want->state) << c.text;
        EXPECT_EQ(got->pgrp, c.want->pgrp) << c.text;
        EXPECT_EQ(got->start_time, c.want->start_time) << c.text;
    }
    // The same parsing against the live kernel. Pid 0 has no entry in /proc, so reading it must
    // give nothing.
    auto self = read_proc_stat(::getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->pgrp, ::getpgrp());
    EXPECT_GT(self->start_time, 0u);
    EXPECT_FALSE(read_proc_stat(0));
    EXPECT_FALSE(current_boot_id().empty());
}

// A child of this test in a group of its own that has started a second
// process there: `sh` waiting on a background `sleep`.
struct Group {
    SpawnedChild spawned;
    pid_t leader = 0;
    uint64_t start_time = 0;
    fs::path member_file;

    Group() {
        member_file = testing::fresh_dir("record-group") / "member.pid";
        SpawnSpec spec;
        spec.program = "/bin/sh";
        // `$!` is the pid of the background sleep. The closing `wait` keeps the shell alive as
        // leader, so the group holds two processes.
        spec.args = {"-c", "sleep 300 & echo $! > \"$MEMBER\"; wait"};
        spec.env = {"PATH=/usr/bin:/bin", "MEMBER=" + member_file.string()};
        auto s = spawn_child(spec);
        // Throws because the fatal gtest assertions cannot be used in a constructor.
        if (!s) throw std::runtime_error(s.error());
        spawned = std::move(*s);
        leader = static_cast<pid_t>(spawned.child->pid());
        // Taken from /proc, so the tests compare against the start time the kernel reports for
        // this very process.
        start_time = read_proc_stat(leader)->start_time;
    }
    pid_t member() {
        pid_t pid = 0;
        // The redirection creates the file before echo fills it, so an empty read is possible. The
        // file is opened anew on each try, and the result stays 0 when no pid shows up within 5
        // seconds.
        wait_until([&] { return (std::ifstream(member_file) >> pid) && pid > 0; }, 5s);
        return pid;
    }
    // The start time is passed in so that a case can record a wrong one for the real leader.
    RecordedChild as_recorded(uint64_t start) const { return {leader, start, "/bin/sh"}; }
};

// A zombie keeps its stat file until it is reaped, yet counts as ended here.
bool alive(pid_t pid) {
    auto stat = read_proc_stat(pid);
    return stat && stat->state != 'Z';
}

// A pid can be reused, so it identifies a process only together with its start time. Start times
// count from boot, so the boot id has to match too; each sparing case breaks one of these
// conditions.
TEST(EndRecordedChildren, EndsOnlyWhatStillRunsAsRecorded) {
    std::string boot = current_boot_id();
    struct Case {
        const char* name;
        std::string record_boot;
        int64_t start_shift;  // added to the real start time
        bool ended;
    } cases[] = {
        {"same boot, same start time", boot, 0, true},
        {"the pid now names another process", boot, 1, false},
        {"recorded in another boot", "another-boot", 0, false},
        {"no boot id in the record", "", 0, false},
    };
    for (const auto& c : cases) {
        Group g;
        // Waiting for the member makes sure the second process exists before anything is
        // signalled, otherwise the check on the whole group could pass without testing it.
        pid_t member = g.member();
        ASSERT_GT(member, 0) << c.name;
        // With a shift of 1, a leader started at 981234 is recorded as 981235 and must be taken
        // for a different process.
        ChildRecordFile record{c.record_boot, {g.as_recorded(g.start_time + c.start_shift)}};
        auto ended = end_recorded_children(record, boot);
        EXPECT_EQ(ended.size(), c.ended ? 1u : 0u) << c.name;
        if (c.ended) {
            // The leader is this test's own child, so its exit is collected through the handle,
            // and that comes before its status is read.
            ASSERT_TRUE(g.spawned.child->wait_for_exit(10s)) << c.name;
            EXPECT_EQ(g.spawned.child->exit_status()->signal, SIGKILL) << c.name;
            // The member is a child of the shell, not of the test, so its end can only be watched
            // in /proc.
            EXPECT_TRUE(wait_until([&] { return !alive(member); }, 10s)) << c.name << ": its group lives on";
        } else {
            EXPECT_TRUE(alive(g.leader)) << c.name;
            EXPECT_TRUE(alive(member)) << c.name;
        }
        g.spawned.child->stop({100ms, 2000ms});
    }
    // A pid that is gone is passed over.
    EXPECT_TRUE(end_recorded_children({boot, {{999999999, 1, "/gone"}}}, boot).empty());
}

TEST(ChildRecord, KeepsTheRunningChildrenInAPrivateFile) {
    fs::path dir = testing::fresh_dir("record-file");
    fs::path file = dir / "children.json";
    ChildRecord record;
    auto taken = record.take_over(file);
    EXPECT_TRUE(taken.ended.empty());
    EXPECT_FALSE(taken.problem) << *taken.problem;
    // Reads the file again at each call, so the checks see what was written and not what the
    // object holds in memory.
    auto on_disk = [&] { return parse_child_record(testing::read_file(file)); };
    ASSERT_TRUE(on_disk().ok());
    // With no earlier file, taking over reports no problem and at once writes an empty record for
    // the current boot.
    EXPECT_EQ(*on_disk(), (ChildRecordFile{current_boot_id(), {}}));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    Group a, b;
    // add looks up the start time itself and returns it; the caller needs that value later,
    // because remove matches on pid and start time together.
    EXPECT_EQ(record.add(a.leader, "/bin/sh"), a.start_time);
    EXPECT_EQ(record.add(b.leader, "/bin/sh"), b.start_time);
    EXPECT_EQ(on_disk()->children, (std::vector{a.as_recorded(a.start_time), b.as_recorded(b.start_time)}));
    record.remove(a.leader, a.start_time + 1);  // another process with that pid: not this entry
    EXPECT_EQ(on_disk()->children.size(), 2u);
    record.remove(a.leader, a.start_time);
    EXPECT_EQ(on_disk()->children, (std::vector{b.as_recorded(b.start_time)}));
    // Linux keeps pids at or below 4194304, so no process can have this one. add then returns 0
    // and the file keeps its single entry.
    EXPECT_EQ(record.add(999999999, "/gone"), 0u);
    EXPECT_EQ(on_disk()->children.size(), 1u);

    // Handed to the next run: written no more.
    record.release();
    // This pair matches the entry for b exactly, so the entry still being on disk shows that
    // release cut the object off from the file.
    record.remove(b.leader, b.start_time);
    EXPECT_EQ(on_disk()->children.size(), 1u);
    a.spawned.child->stop({100ms, 2000ms});
    b.spawned.child->stop({100ms, 2000ms});
}

TEST(ChildRecord, TakingOverEndsTheLeftoversAndStartsAfresh) {
    fs::path file = testing::fresh_dir("record-take-over") / "children.json";
    Group left, stranger;
    // Both groups are alive and recorded under the current boot. The stranger's start time is off
    // by 7, so only `left` may be ended.
    testing::write_file(file, child_record_text({current_boot_id(),
                                                 {left.as_recorded(left.start_time),
                                                  stranger.as_recorded(stranger.start_time + 7)}}));
    ChildRecord record;
    auto taken = record.take_over(file);
    EXPECT_FALSE(taken.problem) << *taken.problem;
    EXPECT_EQ(taken.ended, (std::vector{left.as_recorded(left.start_time)}));
    EXPECT_TRUE(left.spawned.child->wait_for_exit(10s));
    EXPECT_TRUE(alive(stranger.leader));
    // The spared stranger is not carried over: the new record starts with no children.
    EXPECT_EQ(parse_child_record(testing::read_file(file))->children.size(), 0u);

    // An unreadable record signals nothing and is replaced.
    testing::write_file(file, R"({"bootId":")" + current_boot_id() + R"(","children":[{"pid":)" +
                                  std::to_string(stranger.leader) + R"(,"startTime":)" +
                                  std::to_string(stranger.start_time) + "}]}");
    // The record names the stranger's true pid and start time and lacks only `program`. A reader
    // that let the missing field pass would end a live process here.
    taken = ChildRecord().take_over(file);
    ASSERT_TRUE(taken.problem);
    EXPECT_NE(taken.problem->find("missing field `program`"), std::string::npos) << *taken.problem;
    EXPECT_TRUE(taken.ended.empty());
    EXPECT_TRUE(alive(stranger.leader));
    // The refused text has been replaced by a record that parses, so the next take-over does not
    // meet the same problem again.
    EXPECT_TRUE(parse_child_record(testing::read_file(file)).ok());
    stranger.spawned.child->stop({100ms, 2000ms});
}

}  // namespace
}  // namespace corvina
