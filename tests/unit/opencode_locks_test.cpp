// The locks an ended OpenCode left in its state folder: which are released,
// and where that folder is for a child's environment.
#include "opencode/locks.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace corvina::opencode {
namespace {

namespace fs = std::filesystem;

std::string this_host() {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return host;
}

pid_t ended_pid() {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

TEST(OpencodeLocks, OnlyLocksOfEndedOwnersOnThisHostAreReleased) {
    fs::path dir = testing::fresh_dir("opencode-locks");
    const std::string host = this_host();
    const std::string ended = std::to_string(ended_pid());
    const std::string running = std::to_string(::getpid());
    struct Case {
        const char* name;
        std::optional<std::string> meta;  // none: the folder has no meta.json yet
        bool released;
    };
    std::vector<Case> cases = {
        {"ended.lock", R"({"token":"a","pid":)" + ended + R"(,"hostname":")" + host + R"("})", true},
        {"running.lock", R"({"token":"b","pid":)" + running + R"(,"hostname":")" + host + R"("})", false},
        {"elsewhere.lock", R"({"token":"c","pid":)" + ended + R"(,"hostname":"another-host"})", false},
        {"being-taken.lock", std::nullopt, false},
        {"torn.lock", R"({"token":"d","pid":)", false},
        {"pid-as-text.lock", R"({"pid":")" + ended + R"(","hostname":")" + host + R"("})", false},
        {"no-pid.lock", R"({"pid":0,"hostname":")" + host + R"("})", false},
        {"not-a-lock", R"({"pid":)" + ended + R"(,"hostname":")" + host + R"("})", false},
        // An OpenCode breaking it now (it holds the breaker) is left to it.
        {"being-broken.lock", R"({"token":"e","pid":)" + ended + R"(,"hostname":")" + host + R"("})", false},
    };
    fs::create_directories(dir / "being-broken.lock.breaker");
    for (const auto& c : cases) {
        fs::create_directories(dir / c.name);
        std::ofstream(dir / c.name / "heartbeat");
        if (c.meta) std::ofstream(dir / c.name / "meta.json") << *c.meta;
    }
    EXPECT_EQ(release_orphaned_locks(dir), 1u);
    for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.released) << c.name;
    EXPECT_EQ(release_orphaned_locks(dir / "missing"), 0u);
}

// Another OpenCode taking a lock as OpenCode does: a free lock by creating
// its folder; a taken one only when its heartbeat is a minute old, under the
// lock's breaker folder, removing the stale folder and creating its own. Then
// its heartbeat and owner are written. True when the lock is its own.
bool opencode_takes(const fs::path& lock, const std::string& token) {
    auto stale = [&] {
        std::error_code ec;
        auto touched = fs::last_write_time(lock / "heartbeat", ec);
        return !ec && fs::file_time_type::clock::now() - touched > std::chrono::minutes(1);
    };
    if (::mkdir(lock.c_str(), 0700) != 0) {
        if (errno != EEXIST || !stale()) return false;
        fs::path breaker = lock.string() + ".breaker";
        if (::mkdir(breaker.c_str(), 0700) != 0) return false;
        bool broke = stale() && fs::remove_all(lock) > 0 && ::mkdir(lock.c_str(), 0700) == 0;
        fs::remove_all(breaker);
        if (!broke) return false;
    }
    std::ofstream(lock / "heartbeat");
    std::ofstream(lock / "meta.json") << R"({"token":")" << token << R"(","pid":)" << ::getpid() << R"(,"hostname":")"
                                      << this_host() << R"("})";
    return true;
}

// What OpenCode checks before it releases its lock: its own owner still there.
bool still_owned(const fs::path& lock, const std::string& token) {
    std::ifstream in(lock / "meta.json");
    std::stringstream text;
    text << in.rdbuf();
    return text.str().find(R"("token":")" + token + "\"") != std::string::npos;
}

TEST(OpencodeLocks, AnOpencodeTakingOverTheOrphanedLockKeepsIt) {
    // The orphaned lock's owner ended over a minute ago; another OpenCode
    // tries to take it at each step of the release.
    for (LockRaceStep step : {LockRaceStep::judged, LockRaceStep::claimed}) {
        SCOPED_TRACE(step == LockRaceStep::judged ? "judged" : "claimed");
        fs::path dir = testing::fresh_dir("opencode-locks-race");
        fs::path lock = dir / "install.lock";
        fs::create_directories(lock);
        std::ofstream(lock / "heartbeat");
        std::ofstream(lock / "meta.json") << R"({"token":"old","pid":)" << ended_pid() << R"(,"hostname":")"
                                          << this_host() << R"("})";
        fs::last_write_time(lock / "heartbeat", fs::file_time_type::clock::now() - std::chrono::minutes(2));
        bool taken_in_between = false;
        std::size_t released = release_orphaned_locks(dir, [&](LockRaceStep at, const fs::path& which) {
            EXPECT_EQ(which, lock);
            if (at == step) taken_in_between = opencode_takes(lock, "new");
        });
        if (taken_in_between) {
            EXPECT_EQ(released, 0u);
        } else {
            // Claimed by the release: the OpenCode found it being broken and
            // tries again once it went.
            EXPECT_EQ(released, 1u);
            EXPECT_TRUE(opencode_takes(lock, "new"));
        }
        EXPECT_TRUE(still_owned(lock, "new"));
        // Nothing of the release is left beside the lock.
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"install.lock"});
    }
}

TEST(OpencodeLocks, TheFolderFollowsTheChildsStateHome) {
    struct Case {
        std::optional<std::string> state, home, want;
    };
    std::vector<Case> cases = {
        {"/x/state", "/x/home", "/x/state/opencode/locks"},
        {std::nullopt, "/x/home", "/x/home/.local/state/opencode/locks"},
        {"", "/x/home", "/x/home/.local/state/opencode/locks"},
        {"relative/state", std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EnvBlock env = EnvBlock::current();
        env.unset("XDG_STATE_HOME");
        env.unset("HOME");
        if (c.state) env.set("XDG_STATE_HOME", *c.state);
        if (c.home) env.set("HOME", *c.home);
        auto got = opencode_locks_dir(env);
        EXPECT_EQ(got ? std::optional<std::string>(got->string()) : std::nullopt, c.want)
            << c.state.value_or("<unset>") << " " << c.home.value_or("<unset>");
    }
}

}  // namespace
}  // namespace corvina::opencode
