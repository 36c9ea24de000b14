/*
 * Holds the parts of App that need no window: native listeners, folders and the sending of events,
 * plus the recording HeadlessApp. emit_json_event is the way in for events: it checks the name,
 * gives the payload as text to the web views, then as a value to the listeners. The listener list
 * is shared between threads and is touched only under its mutex.
 */
#include "lib/app.h"

#include "engine/manager.h"
#include "lib/app_config.h"
#include "orchestrator/manager.h"
#include "relaywick/manager.h"
#include "tarnwell_server/manager.h"
#include "util/env.h"
#include "workspace/watch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace corvina {

namespace fs = std::filesystem;

void register_managed_states(ManagedStateRegistry& registry) {
    registry.manage(std::make_shared<engine::EngineManager>());
    registry.manage(std::make_shared<orchestrator::OrchestratorManager>());
    registry.manage(std::make_shared<tarnwell_server::TarnwellServerManager>());
    registry.manage(std::make_shared<relaywick::RelaywickManager>());
    registry.manage(std::make_shared<workspace::WorkspaceWatchState>());
}

// Ids count up from 1 and are not reused, so removing with an old id cannot hit a later listener.
int App::add_listener(Listener listener) {
    std::lock_guard lock(m_listeners_mutex);
    int id = m_next_listener++;
    m_listeners.emplace_back(id, std::move(listener));
    return id;
}

void App::remove_listener(int id) {
    std::lock_guard lock(m_listeners_mutex);
    std::erase_if(m_listeners, [id](auto& entry) { return entry.first == id; });
}

// Calls the listeners from a copy, without the lock, so one may add or remove listeners; with the
// lock held that would deadlock. A listener removed meanwhile can still get this event, and one
// added meanwhile does not.
void App::notify_listeners(const std::string& event, const json& payload) {
    std::vector<Listener> copy;
    {
        std::lock_guard lock(m_listeners_mutex);
        for (auto& [id, l] : m_listeners) copy.push_back(l);
    }
    for (auto& l : copy) l(event, payload);
}

Result<fs::path> App::app_data_dir() {
    fs::path base;
    // A relative value is passed over. With the home folder /home/u the base is then
    // /home/u/.local/share.
    if (auto xdg = env_non_blank("XDG_DATA_HOME"); xdg && fs::path(*xdg).is_absolute()) {
        base = *xdg;
    } else if (auto home = home_dir()) {
        base = *home / ".local" / "share";
    } else {
        return err("Failed to resolve app data dir: no home folder");
    }
    fs::path dir = base / config::kIdentifier;
    std::error_code ec;
    // Only a folder made here gets its mode set; an existing one keeps the mode it has.
    if (!fs::exists(dir, ec)) {
        fs::create_directories(dir, ec);
        if (ec) return err("Failed to resolve app data dir: " + ec.message());
        ::chmod(dir.c_str(), 0700);
    }
    return dir;
}

std::optional<fs::path> App::executable_path() {
    std::error_code ec;
    // The link leads to the running program's file. If it cannot be read the result is nullopt,
    // which resource_dir passes on.
    auto p = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return p;
}

std::optional<fs::path> App::resource_dir() {
    auto exe = executable_path();
    if (!exe) return std::nullopt;
    return exe->parent_path();
}

bool is_valid_event_name(const std::string& event) {
    if (event.empty()) return false;
    // Takes unsigned char because isalnum is undefined for negative values, which bytes above 127
    // can be as plain char. "sync:done/1" passes, "sync done" fails on the space.
    return std::all_of(event.begin(), event.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
    });
}

Result<void> emit_json_event(App& app, const std::string& event, const json& payload) {
    // A refused name reaches neither the web views nor the listeners.
    if (!is_valid_event_name(event)) {
        return err("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`: " + event);
    }
    app.emit_to_webviews(event, payload.dump());
    app.notify_listeners(event, payload);
    return {};
}

HeadlessApp::HeadlessApp() { register_managed_states(states()); }

void HeadlessApp::emit_to_webviews(const std::string& event, const std::string& payload_json) {
    // Kept in the order sent, with the payload as the JSON text a page would get.
    webview_events.emplace_back(event, payload_json);
}

// Fails for either value, in keeping with has_main_window returning false.
Result<void> HeadlessApp::set_main_window_decorations(bool) { return err("Main window not found"); }

}  // namespace corvina
