// Window and web-view facilities: the read-only queries, the four window
// actions (close, minimise, toggle maximise, start a drag) and the web
// view's zoom. Positions and sizes are in physical pixels (logical × scale).
#include "host/facility_ops.h"

namespace corvina::host {

namespace {

using Grant = config::GrantedOperation;

// Gives null while the host has no window. Callers either go through with_window, which answers an
// error, or choose their own fallback, as window_list and cursor_position do.
GtkWindow* main_window(GtkHost& host) {
    auto* w = host.native().window;
    return w ? GTK_WINDOW(w) : nullptr;
}

// Runs `fn` with the window, or answers "Main window not found".
template <class Fn>
void with_window(GtkHost& host, FacilityReply& r, Fn fn) {
    GtkWindow* w = main_window(host);
    if (!w) return r(err("Main window not found"));
    // `fn` runs before this function returns, which is why the callers' lambdas may capture their
    // locals and `r` by reference. It must answer exactly once, as the error above is sent only
    // when it is not run.
    fn(w);
}

int scale_of(GtkWindow* w) { return gtk_widget_get_scale_factor(GTK_WIDGET(w)); }

// GTK reports logical units: the point (10, 20) at scale 2 is answered as (20, 40).
json point(int x, int y, int scale) { return json{{"x", x * scale}, {"y", y * scale}}; }
json extent(int width, int height, int scale) { return json{{"width", width * scale}, {"height", height * scale}}; }

GdkWindowState state_of(GtkWindow* w) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    // The GdkWindow exists only once the widget is realised. Until then no state bit is set, so
    // the fullscreen, minimised and on-top tests read false.
    return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

json monitor_json(GdkMonitor* monitor) {
    // Lets callers pass on whatever GDK returned: no monitor becomes null on the page.
    if (!monitor) return json(nullptr);
    // Uses the monitor's own scale, not the window's, since monitors may differ.
    int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry, work;
    gdk_monitor_get_geometry(monitor, &geometry);
    // The work area is the part of the monitor left free by panels and docks, so it can be smaller
    // than the geometry.
    gdk_monitor_get_workarea(monitor, &work);
    const char* model = gdk_monitor_get_model(monitor);
    return json{{"name", model ? json(model) : json(nullptr)},
                {"position", point(geometry.x, geometry.y, scale)},
                {"size", extent(geometry.width, geometry.height, scale)},
                {"workArea", {{"position", point(work.x, work.y, scale)}, {"size", extent(work.width, work.height, scale)}}},
                {"scaleFactor", scale}};
}

// ---------------------------------------------------------------- queries

void window_list(GtkHost& host, const Grant&, const json&, FacilityReply r) {
    // Having no window is answered as an empty list here, not as the error that with_window would
    // give.
    r(main_window(host) ? json::array({config::kMainWindowLabel}) : json::array());
}

void scale_factor(GtkHost& host, const Grant&, const json&, FacilityReply r) {
    with_window(host, r, [&](GtkWindow* w) { r(json(scale_of(w))); });
}

void inner_position(GtkHost& host, const Grant&, const json&, FacilityReply r) {
    with_window(host, r, [&](GtkWindow* w) {
        int x = 0, y = 0;
        // The origin is that of the content area in screen coordinates. A window that is not
        // realised yet is answered as (0, 0).
        if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w))) gdk_window_get_origin(gdk, &x, &y);
        r(point(x, y, scale_of(w)));
    });
}

// The rectangle around the window including the window manager's decorations, shared by
// outer_position and outer_size. It stays all zero until the window is realised.
GdkRectangle frame_of(GtkWindow* w) {
    GdkRectangle frame{0, 0, 0, 0};
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w))) gdk_window_get_frame_extents(gdk, &frame);
    return frame;
}

void outer_position(GtkHost& host, const Grant&, const json&, FacilityReply r) {
    with_window(host, r, [&](GtkWindow* w) {
        auto frame = frame_of(w);
        r(point(frame.x, frame.y, scale_of(w)));
    });
}

void inner_size(GtkHost& host, const Grant&, const json&, FacilityReply r) {
    with_window(host, r, [&](GtkWindow* w) {
        int width = 0, height = 0;
        // Asks GTK rather than the GdkWindow, so unlike outer_size it does not depend on the
        // window being realised.
        gtk_window_get_size(w, &width, &height);
        r(extent(width, height, scale_of(w)));
    });
}

void outer_size(GtkHost& host, const Grant&, const json&, FacilityReply r) {
    with_window(host, r, [&](GtkWindow* w) {
        auto frame = frame_of(w);
        r(extent(frame.width, frame.height, scale_of(w)));
    });
}

void title(GtkHost& host, const Grant&, const json&, FacilityReply r) {
    with_window(host, r, [&](GtkWindow* w) {
        const char* t = gtk_window_get_title(w);
        // GTK returns null when no title was set, which is answered as an empty text.
        r(json(t ? t : ""));
    });
}

