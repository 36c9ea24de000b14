// The floor for the cold-start benchmark: a bare GTK window with a WebKit
// web view that loads a one-line page from a custom scheme, prints when the
// page's first frame has been produced (CLOCK_MONOTONIC microseconds, the
// same probe as the application's) and exits. With `--round-trip N` it
// instead times N script messages from the page, each answered at once by
// WebKit's own reply with a short JSON text (the floor of a bridge call),
// prints their figures and exits. With `--stay` it stays open after its
// first frame, for a benchmark that watches the screen.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "util/render_policy.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int g_round_trips = 0;
bool g_stay = false;

gboolean on_bare_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "{\"version\":\"0.11.199\"}");
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

// The page's clock ticks in whole milliseconds: each call starts on a tick's
// edge and ends refined to a fraction of one (as the host benchmark does).
const char kRoundTrips[] = R"JS(
  const now = () => performance.now();
  const edge = () => { const t = now(); let e; while ((e = now()) === t) {} return e; };
  const exact = () => { const t = now(); let n = 0, e, m = 0; while ((e = now()) === t) n++; while (now() === e) m++; return e - n / Math.max(m, 1); };
  const channel = window.webkit.messageHandlers.bare;
  const call = async () => JSON.parse(await channel.postMessage(JSON.stringify({ kind: 'invoke', command: 'app_build_info' })));
  for (let i = 0; i < 200; i++) await call();
  const samples = [];
  for (let i = 0; i < n; i++) { const start = edge(); await call(); samples.push(exact() - start); }
  samples.sort((a, b) => a - b);
  const at = (q) => samples[Math.min(samples.length - 1, Math.floor(q * samples.length))];
  return JSON.stringify({ p50: at(0.5), p95: at(0.95), p99: at(0.99) });
)JS";

void on_round_trips(GObject* view, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    char* text = value && jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    std::fprintf(stderr, "[bare] round trips: %s\n", text ? text : (error ? error->message : "failed"));
    g_free(text);
    if (value) g_object_unref(value);
    g_clear_error(&error);
    gtk_main_quit();
}

const char kPage[] = "<!doctype html><title>bench</title><p>one line</p>";

void serve(WebKitURISchemeRequest* request, gpointer) {
    GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
    webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
    g_object_unref(stream);
}

void on_frame(GObject* view, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    gint64 at = g_get_monotonic_time();
    char* page = value && jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    if (value) g_object_unref(value);
    g_clear_error(&error);
    // The timeline goes first: the bench ends the process once it reads the frame.
    if (page) std::fprintf(stderr, "[bare] page timeline: %s\n", page);
    std::fprintf(stderr, "[bare] first frame at %lld us\n", static_cast<long long>(at));
    g_free(page);
    if (!g_stay) gtk_main_quit();
}

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_COMMITTED) {
        std::fprintf(stderr, "[bare] committed at %lld us\n", static_cast<long long>(g_get_monotonic_time()));
    }
    if (event != WEBKIT_LOAD_FINISHED) return;
    if (g_round_trips > 0) {
        GVariantDict args;
        g_variant_dict_init(&args, nullptr);
        g_variant_dict_insert(&args, "n", "i", g_round_trips);
        webkit_web_view_call_async_javascript_function(view, kRoundTrips, -1, g_variant_dict_end(&args), nullptr,
                                                       nullptr, nullptr, on_round_trips, nullptr);
        return;
    }
    std::fprintf(stderr, "[bare] load finished at %lld us\n", static_cast<long long>(g_get_monotonic_time()));
    webkit_web_view_call_async_javascript_function(
        view,
        "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));\n"
        "const nav = performance.getEntriesByType('navigation')[0];\n"
        "const ms = (t) => Math.round(t ?? 0);\n"
        "const paint = performance.getEntriesByType('paint').map(e => ', ' + e.name + ' ' + ms(e.startTime)).join('');\n"
        "return 'document ' + ms(nav?.responseEnd) + ', parsed ' + ms(nav?.domInteractive) + ', loaded ' + "
        "ms(nav?.loadEventEnd) + ', frame ' + ms(performance.now()) + paint;",
        -1, nullptr, nullptr, nullptr, nullptr, on_frame, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    std::fprintf(stderr, "[bare] main at %lld us\n", static_cast<long long>(g_get_monotonic_time()));
    gtk_init(&argc, &argv);
    if (argc > 2 && std::string(argv[1]) == "--round-trip") g_round_trips = std::atoi(argv[2]);
    g_stay = argc > 1 && std::string(argv[1]) == "--stay";
    WebKitWebContext* context = webkit_web_context_new();
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bench");
    webkit_web_context_register_uri_scheme(context, "bench", serve, nullptr, nullptr);
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    g_signal_connect(ucm, "script-message-with-reply-received::bare", G_CALLBACK(on_bare_message), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "bare", nullptr);
    GtkWidget* view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm, nullptr));
    // Painted as the application's window paints on this machine.
    if (corvina::acceleration_for_this_machine() == corvina::Acceleration::never) {
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1180, 820);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
