#include "host/gtk_host.h"

#include "engine/start.h"
#include "host/bridge_script.h"
#include "host/facilities.h"
#include "host/fetch.h"
#include "host/gtk_host_native.h"
#include "host/input_order.h"
#include "host/main_thread.h"
#include "host/page_scripts.h"
#include "host/scopes.h"
#include "host/window_storage.h"
#include "lib/app_config.h"
#include "lib/lifecycle.h"
#include "util/render_policy.h"

#include <glib-unix.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <vector>

namespace corvina::host {

namespace {

std::string random_key() {
    guint8 bytes[16];
    for (auto& b : bytes) b = static_cast<guint8>(g_random_int_range(0, 256));
    std::string key;
    for (auto b : bytes) {
        key.push_back("0123456789abcdef"[b >> 4]);
        key.push_back("0123456789abcdef"[b & 15]);
    }
    return key;
}

// An address of the scheme the application registers for deep links.
bool is_app_deep_link(const std::string& arg) {
    GUri* uri = g_uri_parse(arg.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return false;
    bool ours = g_ascii_strcasecmp(g_uri_get_scheme(uri), config::kDeepLinkScheme) == 0;
    g_uri_unref(uri);
    return ours;
}

using Answer = std::function<void(bool ok, const std::string& body)>;

// The page's calls arrive as script messages, each with an id. WebKit's
// reply to a message is given inside its handler and never kept: it carries
// the answer when the call was answered there and then (a reader of
// constants, most facility calls), and nothing otherwise. A later answer goes
// back by evaluating a call of the page's resolver with the id. Nothing of
// WebKit's JavaScript engine outlives the handler: a context held while a
// long command ran was released later from a turn of the host's main loop,
// inside the page's JavaScript machine, and took the window down. Later
// answers take the road of the host's scripts, in order with the events; an
// answer given in the handler while scripts wait ahead of it takes that road
// too. Each page load draws ids of its own, so an answer that arrives after a
// reload matches no call of the new page. A call dropped unanswered is
// answered with an error.
class PendingCall {
public:
    struct Answer {
        bool ok;
        std::string body;
    };

    PendingCall(GtkHost::Native& n, std::string id) : m_native(n), m_id(std::move(id)) {}
    PendingCall(const PendingCall&) = delete;
    PendingCall& operator=(const PendingCall&) = delete;
    ~PendingCall() { answer(false, "The call ended without an answer"); }

    void answer(bool ok, const std::string& body) {
        {
            std::lock_guard lock(m_mutex);
            if (m_answered) return;  // answered once only
            m_answered = true;
            if (m_in_handler && on_main_thread()) {
                m_early = Answer{ok, body};
                return;
            }
        }
        send_to_page(m_native, settle_script(m_id, ok, body));
    }

    // The end of the message's handler: the answer given meanwhile, when
    // WebKit's reply may carry it. Later answers go by script.
    std::optional<Answer> leave_handler() {
        std::optional<Answer> early;
        {
            std::lock_guard lock(m_mutex);
            m_in_handler = false;
            early = std::exchange(m_early, std::nullopt);
        }
        if (early && !page_scripts_waiting()) return early;
        if (early) send_to_page(m_native, settle_script(m_id, early->ok, early->body));
        return std::nullopt;
    }

private:
    GtkHost::Native& m_native;
    std::string m_id;
    std::mutex m_mutex;
    bool m_answered = false;
    bool m_in_handler = true;
    std::optional<Answer> m_early;
};

void route(GtkHost::Native& n, const json& message, Answer answer) {
    std::string kind = opt_string(message, "kind").value_or("");
    if (kind == "invoke") {
        Payload payload;
        payload.bytes = message.value("bytes", false);
        if (auto it = message.find("args"); it != message.end()) payload.value = *it;
        n.commands->submit(opt_string(message, "command").value_or(""), std::move(payload),
                           [answer](Reply r) { answer(r.ok, r.body); });
    } else if (kind == "host") {
        json args = message.contains("args") ? message["args"] : json::object();
        call_facility(*n.self, opt_string(message, "facility").value_or(""), opt_string(message, "operation").value_or(""),
                      args, [answer](Result<json> r) { answer(r.ok(), r ? r->dump() : r.error()); });
    } else {
        answer(false, "Malformed bridge message");
    }
}

void reply_now(JSCValue* message, WebKitScriptMessageReply* reply, const std::optional<PendingCall::Answer>& answer) {
    if (answer && !answer->ok) return webkit_script_message_reply_return_error_message(reply, answer->body.c_str());
    JSCContext* context = jsc_value_get_context(message);
    JSCValue* value = answer ? jsc_value_new_string(context, answer->body.c_str()) : jsc_value_new_undefined(context);
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

// The message is read into text at once; the value and the reply are WebKit's
// and are let go before the handler returns.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto& n = *static_cast<GtkHost::Native*>(data);
    char* text = jsc_value_to_string(value);
    auto parsed = parse_json_limited(text ? text : "");
    json message = parsed ? std::move(*parsed) : json();
    g_free(text);
    bool from_bridge = message.is_object() && opt_string(message, "key") == n.invoke_key;
    auto id = from_bridge ? opt_string(message, "id") : std::nullopt;
    if (!n.view || !is_app_uri(webkit_web_view_get_uri(n.view)) || !id || id->empty()) {
        webkit_script_message_reply_return_error_message(reply, "The bridge is only available to the application");
        return TRUE;
    }
    auto call = std::make_shared<PendingCall>(n, *id);
    route(n, message, [call](bool ok, const std::string& body) { call->answer(ok, body); });
    reply_now(value, reply, call->leave_handler());
    return TRUE;
}

// The page's alert, confirm and prompt would need the message, confirm and
// ask dialogs, which the page is not granted: nothing is shown, a confirm
// answers false and a prompt null. Leaving the page is never held up.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
    const char* operation = "message";
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
        operation = "confirm";
        break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        return TRUE;
    case WEBKIT_SCRIPT_DIALOG_PROMPT: operation = "ask"; break;
    default: break;
    }
    std::cerr << "[host] " << config::acl_refusal("dialog", operation) << std::endl;
    return TRUE;
}

void on_first_frame(GObject* view, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    gint64 at = g_get_monotonic_time();
    std::string page;
    if (value && jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        page = text;
        g_free(text);
    }
    if (value) g_object_unref(value);
    g_clear_error(&error);
    std::cerr << "[host] first frame at " << at << " us" << std::endl;
    if (!page.empty()) std::cerr << "[host] page timeline: " << page << std::endl;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto& n = *static_cast<GtkHost::Native*>(data);
    // Requests of the page being left have no reader any more.
    if (event == WEBKIT_LOAD_STARTED) fetch_cancel_all();
    // CORVINA_TRACE_STARTUP=1: the first frame the page produces; any other
    // value is a CSS selector, and the frame is the first one that shows it
    // (the workbench of a signed-in start, say).
    const char* trace = std::getenv("CORVINA_TRACE_STARTUP");
    if (event == WEBKIT_LOAD_FINISHED && !n.first_frame_traced && trace) {
        n.first_frame_traced = true;
        // It answers where the page's time went (milliseconds from its navigation,
        // with the page's own performance marks and its first paint).
        const char* body =
            "if (selector !== '1') await new Promise(r => { const seen = () => document.querySelector(selector) ? r() : "
            "requestAnimationFrame(seen); seen(); });\n"
            "const shown = performance.now();\n"
            "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));\n"
            "const nav = performance.getEntriesByType('navigation')[0];\n"
            "const ms = (t) => Math.round(t ?? 0);\n"
            "const marks = [...performance.getEntriesByType('mark'), ...performance.getEntriesByType('paint')]\n"
            "  .sort((a, b) => a.startTime - b.startTime).map(e => ', ' + e.name + ' ' + ms(e.startTime)).join('');\n"
            "return 'document ' + ms(nav?.responseEnd) + ', parsed ' + ms(nav?.domInteractive) + ', loaded ' + "
            "ms(nav?.loadEventEnd) + ', shown ' + ms(shown) + ', frame ' + ms(performance.now()) + marks;";
        GVariantDict args;
        g_variant_dict_init(&args, nullptr);
        g_variant_dict_insert(&args, "selector", "s", trace);
        webkit_web_view_call_async_javascript_function(view, body, -1, g_variant_dict_end(&args), nullptr, nullptr,
                                                       nullptr, on_first_frame, nullptr);
    }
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

// The web view asks to be closed (window.close(), an automation session).
void on_view_close(WebKitWebView*, gpointer data) { static_cast<GtkHost::Native*>(data)->begin_exit(0); }

// The running application, for the signal sources made before it exists.
GtkHost::Native* g_running = nullptr;
bool g_signalled = false;

gboolean on_unix_signal(gpointer) {
    if (g_running) g_running->begin_exit(0);
    else g_signalled = true;
    return G_SOURCE_CONTINUE;
}

// A crashed page is reloaded, but not over and over: at most three times a
// minute.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
    static std::vector<gint64> recent;
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    gint64 now = g_get_monotonic_time();
    std::erase_if(recent, [now](gint64 t) { return now - t > 60 * G_USEC_PER_SEC; });
    if (recent.size() >= 3) {
        std::cerr << "[host] The page keeps failing; not reloading it again" << std::endl;
        return;
    }
    recent.push_back(now);
    std::cerr << "[host] The page's process ended; reloading" << std::endl;
    webkit_web_view_reload(view);
}

WebKitWebContext* new_context(GtkHost::Native& n) {
    auto data_dir = n.self->app_data_dir();
    n.storage = open_window_storage(data_dir ? std::optional(*data_dir) : std::nullopt);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(n.storage.manager);
    g_object_unref(std::exchange(n.storage.manager, nullptr));
    return context;
}

void register_schemes(GtkHost::Native& n) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(n.context);
    for (const char* scheme : {config::kAppScheme, config::kAssetScheme}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
        webkit_security_manager_register_uri_scheme_as_local(security, scheme);
    }
    webkit_web_context_register_uri_scheme(n.context, config::kAppScheme, serve_app_scheme, &n, nullptr);
    webkit_web_context_register_uri_scheme(n.context, config::kAssetScheme, serve_asset_scheme, &n, nullptr);
}

