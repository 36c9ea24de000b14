#include "host/input_order.h"

#include <deque>

namespace corvina::host {

namespace {

// The page's count of the presses it saw: keys, and mouse buttons going down
// and up. Counted first, before any handler of the page can stop them.
constexpr const char* kCountScript = R"JS((() => {
  let seen = 0;
  const count = (event) => {
    if (event.isTrusted && (event.type === 'keydown' || event.pointerType === 'mouse')) seen += 1;
  };
  for (const type of ['keydown', 'pointerdown', 'pointerup']) window.addEventListener(type, count, { capture: true });
  Object.defineProperty(window, '__corvinaInputSeen', { get: () => seen });
})();)JS";

// How long input waits for a page that does not catch up before it goes on.
constexpr gint64 kLongestHoldUs = 1500 * 1000;
// The pause between two questions to a page that has not caught up yet.
constexpr guint kAskAgainMs = 5;

enum class Kind { other, key, button };

struct InputOrder {
    WebKitWebView* view = nullptr;
    // Presses handed to WebKit since the page loaded, and the last kind handed.
    guint64 given = 0;
    Kind last = Kind::other;
    // The page's count when it last answered.
    guint64 seen = 0;
    // Input held back, oldest first, and since when the oldest waits.
    std::deque<GdkEvent*> held;
    gint64 held_since = 0;
    bool asking = false;
    bool replaying = false;
    guint again = 0;
    GCancellable* cancel = nullptr;
};

constexpr guint kButtonMasks = GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK | GDK_BUTTON4_MASK | GDK_BUTTON5_MASK;

bool is_input(const GdkEvent* event) {
    switch (event->type) {
        case GDK_KEY_PRESS:
        case GDK_KEY_RELEASE:
        case GDK_BUTTON_PRESS:
        case GDK_2BUTTON_PRESS:
        case GDK_3BUTTON_PRESS:
        case GDK_BUTTON_RELEASE:
        case GDK_MOTION_NOTIFY:
        case GDK_SCROLL:
            return true;
        default:
            return false;
    }
}

// The kind of press the page counts for the event, or other: a key going
// down; the first button going down and the last one coming up (the page
// sees the buttons in between as moves).
Kind counted_kind(const GdkEvent* event) {
    if (event->type == GDK_KEY_PRESS) return Kind::key;
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return Kind::other;
    guint down = event->button.state & kButtonMasks;
    if (event->type == GDK_BUTTON_PRESS) return down == 0 ? Kind::button : Kind::other;
    guint own = event->button.button >= 1 && event->button.button <= 5 ? (GDK_BUTTON1_MASK << (event->button.button - 1)) : 0;
    return own != 0 && down == own ? Kind::button : Kind::other;
}

// A press of the other kind than the last one waits while the page has not
// seen every press handed to it.
bool must_wait(const InputOrder& o, Kind kind) {
    return kind != Kind::other && o.last != Kind::other && kind != o.last && o.given > o.seen;
}

void note_handed(InputOrder& o, Kind kind) {
    if (kind == Kind::other) return;
    o.given += 1;
    o.last = kind;
}

void ask(InputOrder& o);

// Hands the held input to WebKit, in order, up to the next press that must wait.
void pump(InputOrder& o) {
    while (!o.held.empty()) {
        GdkEvent* event = o.held.front();
        Kind kind = counted_kind(event);
        if (must_wait(o, kind)) {
            if (g_get_monotonic_time() - o.held_since < kLongestHoldUs) {
                ask(o);
                return;
            }
            // The page missed a press of its own (or is stuck): go on as if it saw them all.
            o.seen = o.given;
        }
        o.held.pop_front();
        o.held_since = g_get_monotonic_time();
        note_handed(o, kind);
        o.replaying = true;
        gtk_widget_event(GTK_WIDGET(o.view), event);
        o.replaying = false;
        gdk_event_free(event);
    }
}

gboolean on_ask_again(gpointer data) {
    auto& o = *static_cast<InputOrder*>(data);
    o.again = 0;
    ask(o);
    return G_SOURCE_REMOVE;
}

void on_answer(GObject* view, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        g_error_free(error);
        return;  // the view is gone
    }
    auto& o = *static_cast<InputOrder*>(data);
    o.asking = false;
    if (value && jsc_value_is_number(value)) {
        o.seen = static_cast<guint64>(jsc_value_to_double(value));
    } else {
        // No page to count (loading, or its script failed): nothing to keep in order with.
        o.seen = o.given;
    }
    if (value) g_object_unref(value);
    g_clear_error(&error);
    if (o.held.empty()) return;
    Kind kind = counted_kind(o.held.front());
    if (must_wait(o, kind) && g_get_monotonic_time() - o.held_since < kLongestHoldUs) {
        if (!o.again) o.again = g_timeout_add(kAskAgainMs, on_ask_again, &o);
        return;
    }
    pump(o);
}

void ask(InputOrder& o) {
    if (o.asking || o.again) return;
    o.asking = true;
    webkit_web_view_evaluate_javascript(o.view, "window.__corvinaInputSeen ?? null", -1, nullptr, nullptr, o.cancel,
                                        on_answer, &o);
}

gboolean on_event(GtkWidget*, GdkEvent* event, gpointer data) {
    auto& o = *static_cast<InputOrder*>(data);
    if (o.replaying || !is_input(event)) return FALSE;
    Kind kind = counted_kind(event);
    if (o.held.empty() && !must_wait(o, kind)) {
        note_handed(o, kind);
        return FALSE;
    }
    if (o.held.empty()) o.held_since = g_get_monotonic_time();
    o.held.push_back(gdk_event_copy(event));
    if (o.held.size() == 1) ask(o);
    return TRUE;
}

// A new document counts from nought: what the old one did not see is not waited for.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto& o = *static_cast<InputOrder*>(data);
    if (event != WEBKIT_LOAD_COMMITTED) return;
    o.given = 0;
    o.seen = 0;
    o.last = Kind::other;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* o = static_cast<InputOrder*>(data);
    g_cancellable_cancel(o->cancel);
    g_object_unref(o->cancel);
    if (o->again) g_source_remove(o->again);
    for (GdkEvent* event : o->held) gdk_event_free(event);
    delete o;
}

}  // namespace

void keep_input_order(WebKitWebView* view, WebKitUserContentManager* ucm, const char* allow_pattern) {
    const char* allow[] = {allow_pattern, nullptr};
    WebKitUserScript* script = webkit_user_script_new(kCountScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
    auto* o = new InputOrder;
    o->view = view;
    o->cancel = g_cancellable_new();
    g_signal_connect(view, "event", G_CALLBACK(on_event), o);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), o);
    g_signal_connect(view, "destroy", G_CALLBACK(on_destroy), o);
}

}  // namespace corvina::host
