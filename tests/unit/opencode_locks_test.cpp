// The locks an ended OpenCode left in its state folder: which are released,
// and where that folder is for a child's environment.
#include "opencode/locks.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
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
    };
    for (const auto& c : cases) {
        fs::create_directories(dir / c.name);
        std::ofstream(dir / c.name / "heartbeat");
        if (c.meta) std::ofstream(dir / c.name / "meta.json") << *c.meta;
    }
    EXPECT_EQ(release_orphaned_locks(dir), 1u);
    for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.released) << c.name;
    EXPECT_EQ(release_orphaned_locks(dir / "missing"), 0u);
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
