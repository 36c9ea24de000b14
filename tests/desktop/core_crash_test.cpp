// No child outlives a crashed core: after kill -9 of `corvina` with the real
// OpenCode and the stand-ins running, every process it started ends on its
// own and no process keeps the engine's credentials; and at the next start
// the children recorded by an earlier run that still run are ended, while a
// recorded pid that now names another process is left alone.
#include "support/app_session.h"
#include "support/proc_file.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

namespace corvina::desktop {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Fields of /proc/<pid>/stat after the name: [0] is field 3 (state).
std::vector<std::string> stat_fields(pid_t pid) {
    std::string text = testing::read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    auto close = text.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream rest(text.substr(close + 2));
    std::vector<std::string> fields;
    for (std::string f; rest >> f;) fields.push_back(f);
    return fields;
}

struct Proc {
    pid_t pid = 0;
    std::string start_time;  // field 22: tells this process from a later one with its pid
    std::string program;     // file name of its executable
};

std::vector<pid_t> all_pids() {
    std::vector<pid_t> pids;
    DIR* dir = ::opendir("/proc");
    while (dir) {
        dirent* e = ::readdir(dir);
        if (!e) break;
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        if (end && *end == 0 && pid > 0) pids.push_back(static_cast<pid_t>(pid));
    }
    if (dir) ::closedir(dir);
    return pids;
}

// Every live process below `root`.
std::vector<Proc> descendants(pid_t root) {
    std::map<pid_t, pid_t> parent;
    for (pid_t pid : all_pids()) {
        auto f = stat_fields(pid);
        if (f.size() > 19 && f[0] != "Z") parent[pid] = std::stoi(f[1]);
    }
    std::vector<Proc> out;
    for (auto [pid, ppid] : parent) {
        for (pid_t up = ppid; up > 1; up = parent.count(up) ? parent[up] : 0) {
            if (up != root) continue;
            std::error_code ec;
            auto exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
            out.push_back({pid, stat_fields(pid)[19], exe.filename().string()});
            break;
        }
    }
    return out;
}

bool still_runs(const Proc& p) {
    auto f = stat_fields(p.pid);
    return f.size() > 19 && f[0] != "Z" && f[19] == p.start_time;
}

// Processes whose environment holds `secret`.
std::vector<pid_t> holders_of(const std::string& secret) {
    std::vector<pid_t> out;
    for (pid_t pid : all_pids()) {
        if (pid == ::getpid()) continue;
        std::string env = testing::read_proc_file("/proc/" + std::to_string(pid) + "/environ");
        if (env.find(secret) != std::string::npos) out.push_back(pid);
    }
    return out;
}

std::multiset<std::string> programs(const std::vector<Proc>& procs) {
    std::multiset<std::string> names;
    for (const auto& p : procs) names.insert(p.program);
    return names;
}

// Ends (and reaps, this process being their reaper) whatever a failed
// test left running.
void end_all(const std::vector<Proc>& procs) {
    for (const auto& p : procs) {
        if (still_runs(p)) ::kill(p.pid, SIGKILL);
    }
    for (const auto& p : procs) {
        wait_until([&] { return !still_runs(p); }, 5s);
        ::waitpid(p.pid, nullptr, WNOHANG);
    }
}

struct Runtime {
    std::string label;
    std::string name;
    std::multiset<std::string> companions;  // what must run below the core before the crash
};

void PrintTo(const Runtime& runtime, std::ostream* os) { *os << runtime.label; }

class CoreCrash : public ::testing::TestWithParam<Runtime> {};

TEST_P(CoreCrash, KillNineLeavesNoChildAndNoCredentials) {
    const Runtime& runtime = GetParam();
    AppSession app({.extra_env = {{"OPENCODE_DISABLE_MODELS_FETCH", "1"},
                                  {"OPENCODE_DISABLE_AUTOUPDATE", "1"},
                                  {"OPENCODE_DISABLE_LSP_DOWNLOAD", "1"}}});
    fs::path project = app.home() / "project";
    fs::create_directories(project);
    json started = app.invoke("engine_start",
                              {{"projectDir", project.string()}, {"preferSidecar", true}, {"runtime", runtime.name}});
    ASSERT_TRUE(started.contains("ok")) << started.dump();
    ASSERT_EQ(started["ok"]["running"], true) << started.dump();
    std::string password = started["ok"]["opencodePassword"];
    ASSERT_GE(password.size(), 16u);

    pid_t core = app.app_pid();
    std::vector<Proc> before;
    bool all_up = wait_until(
        [&] {
            before = descendants(core);
            auto names = programs(before);
            for (const auto& want : runtime.companions) {
                if (names.count(want) < runtime.companions.count(want)) return false;
            }
            return true;
        },
        30s);
    ASSERT_TRUE(all_up) << "running below the core: " << ::testing::PrintToString(programs(before));
    ASSERT_FALSE(holders_of(password).empty()) << "nothing held the credentials before the crash";

    ASSERT_EQ(::kill(core, SIGKILL), 0);
    auto killed = std::chrono::steady_clock::now();
    std::vector<pid_t> holders;
    std::vector<std::string> left;
    std::map<pid_t, double> gone_after;  // seconds from the kill until each was seen gone
    auto since_kill = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count(); };
    bool all_gone = wait_until(
        [&] {
            left.clear();
            for (const auto& p : before) {
                if (still_runs(p)) left.push_back(p.program + " (" + std::to_string(p.pid) + ")");
                else if (!gone_after.count(p.pid)) gone_after[p.pid] = since_kill();
            }
            holders = holders_of(password);
            return left.empty() && holders.empty();
        },
        10s, 5ms);
    double took = since_kill();
    end_all(before);
    ASSERT_TRUE(all_gone) << "still running 10 s after kill -9: " << ::testing::PrintToString(left)
                          << "; holding the credentials: " << ::testing::PrintToString(holders);
    std::cout << "[ figure ] " << runtime.name << " runtime, kill -9 of the core: all gone after " << took << " s;";
    for (const auto& p : before) std::cout << " " << p.program << " " << gone_after[p.pid] << " s";
    std::cout << std::endl;
    RecordProperty("seconds_until_gone", std::to_string(took));
}

