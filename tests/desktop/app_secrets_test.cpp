// The application's own secrets (the share service's publish token, the
// tokens between the core and its companions) reach only the child each is
// meant for: the window's web and network processes, which the web engine
// starts with the core's environment, hold none of them, also after the
// application restarted itself.
#include "support/app_session.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

#include <unistd.h>

namespace corvina::desktop {
namespace {

namespace fs = std::filesystem;

std::string environ_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The web engine's processes below the application, by kind.
std::map<std::string, std::vector<pid_t>> web_processes(pid_t app) {
    std::map<std::string, std::vector<pid_t>> out;
    std::vector<pid_t> pending{app};
    while (!pending.empty()) {
        pid_t p = pending.back();
        pending.pop_back();
        for (pid_t child : children_of(p)) {
            std::string name = process_name(child);
            if (name == "WebKitWebProces" || name == "WebKitNetworkPr") out[name].push_back(child);
            pending.push_back(child);
        }
    }
    return out;
}

std::string canary(const char* what) {
    std::random_device rd;
    return std::string("canary-") + what + "-" + std::to_string(rd());
}

// Waits for both kinds of web process and checks what each was started
// with. The bound only guards against a hang: a restarted application on a
// busy machine takes long to open its window.
void expect_no_secret_in_web_processes(pid_t app, const std::vector<std::string>& secrets, const char* which) {
    std::map<std::string, std::vector<pid_t>> found;
    ASSERT_TRUE(wait_until(
        [&] {
            found = web_processes(app);
            return found.count("WebKitWebProces") && found.count("WebKitNetworkPr");
        },
        180s))
        << which << ": the window's web and network processes did not start";
    for (const auto& [kind, pids] : found) {
        for (pid_t pid : pids) {
            std::string env = environ_of(pid);
            ASSERT_NE(env.find("HOME="), std::string::npos) << which << ": " << kind << " " << pid << ": its environment was not read";
            for (const auto& secret : secrets) EXPECT_EQ(env.find(secret), std::string::npos) << which << ": " << kind << " holds " << secret;
        }
    }
}

TEST(DesktopAppSecrets, TheWindowsWebProcessesHoldNoSecretOfTheApplication) {
    const std::string publish = canary("publish"), share = canary("share"), password = canary("password");
    AppSession app{AppOptions{.extra_env = {{"TARNWELL_SHARE_PUBLISH_TOKEN", publish},
                                            {"CORVINA_SHARE_PUBLISH_TOKEN", share},
                                            {"OPENCODE_SERVER_PASSWORD", password}}}};
    ASSERT_NE(environ_of(app.app_pid()).find(publish), std::string::npos) << "the application was started without the token";
    expect_no_secret_in_web_processes(app.app_pid(), {publish, share, password}, "the first start");

    // A restart hands the token to the new process, whose web processes again go without it.
    pid_t old_pid = app.app_pid();
    pid_t group = ::getpgid(old_pid);
    try {
        app.run("window.__CORVINA__.host('process', 'restart'); return true");
    } catch (const WebDriverError&) {
        // The session ended with the application.
    }
    ASSERT_TRUE(wait_until([&] { return !process_alive(old_pid); }, 120s)) << "the old process is still running";
    pid_t new_pid = -1;
    ASSERT_TRUE(wait_until(
        [&] {
            for (pid_t p : group_members(group))
                if (p != old_pid && process_name(p) == "corvina") new_pid = p;
            return new_pid > 0;
        },
        120s))
        << "no new process";
    EXPECT_NE(environ_of(new_pid).find(publish), std::string::npos) << "the restarted application lost the publish token";
    expect_no_secret_in_web_processes(new_pid, {publish, share, password}, "after the restart");
    ::kill(new_pid, SIGTERM);
    EXPECT_TRUE(wait_until([&] { return !process_alive(new_pid); }, 120s));
}

}  // namespace
}  // namespace corvina::desktop
