// App: what the core needs of the running application (its window, its web
// views, its folders and its exit). The desktop host implements it over GTK;
// tests use HeadlessApp. Calls may come from any thread; implementations hop
// to the UI thread themselves.
#pragma once

#include "lib/state_registry.h"
#include "util/cancel.h"
#include "util/json.h"
#include "util/result.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvina {

// The error of a start refused, or a wait cut short, because the exit began.
inline constexpr const char* kExitingText = "Corvina is exiting";

class App {
public:
    using Listener = std::function<void(const std::string& event, const json& payload)>;

    virtual ~App() = default;

    ManagedStateRegistry& states() { return m_states; }

    // Raised once the exit begins: a command still running ends its waits
    // and one-shot runs early, and starts no child the exit could miss.
    Cancel& exiting() { return m_exiting; }

    // Events -----------------------------------------------------------------
    // Delivers an event to every web view (no-op without a window).
    virtual void emit_to_webviews(const std::string& event, const std::string& payload_json) = 0;
    // Native listeners see every event after the web views; returns an id.
    int add_listener(Listener listener);
    void remove_listener(int id);
    void notify_listeners(const std::string& event, const json& payload);

    // Window `main` ----------------------------------------------------------
    virtual bool has_main_window() = 0;
    virtual Result<void> set_main_window_decorations(bool decorations) = 0;
    // Show, unminimise and focus, in that order; outcomes ignored.
    virtual void present_main_window() = 0;

    // Deep-link facility: looks at a second launch's whole argument list.
    virtual void deep_link_handle_args(const std::vector<std::string>& args) { (void)args; }

    // Folders ----------------------------------------------------------------
    // $XDG_DATA_HOME/com.quorvex.corvina (created 0700 on first use).
    virtual Result<std::filesystem::path> app_data_dir();
    virtual std::optional<std::filesystem::path> executable_path();
    virtual std::optional<std::filesystem::path> resource_dir();

    // Process ----------------------------------------------------------------
    virtual void request_exit(int code) = 0;

private:
    ManagedStateRegistry m_states;
    Cancel m_exiting;
    std::mutex m_listeners_mutex;
    std::vector<std::pair<int, Listener>> m_listeners;
    int m_next_listener = 1;
};

// Emits an event to every web view and then to native listeners. The name may
// hold only letters, digits, "-", "/", ":" and "_".
Result<void> emit_json_event(App& app, const std::string& event, const json& payload);
bool is_valid_event_name(const std::string& event);

// An App without a window, for tests and tools: records exits and events.
class HeadlessApp : public App {
public:
    HeadlessApp();
    void emit_to_webviews(const std::string& event, const std::string& payload_json) override;
    bool has_main_window() override { return false; }
    Result<void> set_main_window_decorations(bool) override;
    void present_main_window() override {}
    void request_exit(int code) override { exit_code = code; }

    std::optional<int> exit_code;
    std::vector<std::pair<std::string, std::string>> webview_events;
};

}  // namespace corvina