void theme(GtkHost& host, const Grant&, const json&, FacilityReply r) {
    gboolean dark = FALSE;
    gchar* name = nullptr;
    // Reads desktop-wide settings, so this works without a window. g_object_get hands out a copy
    // of the theme name, which is freed below.
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &name,
                 nullptr);
    // Either sign is enough: the preference flag, or a theme name ending in "-dark" such as
    // "Adwaita-dark".
    bool is_dark = dark || (name && g_str_has_suffix(name, "-dark"));
    g_free(name);
    r(json(is_dark ? "dark" : "light"));
}

// The test is a template argument so that each flag becomes a function of its own with the
// Operation signature; a plain function pointer could not carry the test along.
template <bool (*Test)(GtkWindow*)>
void window_flag(GtkHost& host, const Grant&, const json&, FacilityReply r) {
    with_window(host, r, [&](GtkWindow* w) { r(json(Test(w))); });
}

// The result of the mask is a flag value, not 1; the conversion to bool makes any nonzero value
// true.
bool is_fullscreen(GtkWindow* w) { return state_of(w) & GDK_WINDOW_STATE_FULLSCREEN; }
bool is_minimized(GtkWindow* w) { return state_of(w) & GDK_WINDOW_STATE_ICONIFIED; }
bool is_maximized(GtkWindow* w) { return gtk_window_is_maximized(w); }
bool is_focused(GtkWindow* w) { return gtk_window_is_active(w); }
bool is_decorated(GtkWindow* w) { return gtk_window_get_decorated(w); }
bool is_resizable(GtkWindow* w) { return gtk_window_get_resizable(w); }
// Does not look at the window, yet goes through window_flag like the others, so a missing window
// is still answered as an error.
bool is_minimizable(GtkWindow*) { return true; }
bool is_closable(GtkWindow* w) { return gtk_window_get_deletable(w); }
// This is the widget's shown state, not whether the user can see it: a minimised window or one
// covered by another still counts as visible.
bool is_visible(GtkWindow* w) { return gtk_widget_is_visible(GTK_WIDGET(w)); }
bool is_enabled(GtkWindow* w) { return gtk_widget_is_sensitive(GTK_WIDGET(w)); }
bool is_always_on_top(GtkWindow* w) { return state_of(w) & GDK_WINDOW_STATE_ABOVE; }

void current_monitor(GtkHost& host, const Grant&, const json&, FacilityReply r) {
    with_window(host, r, [&](GtkWindow* w) {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
        // The monitor is found from the GdkWindow, so a window that is not realised gives null.
        r(gdk ? monitor_json(gdk_display_get_monitor_at_window(gdk_display_get_default(), gdk)) : json(nullptr));
    });
}

void primary_monitor(GtkHost&, const Grant&, const json&, FacilityReply r) {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* m = gdk_display_get_primary_monitor(display);
    // Some display systems have no primary monitor. The first one is used instead, and with no
    // monitors at all the answer is null.
    if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    r(monitor_json(m));
}

void monitor_from_point(GtkHost&, const Grant&, const json& a, FacilityReply r) {
    // A missing coordinate counts as 0. For a point outside the monitors GDK picks a nearby one.
    double x = arg_number(a, "x").value_or(0), y = arg_number(a, "y").value_or(0);
    r(monitor_json(gdk_display_get_monitor_at_point(gdk_display_get_default(), static_cast<int>(x),
                                                    static_cast<int>(y))));
}

void available_monitors(GtkHost&, const Grant&, const json&, FacilityReply r) {
    GdkDisplay* display = gdk_display_get_default();
    json list = json::array();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    r(list);
}

GdkDevice* pointer_device() {
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    // A display may have no default seat, so callers must be ready for null; both answer "No
    // pointer device".
    return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

void cursor_position(GtkHost& host, const Grant&, const json&, FacilityReply r) {
    GdkDevice* pointer = pointer_device();
    if (!pointer) return r(err("No pointer device"));
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GtkWindow* w = main_window(host);
    // The position belongs to the screen, so it is answered even without a window, with the scale
    // then taken as 1.
    r(point(x, y, w ? scale_of(w) : 1));
}

// ---------------------------------------------------------------- actions

void close_window(GtkHost& host, const Grant&, const json&, FacilityReply r) {
    // Closing the window `main` is the application's exit path.
    r(json(nullptr));
    // Goes through the host's exit, not through GTK's close, and needs no window to exist. The
    // answer is sent first, as in process_exit.
    host.request_exit(0);
}

void minimize(GtkHost& host, const Grant&, const json&, FacilityReply r) {
    with_window(host, r, [&](GtkWindow* w) {
        // This only asks the window manager. The null below means the request was made, so
        // is_minimized may still read false right after it.
        gtk_window_iconify(w);
        r(json(nullptr));
    });
}

void toggle_maximize(GtkHost& host, const Grant&, const json&, FacilityReply r) {
    with_window(host, r, [&](GtkWindow* w) {
        // The choice rests on the state GTK knows now. As the change is carried out by the window
        // manager, a second call made at once may still see the old state.
        if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w);
        else gtk_window_maximize(w);
        r(json(nullptr));
    });
}

