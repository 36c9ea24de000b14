#include "host/gtk_host.h"

#include "host/bridge_script.h"
#include "host/facilities.h"
#include "host/fetch.h"
#include "host/gtk_host_native.h"
#include "host/main_thread.h"
#include "lib/app_config.h"
#include "lib/assets.h"
#include "lib/lifecycle.h"

#include <glib-unix.h>

#include <csignal>
#include <cstdlib>
#include <iostream>

namespace corvina::host {

namespace {

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

const std::string kOriginPrefix = std::string(config::kAppOrigin) + "/";

bool is_app_page(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri && starts_with(uri, kOriginPrefix.c_str());
}

void finish_error(WebKitURISchemeRequest* request, const char* message) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// corvina-app://localhost/… : the embedded web interface and the fetch
// facility's body streams.
void serve_app_scheme(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri || !starts_with(uri, kOriginPrefix.c_str())) return finish_error(request, "Unknown host");
    std::string path = webkit_uri_scheme_request_get_path(request);
    static const std::string kFetchPrefix = "/__corvina/fetch/";
    if (starts_with(path, kFetchPrefix.c_str())) return fetch_serve_body(request, path.substr(kFetchPrefix.size()));

    const Asset* asset = embedded_assets().resolve(path);
    if (!asset) return finish_error(request, "Not found");
    GInputStream* stream = g_memory_input_stream_new_from_data(asset->data.data(), asset->data.size(), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, asset->data.size());
    std::string mime(asset->mime);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    // Module scripts are fetched in CORS mode even from the page's own origin.
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", config::kAppOrigin);
    if (starts_with(mime, "text/html")) {
        soup_message_headers_append(headers, "Content-Security-Policy", config::content_security_policy().c_str());
        soup_message_headers_append(headers, "Cache-Control", "no-cache");
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void open_externally(const std::string& uri) {
    for (const char* scheme : {"http://", "https://", "mailto:", "tel:"}) {
        if (starts_with(uri, scheme)) {
            GError* error = nullptr;
            if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
                std::cerr << "[host] Failed to open " << uri << ": " << (error ? error->message : "") << std::endl;
                g_clear_error(&error);
            }
            return;
        }
    }
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        (starts_with(uri, kOriginPrefix.c_str()) || uri == config::kAppOrigin || uri == "about:blank")) {
        return FALSE;
    }
    // Another origin never replaces the application's page: it opens in the
    // system's browser instead.
    webkit_policy_decision_ignore(decision);
    if (webkit_navigation_action_is_user_gesture(action)) open_externally(uri);
    return TRUE;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* native = static_cast<GtkHost::Native*>(data);
    if (!native->view || !is_app_page(native->view)) {
        webkit_script_message_reply_return_error_message(reply, "The bridge is only available to the application");
        return TRUE;
    }
    char* text = jsc_value_to_string(value);
    json message = json::parse(text ? text : "", nullptr, false);
    g_free(text);
    if (!message.is_object()) {
        webkit_script_message_reply_return_error_message(reply, "Malformed bridge message");
        return TRUE;
    }
    JSCContext* context = jsc_value_get_context(value);
    g_object_ref(context);
    webkit_script_message_reply_ref(reply);
    auto answer = [reply, context](bool ok, const std::string& body) {
        if (ok) {
            JSCValue* result = jsc_value_new_string(context, body.c_str());
            webkit_script_message_reply_return_value(reply, result);
            g_object_unref(result);
        } else {
            webkit_script_message_reply_return_error_message(reply, body.c_str());
        }
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    };

    std::string kind = opt_string(message, "kind").value_or("");
    if (kind == "invoke") {
        Payload payload;
        payload.bytes = message.value("bytes", false);
        if (auto it = message.find("args"); it != message.end()) payload.value = *it;
        native->commands->submit(opt_string(message, "command").value_or(""), std::move(payload),
                                 [answer](Reply r) { post_to_main([answer, r] { answer(r.ok, r.body); }); });
    } else if (kind == "host") {
        json args = message.contains("args") ? message["args"] : json::object();
        call_facility(*native->self, opt_string(message, "facility").value_or(""),
                      opt_string(message, "operation").value_or(""), args, [answer](Result<json> r) {
                          if (r) answer(true, r->dump());
                          else answer(false, r.error());
                      });
    } else {
        answer(false, "Malformed bridge message");
    }
    return TRUE;
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<GtkHost::Native*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, config::kProductName);
    webkit_application_info_set_version(info, 0, 11, 199);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<GtkHost::Native*>(data)->begin_exit(0);
    return TRUE;
}

gboolean on_unix_signal(gpointer data) {
    static_cast<GtkHost::Native*>(data)->begin_exit(0);
    return G_SOURCE_CONTINUE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
    webkit_web_view_reload(view);
}

}  // namespace

void GtkHost::Native::begin_exit(int code) {
    if (exiting) return;
    exiting = true;
    exit_code = code;
    on_run_event(*self, RunEvent::exit_requested);
    if (window) {
        GtkWidget* w = window;
        window = nullptr;
        view = nullptr;
        gtk_widget_destroy(w);
    }
    gtk_main_quit();
}