// CORVINA_BENCH_BARE_MESSAGES=1 (the host benchmark): a second channel,
// `corvinaBare`, whose messages WebKit's own reply answers inside the handler
// with the text app_build_info answers, so the bridge's round trip can be set
// against a bare script message of the same page and window.
gboolean on_bare_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    const auto& text = *static_cast<const std::string*>(data);
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), text.c_str());
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

void install_bare_channel(GtkHost::Native& n) {
    static std::string answer;
    answer = dispatch_and_wait(*n.self, "app_build_info", json::object()).body;
    webkit_user_content_manager_register_script_message_handler_with_reply(n.ucm, "corvinaBare", nullptr);
    g_signal_connect(n.ucm, "script-message-with-reply-received::corvinaBare", G_CALLBACK(on_bare_message), &answer);
}

void install_bridge(GtkHost::Native& n) {
    n.ucm = webkit_user_content_manager_new();
    std::string allow_pattern = std::string(config::kAppOrigin) + "/*";
    const char* allow[] = {allow_pattern.c_str(), nullptr};
    std::string source = bridge_script(n.invoke_key, engine::direct_engine_origins());
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(n.ucm, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(n.ucm, "corvina", nullptr);
    g_signal_connect(n.ucm, "script-message-with-reply-received::corvina", G_CALLBACK(on_script_message), &n);
    if (const char* bare = std::getenv("CORVINA_BENCH_BARE_MESSAGES"); bare && std::string(bare) == "1") {
        install_bare_channel(n);
    }
}

void create_view(GtkHost::Native& n) {
    n.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", n.context, "user-content-manager", n.ucm,
                                          "is-controlled-by-automation", n.options.automation ? TRUE : FALSE, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(n.view);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, std::getenv("CORVINA_DEVTOOLS") != nullptr);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, std::getenv("CORVINA_CONSOLE") != nullptr);
    // The application scheme is registered as local, and WebKit keeps every
    // path of a local origin apart unless this is set: history.pushState to
    // another route of the page would then throw a SecurityError. Only pages
    // of our own schemes ever load in this view.
    webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
    if (acceleration_for_this_machine() == Acceleration::never) {
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    connect_navigation_policy(n);
    g_signal_connect(n.view, "script-dialog", G_CALLBACK(on_script_dialog), &n);
    g_signal_connect(n.view, "close", G_CALLBACK(on_view_close), &n);
    g_signal_connect(n.view, "load-changed", G_CALLBACK(on_load_changed), &n);
    g_signal_connect(n.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &n);
    keep_input_order(n.view, n.ucm, (std::string(config::kAppOrigin) + "/*").c_str());
}

