// One running Corvina under test: a fresh folder for its HOME, XDG folders
// and temporary files, WebKitWebDriver on a free loopback port, and the real
// `corvina` started by the driver on the shared virtual display. The page is
// reached only through the bridge window.__CORVINA__, never through its
// content. Everything started here is stopped (and waited for) on
// destruction.
#pragma once

#include "support/process.h"
#include "support/webdriver.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace corvina::desktop {

struct AppOptions {
    std::vector<std::string> args{};  // after the program path
    // Lays out files below the fresh folder before the start (HOME is root/home).
    std::function<void(const std::filesystem::path& root)> prepare{};
    Env extra_env{};
};

// The environment of a Corvina whose folders all lie below `root`: HOME,
// XDG_*, TMPDIR, the display, no session bus, and a recording stand-in as
// the system's handler for web, mail, telephone and file addresses.
Env app_environment(const std::filesystem::path& root);

class AppSession {
public:
    explicit AppSession(AppOptions options = {});
    ~AppSession();
    AppSession(const AppSession&) = delete;
    AppSession& operator=(const AppSession&) = delete;

    json run(const std::string& script, const json& args = json::array());
    json run_async(const std::string& script, const json& args = json::array());
    // A facility call or a command through the bridge: {"ok": value} or
    // {"err": text}.
    json host(const std::string& facility, const std::string& operation, const json& args = json::object());
    json invoke(const std::string& command, const json& args = json::object());

    const Env& env() const { return m_env; }
    const std::filesystem::path& root() const { return m_root; }
    std::filesystem::path home() const { return m_root / "home"; }
    pid_t app_pid() const { return m_app_pid; }
    std::string title();
    std::string screenshot_png();
    // Addresses handed to the system's default handler so far.
    std::vector<std::string> opened();
    WebDriver& driver() { return m_driver; }
    const std::string& session() const { return m_session; }

    // Ends the session, the application and the driver; idempotent.
    void stop();

private:
    std::filesystem::path m_root;
    Env m_env;
    int m_port = 0;
    Child m_driver_process;
    WebDriver m_driver{0};
    std::string m_session;
    pid_t m_app_pid = -1;
};

// The `corvina` executable under test.
std::string corvina_binary();

}  // namespace corvina::desktop