void start_dragging(GtkHost& host, const Grant&, const json&, FacilityReply r) {
    with_window(host, r, [&](GtkWindow* w) {
        GdkDevice* pointer = pointer_device();
        // The early return leaves the lambda after its one answer, so the null at the end is not
        // sent as well.
        if (!pointer) return r(err("No pointer device"));
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        // Button 1 is the primary button. The coordinates go in as GDK gave them, without the
        // scaling used for answers to the page. The call comes from the page and not from a GTK
        // event handler, so the current time replaces an event's timestamp.
        gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
        r(json(nullptr));
    });
}

// ---------------------------------------------------------------- web view

void webview_list(GtkHost& host, const Grant&, const json&, FacilityReply r) {
    json list = json::array();
    // Like window_list, this answers an empty list when there is no view, while the operations
    // below answer an error.
    if (host.native().view) {
        list.push_back({{"label", config::kMainWindowLabel}, {"windowLabel", config::kMainWindowLabel}});
    }
    r(list);
}

// The flag is fixed in the operation table: true answers the position and false the size, both
// from the same allocation. That position is relative to the surrounding window, not to the
// screen.
template <bool Position>
void webview_geometry(GtkHost& host, const Grant&, const json&, FacilityReply r) {
    auto& n = host.native();
    if (!n.view) return r(err("Web view not found"));
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(n.view), &a);
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(n.view));
    r(Position ? point(a.x, a.y, scale) : extent(a.width, a.height, scale));
}

void toggle_devtools(GtkHost& host, const Grant&, const json&, FacilityReply r) {
    auto& n = host.native();
    if (!n.view) return r(err("Web view not found"));
    // The inspector is available only with this setting on, so it is switched on before the
    // inspector is used. It stays on after the inspector is closed.
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(n.view), TRUE);
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(n.view);
    // The inspector has a web view of its own only while it is open, so this serves as the "is it
    // showing" test.
    if (webkit_web_inspector_get_web_view(inspector)) webkit_web_inspector_close(inspector);
    else webkit_web_inspector_show(inspector);
    r(json(nullptr));
}

void set_zoom(GtkHost& host, const Grant&, const json& a, FacilityReply r) {
    auto& n = host.native();
    if (!n.view) return r(err("Web view not found"));
    auto zoom = arg_number(a, "value");
    // There is no default zoom: a missing or null value is an error, whereas a value of another
    // type has already thrown above.
    if (!zoom) return r(err("missing required key `value`"));
    // Both ends are allowed, and 1.0 is the normal size; 0.05 and 12 are refused. The negated form
    // refuses NaN as well.
    if (!(*zoom >= 0.1 && *zoom <= 10.0)) return r(err("zoom factor out of range: " + std::to_string(*zoom)));
    webkit_web_view_set_zoom_level(n.view, *zoom);
    r(json(nullptr));
}

}  // namespace

std::vector<OperationEntry> window_operations() {
    // Some names share a function: is_maximizable gives the same answer as is_resizable, and a
    // double click toggles just as toggle_maximize does. Changing one of these functions changes
    // both operations.
    return {
        {"window", "list", window_list},
        {"window", "scale_factor", scale_factor},
        {"window", "inner_position", inner_position},
        {"window", "outer_position", outer_position},
        {"window", "inner_size", inner_size},
        {"window", "outer_size", outer_size},
        {"window", "title", title},
        {"window", "theme", theme},
        {"window", "is_fullscreen", window_flag<is_fullscreen>},
        {"window", "is_minimized", window_flag<is_minimized>},
        {"window", "is_maximized", window_flag<is_maximized>},
        {"window", "is_focused", window_flag<is_focused>},
        {"window", "is_decorated", window_flag<is_decorated>},
        {"window", "is_resizable", window_flag<is_resizable>},
        {"window", "is_maximizable", window_flag<is_resizable>},
        {"window", "is_minimizable", window_flag<is_minimizable>},
        {"window", "is_closable", window_flag<is_closable>},
        {"window", "is_visible", window_flag<is_visible>},
        {"window", "is_enabled", window_flag<is_enabled>},
        {"window", "is_always_on_top", window_flag<is_always_on_top>},
        {"window", "current_monitor", current_monitor},
        {"window", "primary_monitor", primary_monitor},
        {"window", "monitor_from_point", monitor_from_point},
        {"window", "available_monitors", available_monitors},
        {"window", "cursor_position", cursor_position},
        {"window", "double_click_toggle_maximize", toggle_maximize},
        {"window", "close", close_window},
        {"window", "minimize", minimize},
        {"window", "toggle_maximize", toggle_maximize},
        {"window", "start_dragging", start_dragging},
        {"webview", "list", webview_list},
        {"webview", "position", webview_geometry<true>},
        {"webview", "size", webview_geometry<false>},
        {"webview", "toggle_devtools", toggle_devtools},
        {"webview", "set_zoom", set_zoom},
    };
}

}  // namespace corvina::host