GtkHost::GtkHost(LaunchOptions options) : m_native(std::make_unique<Native>()) {
    m_native->self = this;
    m_native->options = std::move(options);
    auto& args = m_native->options.args;
    if (args.size() == 2 && starts_with(args[1], (std::string(config::kDeepLinkScheme) + "://").c_str())) {
        m_native->current_links = {args[1]};
    }
}

GtkHost::~GtkHost() = default;

int GtkHost::run() {
    auto& n = *m_native;
    n.commands = std::make_unique<CommandQueue>(*this);

    auto data_dir = app_data_dir();
    std::string base = data_dir ? (*data_dir / "webview").string() : std::string();
    WebKitWebsiteDataManager* data_manager =
        base.empty() ? webkit_website_data_manager_new(nullptr)
                     : webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                                       (base + "/cache").c_str(), nullptr);
    n.context = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(n.context);
    for (const char* scheme : {config::kAppScheme, config::kAssetScheme}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
        webkit_security_manager_register_uri_scheme_as_local(security, scheme);
    }
    webkit_web_context_register_uri_scheme(n.context, config::kAppScheme, serve_app_scheme, nullptr, nullptr);
    webkit_web_context_register_uri_scheme(n.context, config::kAssetScheme, serve_asset_scheme, nullptr, nullptr);

    if (n.options.automation) {
        webkit_web_context_set_automation_allowed(n.context, TRUE);
        g_signal_connect(n.context, "automation-started", G_CALLBACK(on_automation_started), &n);
    }

    n.ucm = webkit_user_content_manager_new();
    const char* allow[] = {"corvina-app://localhost/*", nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(n.ucm, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(n.ucm, "corvina", nullptr);
    g_signal_connect(n.ucm, "script-message-with-reply-received::corvina", G_CALLBACK(on_script_message), &n);

    n.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", n.context, "user-content-manager", n.ucm,
                                          "is-controlled-by-automation", n.options.automation ? TRUE : FALSE, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(n.view);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, std::getenv("CORVINA_DEVTOOLS") != nullptr);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, std::getenv("CORVINA_CONSOLE") != nullptr);
    g_signal_connect(n.view, "decide-policy", G_CALLBACK(on_decide_policy), &n);
    g_signal_connect(n.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &n);

    n.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(n.window), config::kWindowTitle);
    gtk_window_set_default_size(GTK_WINDOW(n.window), config::kWindowWidth, config::kWindowHeight);
    gtk_window_set_decorated(GTK_WINDOW(n.window), TRUE);
    gtk_container_add(GTK_CONTAINER(n.window), GTK_WIDGET(n.view));
    g_signal_connect(n.window, "delete-event", G_CALLBACK(on_delete_event), &n);

    for (int sig : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(sig, on_unix_signal, &n);

    const char* dev = std::getenv("CORVINA_START_URL");  // development: another page of the origin
    webkit_web_view_load_uri(n.view, dev && starts_with(dev, kOriginPrefix.c_str()) ? dev : kOriginPrefix.c_str());
    gtk_widget_show_all(n.window);
    if (n.on_ready) n.on_ready();

    gtk_main();
    on_run_event(*this, RunEvent::exit);
    if (n.restart) relaunch_self(n);
    return n.exit_code;
}

void GtkHost::emit_to_webviews(const std::string& event, const std::string& payload_json) {
    std::string script = "window.__CORVINA__&&window.__CORVINA__.__emit(" + json(event).dump() + "," +
                         json(payload_json).dump() + ")";
    post_to_main([this, script] {
        auto& n = *m_native;
        if (n.view && is_app_page(n.view)) {
            webkit_web_view_evaluate_javascript(n.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                nullptr);
        }
    });
}

bool GtkHost::has_main_window() {
    return run_on_main([this] { return m_native->window != nullptr && m_native->view != nullptr; });
}

Result<void> GtkHost::set_main_window_decorations(bool decorations) {
    return run_on_main([this, decorations]() -> Result<void> {
        if (!m_native->window) return err("Main window not found");
        gtk_window_set_decorated(GTK_WINDOW(m_native->window), decorations ? TRUE : FALSE);
        return {};
    });
}

void GtkHost::present_main_window() {
    run_on_main([this] {
        if (!m_native->window) return;
        GtkWindow* w = GTK_WINDOW(m_native->window);
        gtk_widget_show(m_native->window);
        gtk_window_deiconify(w);
        gtk_window_present(w);
    });
}

void GtkHost::deep_link_handle_args(const std::vector<std::string>& args) {
    if (args.size() != 2 || !starts_with(args[1], (std::string(config::kDeepLinkScheme) + "://").c_str())) return;
    GUri* uri = g_uri_parse(args[1].c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return;
    g_uri_unref(uri);
    run_on_main([this, link = args[1]] { m_native->current_links = {link}; });
    (void)emit_json_event(*this, "deep-link://new-url", json::array({args[1]}));
}

void GtkHost::request_exit(int code) {
    post_to_main([this, code] { m_native->begin_exit(code); });
}

void GtkHost::request_restart() {
    m_native->restart = true;
    m_native->begin_exit(0);
}

std::vector<std::string> GtkHost::launch_deep_links() const { return m_native->current_links; }

}  // namespace corvina::host
