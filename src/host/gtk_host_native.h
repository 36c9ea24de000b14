// GtkHost's GTK/WebKit state, shared by the files of the host layer.
#pragma once

#include "host/gtk_host.h"
#include "lib/command_queue.h"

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
    WebKitUserContentManager* ucm = nullptr;
    std::unique_ptr<CommandQueue> commands;
    std::vector<std::string> current_links;
    std::function<void()> on_ready;      // after the window is shown
    std::function<void()> before_relaunch;  // releases the single-instance lock
    int exit_code = 0;
    bool exiting = false;
    bool restart = false;

    // The exit path of a window close, a signal, or a request from the page.
    void begin_exit(int code);
};

// corvina-asset://localhost/{percent-encoded absolute path}: local files
// within the allowed folders.
void serve_asset_scheme(WebKitURISchemeRequest* request, gpointer data);

// Starts a new copy of the running executable with the same arguments.
void relaunch_self(GtkHost::Native& native);

}  // namespace corvina::host