INSTANTIATE_TEST_SUITE_P(Runtimes, CoreCrash,
                         ::testing::Values(Runtime{"direct", "direct", {"opencode", "tarnwell-server", "relaywick"}},
                                           Runtime{"orchestrator",
                                                   "tarnwell-orchestrator",
                                                   {"tarnwell-orchestrator", "opencode", "tarnwell-server",
                                                    "relaywick"}}),
                         [](const auto& info) { return info.param.label; });

std::string boot_id() {
    std::string id = read_text("/proc/sys/kernel/random/boot_id");
    while (!id.empty() && id.back() == '\n') id.pop_back();
    return id;
}

TEST(CoreCrashLeftovers, TheNextStartEndsRecordedChildrenThatStillRunAsRecorded) {
    // A leftover of an earlier run: a group whose leader started a second
    // process there. And a process whose pid the record names with another
    // start time, as when the pid was reused.
    Child leftover({"/bin/sh", "-c", "sleep 300 & exec sleep 301"}, {});
    Child stranger({"/bin/sleep", "302"}, {});
    ASSERT_TRUE(wait_until([&] { return group_members(leftover.pid()).size() == 2; }, 10s));
    std::vector<pid_t> group = group_members(leftover.pid());
    std::string leftover_start = stat_fields(leftover.pid())[19];
    uint64_t stranger_start = std::stoull(stat_fields(stranger.pid())[19]);

    json record = {{"bootId", boot_id()},
                   {"children",
                    {{{"pid", leftover.pid()}, {"startTime", std::stoull(leftover_start)}, {"program", "/bin/sh"}},
                     {{"pid", stranger.pid()}, {"startTime", stranger_start + 1}, {"program", "/bin/sleep"}}}}};
    fs::path file;
    AppSession app({.prepare = [&](const fs::path& root) {
        fs::path dir = root / "data" / "com.quorvex.corvina";
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::owner_all);
        file = dir / "children.json";
        std::ofstream(file) << record.dump(2);
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    }});

    // Once the new run has taken the record over it names neither.
    ASSERT_TRUE(wait_until(
        [&] {
            json now = json::parse(read_text(file), nullptr, false);
            if (!now.is_object() || now["bootId"] != boot_id() || !now["children"].is_array()) return false;
            for (const auto& c : now["children"]) {
                if (c["pid"] == leftover.pid() || c["pid"] == stranger.pid()) return false;
            }
            return true;
        },
        20s))
        << read_text(file);
    EXPECT_TRUE(wait_until([&] { return group_members(leftover.pid()).empty(); }, 10s))
        << "the leftover's group still runs: " << ::testing::PrintToString(group_members(leftover.pid()));
    EXPECT_EQ(leftover.wait(5s), 128 + SIGKILL);
    EXPECT_TRUE(stranger.running()) << "a process the record does not name as it runs was signalled";
    for (pid_t member : group) ::waitpid(member, nullptr, WNOHANG);
}

}  // namespace
}  // namespace corvina::desktop