void create_window(GtkHost::Native& n) {
    n.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(n.window), config::kWindowTitle);
    gtk_window_set_default_size(GTK_WINDOW(n.window), config::kWindowWidth, config::kWindowHeight);
    GdkGeometry hints{};
    hints.min_width = config::kWindowMinWidth;
    hints.min_height = config::kWindowMinHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(n.window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_decorated(GTK_WINDOW(n.window), TRUE);
    gtk_container_add(GTK_CONTAINER(n.window), GTK_WIDGET(n.view));
    g_signal_connect(n.window, "delete-event", G_CALLBACK(on_delete_event), &n);
}

}  // namespace

void GtkHost::Native::begin_exit(int code) {
    if (exiting) return;
    exiting = true;
    exit_code = code;
    fetch_cancel_all();
    // The window goes first: the stops below let each OpenCode store what it
    // accepted before it ends, which can take seconds on a busy machine.
    if (window) {
        GtkWidget* w = std::exchange(window, nullptr);
        view = nullptr;
        gtk_widget_destroy(w);
        gdk_display_flush(gdk_display_get_default());
    }
    // A launch from now on opens a window of its own once this process ends.
    if (window_gone) window_gone();
    on_run_event(*self, RunEvent::exit_requested);
    gtk_main_quit();
}

