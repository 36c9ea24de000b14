#include "host/facilities.h"

#include "host/fetch.h"
#include "host/gtk_host_native.h"
#include "host/scopes.h"
#include "lib/app_config.h"

#include <map>

namespace corvina::host {

namespace {

using Op = void (*)(GtkHost&, const json&, FacilityReply&);

json opt_json(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

GtkWindow* main_window(GtkHost& host) {
    auto* w = host.native().window;
    return w ? GTK_WINDOW(w) : nullptr;
}

// ---------------------------------------------------------------- operations

void app_name(GtkHost&, const json&, FacilityReply& r) { r(json(config::kProductName)); }
void app_version(GtkHost&, const json&, FacilityReply& r) { r(json(config::kVersion)); }
void app_identifier(GtkHost&, const json&, FacilityReply& r) { r(json(config::kIdentifier)); }

void http_fetch(GtkHost&, const json& a, FacilityReply& r) { fetch_register(a, r); }
void http_send(GtkHost&, const json& a, FacilityReply& r) { fetch_send(a, r); }
void http_cancel(GtkHost&, const json& a, FacilityReply& r) { fetch_cancel(a, r); }

void deep_link_current(GtkHost& host, const json&, FacilityReply& r) {
    auto links = host.launch_deep_links();
    r(links.empty() ? json(nullptr) : json(links));
}

void process_exit(GtkHost& host, const json& a, FacilityReply& r) {
    int code = a.is_object() && a.contains("code") && a["code"].is_number_integer() ? a["code"].get<int>() : 0;
    r(json(nullptr));
    host.native().begin_exit(code);
}

void process_restart(GtkHost& host, const json&, FacilityReply& r) {
    r(json(nullptr));
    host.request_restart();
}

void webview_set_zoom(GtkHost& host, const json& a, FacilityReply& r) {
    auto* view = host.native().view;
    if (!view) return r(err("Web view not found"));
    if (!a.is_object() || !a.contains("value") || !a["value"].is_number()) return r(err("value must be a number"));
    double zoom = a["value"].get<double>();
    if (!(zoom > 0.05 && zoom < 10.0)) return r(err("zoom factor out of range"));
    webkit_web_view_set_zoom_level(view, zoom);
    r(json(nullptr));
}

void window_close(GtkHost& host, const json&, FacilityReply& r) {
    r(json(nullptr));
    host.native().begin_exit(0);
}

void window_minimize(GtkHost& host, const json&, FacilityReply& r) {
    if (auto* w = main_window(host)) gtk_window_iconify(w);
    r(json(nullptr));
}

void window_toggle_maximize(GtkHost& host, const json&, FacilityReply& r) {
    if (auto* w = main_window(host)) {
        if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w);
        else gtk_window_maximize(w);
    }
    r(json(nullptr));
}

void window_start_dragging(GtkHost& host, const json&, FacilityReply& r) {
    auto* w = main_window(host);
    if (!w) return r(err("Main window not found"));
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return r(err("No pointer to drag with"));
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
    r(json(nullptr));
}

void window_title(GtkHost& host, const json&, FacilityReply& r) {
    auto* w = main_window(host);
    r(w ? json(gtk_window_get_title(w)) : json(nullptr));
}

void window_is_decorated(GtkHost& host, const json&, FacilityReply& r) {
    auto* w = main_window(host);
    r(json(w && gtk_window_get_decorated(w)));
}

void window_is_maximized(GtkHost& host, const json&, FacilityReply& r) {
    auto* w = main_window(host);
    r(json(w && gtk_window_is_maximized(w)));
}

void window_inner_size(GtkHost& host, const json&, FacilityReply& r) {
    auto* w = main_window(host);
    if (!w) return r(err("Main window not found"));
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    r(json{{"width", width}, {"height", height}});
}

void opener_open_url(GtkHost&, const json& a, FacilityReply& r) {
    auto url = opt_string(a, "url").value_or("");
    bool allowed = false;
    for (const char* prefix : {"mailto:", "tel:", "http://", "https://"}) allowed = allowed || url.rfind(prefix, 0) == 0;
    if (!allowed) return r(err("Not allowed to open url " + url));
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        std::string message = error ? error->message : "Failed to open url";
        g_clear_error(&error);
        return r(err(message));
    }
    r(json(nullptr));
}

void opener_open_path(GtkHost&, const json& a, FacilityReply& r) {
    auto path = opt_string(a, "path").value_or("");
    auto canonical = canonical_in_scope(path, asset_scope_roots(), true);
    if (!canonical) return r(err("Not allowed to open path " + path));
    GFile* file = g_file_new_for_path(canonical->c_str());
    char* uri = g_file_get_uri(file);
    g_object_unref(file);
    GError* error = nullptr;
    bool ok = g_app_info_launch_default_for_uri(uri, nullptr, &error);
    g_free(uri);
    if (!ok) {
        std::string message = error ? error->message : "Failed to open path";
        g_clear_error(&error);
        return r(err(message));
    }
    r(json(nullptr));
}

const std::map<std::string, Op>& implemented() {
    static const std::map<std::string, Op> ops = {
        {"app.name", app_name},
        {"app.version", app_version},
        {"app.identifier", app_identifier},
        {"http.fetch", http_fetch},
        {"http.fetch_send", http_send},
        {"http.fetch_cancel", http_cancel},
        {"http.fetch_cancel_body", http_cancel},
        {"deep-link.get_current", deep_link_current},
        {"process.exit", process_exit},
        {"process.restart", process_restart},
        {"webview.set_zoom", webview_set_zoom},
        {"window.close", window_close},
        {"window.minimize", window_minimize},
        {"window.toggle_maximize", window_toggle_maximize},
        {"window.double_click_toggle_maximize", window_toggle_maximize},
        {"window.start_dragging", window_start_dragging},
        {"window.title", window_title},
        {"window.is_decorated", window_is_decorated},
        {"window.is_maximized", window_is_maximized},
        {"window.inner_size", window_inner_size},
        {"opener.open_url", opener_open_url},
        {"opener.open_path", opener_open_path},
    };
    return ops;
}

}  // namespace

std::string acl_refusal(const std::string& facility, const std::string& operation) {
    return "Command " + facility + "." + operation + " not allowed by ACL";
}

void call_facility(GtkHost& host, const std::string& facility, const std::string& operation, const json& args,
                   FacilityReply reply) {
    if (!config::find_granted(facility, operation)) return reply(err(acl_refusal(facility, operation)));
    auto& ops = implemented();
    auto it = ops.find(facility + "." + operation);
    if (it == ops.end()) return reply(err(facility + "." + operation + " is not available on this platform"));
    it->second(host, args, reply);
}

}  // namespace corvina::host
