// Navigation policy of the web view: the window only ever shows pages of the
// application's origin. A navigation or a new window to an http, https,
// mailto or tel address is refused and handed to the system's default
// handler; other schemes are refused outright. about:, blob: and data:
// stay with WebKit (subframes; the content security policy rules them).
#include "host/gtk_host_native.h"
#include "lib/app_config.h"

#include <iostream>

namespace corvina::host {

namespace {

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool is_inner_scheme(const std::string& uri) {
    return starts_with(uri, "about:") || starts_with(uri, "blob:") || starts_with(uri, "data:");
}

void on_opened(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::string> uri(static_cast<std::string*>(data));
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
        std::cerr << "[host] Failed to open " << *uri << ": " << (error ? error->message : "") << std::endl;
        g_clear_error(&error);
    }
}

void open_externally(const std::string& uri) {
    if (!scope::url_allowed(config::opener_scope(), uri)) {
        std::cerr << "[host] Refused to open " << uri << std::endl;
        return;
    }
    g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, on_opened, new std::string(uri));
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    bool same_origin = is_app_uri(uri.c_str()) || uri == config::kAppOrigin;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (same_origin || is_inner_scheme(uri))) return FALSE;
    webkit_policy_decision_ignore(decision);
    if (!same_origin) open_externally(uri);
    return TRUE;
}

}  // namespace

void connect_navigation_policy(GtkHost::Native& native) {
    g_signal_connect(native.view, "decide-policy", G_CALLBACK(on_decide_policy), &native);
}

}  // namespace corvina::host
