// GtkHost: the desktop application over GTK 3 and WebKitGTK 4.1. It owns the
// window `main` and its web view, serves the application's origin from the
// embedded assets, carries the script bridge (commands, facility calls and
// events) and runs the exit path. Only this folder includes GTK or WebKit.
//
// Threads: everything here runs on the GTK main thread; the App interface
// may be called from any thread and hops there itself.
#pragma once

#include "lib/app.h"

#include <memory>
#include <string>
#include <vector>

namespace corvina::host {

struct LaunchOptions {
    std::vector<std::string> args;
    bool automation = false;  // started by a WebDriver session
};

class GtkHost : public App {
public:
    explicit GtkHost(LaunchOptions options);
    ~GtkHost() override;

    // Creates the window and loads the page; then runs the main loop until
    // the application exits. Returns the exit code.
    int run();

    // SIGTERM, SIGINT and SIGHUP take the exit path of a window close. Called
    // first thing at start, so a signal during start-up is kept until the
    // main loop runs rather than ending the process on the spot.
    static void watch_exit_signals();

    // App
    void emit_to_webviews(const std::string& event, const std::string& payload_json) override;
    bool has_main_window() override;
    Result<void> set_main_window_decorations(bool decorations) override;
    void present_main_window() override;
    void deep_link_handle_args(const std::vector<std::string>& args) override;
    void request_exit(int code) override;

    // Facility support (main thread).
    struct Native;
    Native& native() { return *m_native; }
    void request_restart();
    std::vector<std::string> launch_deep_links() const;

private:
    std::unique_ptr<Native> m_native;
};

}  // namespace corvina::host
