// GtkHost's GTK/WebKit state, shared by the files of the host layer. Main
// thread only.
#pragma once

#include "host/gtk_host.h"
#include "host/window_storage.h"
#include "lib/command_queue.h"
#include "lib/scope_match.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

namespace corvina::host {

struct GtkHost::Native {
    GtkHost* self = nullptr;
    LaunchOptions options;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* context = nullptr;
    WindowStorage storage;
    WebKitUserContentManager* ucm = nullptr;
    std::unique_ptr<CommandQueue> commands;
    std::vector<std::string> current_links;
    // Random per process; the bridge sends it with every message, so only the
    // script the host injected into the application's page can call in.
    std::string invoke_key;
    // The base folders of path scopes ($HOME, $DESKTOP, …), resolved at start.
    scope::BaseFolders bases;
    std::function<void()> before_relaunch;  // releases the single-instance lock
    std::function<void()> window_gone;      // stops taking second launches
    int exit_code = 0;
    bool exiting = false;
    bool restart = false;
    bool first_frame_traced = false;

    // The exit path of a window close, a signal, or a request from the page.
    void begin_exit(int code);
};

// Serves corvina-app://localhost/…: the embedded web interface and the fetch
// facility's body streams.
void serve_app_scheme(WebKitURISchemeRequest* request, gpointer data);

// corvina-asset://localhost/{percent-encoded absolute path}: local files
// within the allowed folders.
void serve_asset_scheme(WebKitURISchemeRequest* request, gpointer data);

// Connects the web view's navigation policy: pages of other origins open in
// the system's handler instead of the window.
void connect_navigation_policy(GtkHost::Native& native);

// Every download of the page asks where with the native save dialog and ends
// with the event below (downloads.cpp).
inline constexpr const char* kDownloadFinishedEvent = "corvina://download-finished";
void connect_downloads(GtkHost::Native& native);

// Starts a new copy of the running executable with the same arguments.
void relaunch_self(GtkHost::Native& native);

// True when the URI belongs to the application's origin.
bool is_app_uri(const char* uri);

}  // namespace corvina::host