GtkHost::GtkHost(LaunchOptions options) : m_native(std::make_unique<Native>()) {
    m_native->self = this;
    m_native->options = std::move(options);
    m_native->invoke_key = random_key();
    auto& args = m_native->options.args;
    if (args.size() == 2 && is_app_deep_link(args[1])) {
        char* valid = g_utf8_make_valid(args[1].c_str(), -1);
        m_native->current_links = {valid};
        g_free(valid);
    }
}

GtkHost::~GtkHost() {
    if (g_running == m_native.get()) g_running = nullptr;
}

void GtkHost::watch_exit_signals() {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(sig, on_unix_signal, nullptr);
}

int GtkHost::run() {
    auto& n = *m_native;
    n.commands = std::make_unique<CommandQueue>(*this);
    n.bases = resolve_base_folders();
    n.context = new_context(n);
    register_schemes(n);
    connect_downloads(n);
    if (n.options.automation) {
        webkit_web_context_set_automation_allowed(n.context, TRUE);
        g_signal_connect(n.context, "automation-started", G_CALLBACK(on_automation_started), &n);
    }
    install_bridge(n);
    create_view(n);
    create_window(n);
    g_running = &n;
    if (g_signalled) post_to_main([&n] { n.begin_exit(0); });

    std::string start = std::string(config::kAppOrigin) + "/";
    const char* dev = std::getenv("CORVINA_START_URL");  // development: another page of the origin
    webkit_web_view_load_uri(n.view, dev && is_app_uri(dev) ? dev : start.c_str());
    gtk_widget_show_all(n.window);

    gtk_main();
    on_run_event(*this, RunEvent::exit);
    remove_window_storage_copy(n.storage);
    if (n.restart) relaunch_self(n);
    return n.exit_code;
}

void GtkHost::emit_to_webviews(const std::string& event, const std::string& payload_json) {
    std::string script = "window.__CORVINA__&&window.__CORVINA__.__emit(" + json(event).dump() + "," +
                         json(payload_json).dump() + ")";
    send_to_page(*m_native, std::move(script));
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
    if (args.size() != 2 || !is_app_deep_link(args[1])) return;
    run_on_main([this, link = args[1]] { m_native->current_links = {link}; });
    (void)emit_json_event(*this, "deep-link://new-url", json::array({args[1]}));
}

void GtkHost::request_exit(int code) {
    post_to_main([this, code] { m_native->begin_exit(code); });
}

void GtkHost::request_restart() {
    post_to_main([this] {
        m_native->restart = true;
        m_native->begin_exit(0);
    });
}

std::vector<std::string> GtkHost::launch_deep_links() const { return m_native->current_links; }

}  // namespace corvina::host
