#include "host/input_order.h"

#include "util/input_order.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <vector>

namespace corvina::host {

namespace {

// The page's counts of the key presses and the mouse buttons it received
// (the first going down, the last coming up, as the host counts them),
// taken first, before any handler of the page can stop them.
constexpr const char* kCountScript = R"JS((() => {
  const received = [0, 0];
  const count = (event) => {
    if (!event.isTrusted) return;
    if (event.type === 'keydown') received[0] += 1;
    else if (event.pointerType === 'mouse') received[1] += 1;
  };
  for (const type of ['keydown', 'pointerdown', 'pointerup']) window.addEventListener(type, count, { capture: true });
  Object.defineProperty(window, '__corvinaInputReceived', { get: () => received.join(',') });
})();)JS";

// How long input waits for a page whose counts stand still before it goes on.
constexpr int64_t kLongestHoldUs = 1500 * 1000;
// How long a question the page has not answered yet holds input past that:
// a page starved of the processor answers late but is not stuck, and its
// answer tells whether it caught up; one that never answers is.
constexpr int64_t kLongestSilenceUs = 10 * 1000 * 1000;
// The pause between two looks at a question still unanswered.
constexpr guint kSilenceCheckMs = 50;
// How many answers in a row, since input was last handed on, must find the
// counts where they stood before the page is judged stuck: a page starved of
// the processor may answer a question before the key already sent to it, but
// not many in a row (the key is handled before the questions that follow it).
constexpr int kStillAnswers = 20;
// The pause between two questions to a page that has not caught up yet.
constexpr guint kAskAgainMs = 5;
// The pause in typing after which the page is asked anyway (to learn what it counted of its own).
constexpr guint kQuietMs = 300;

// A key event as the display made it: WebKit hands a key its page left
// unhandled back to GTK as the same event (for the window's shortcuts), and
// that second passing must go straight on, neither counted nor held.
struct KeySign {
    GdkEventType type;
    guint32 time;
    guint16 keycode;
    guint state;
    bool operator==(const KeySign&) const = default;
};
constexpr size_t kKeysRemembered = 64;

struct Orderer {
    WebKitWebView* view = nullptr;
    InputOrder<GdkEvent*> order{kLongestHoldUs};
    std::deque<KeySign> handed_keys;  // the latest key events handed to WebKit
    bool replaying = false;
    bool asking = false;
    int64_t asked_at_us = 0;  // when the question still unanswered was put
    int still_answers = 0;    // answers in a row, since input was handed on, that found the counts unmoved
    guint again = 0;
    guint limit = 0;
    guint quiet = 0;
    unsigned long long last_keys = 0, last_buttons = 0;  // the page's counts when it last answered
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

// What the page counts: key presses, and the buttons (the first one going
// down, the last one coming up; the page sees the others as moves).
InputKind kind_of(const GdkEvent* event) {
    if (event->type == GDK_KEY_PRESS) return InputKind::key_press;
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return InputKind::other;
    guint down = event->button.state & kButtonMasks;
    if (event->type == GDK_BUTTON_PRESS) return down == 0 ? InputKind::button : InputKind::other;
    guint own = event->button.button >= 1 && event->button.button <= 5 ? (GDK_BUTTON1_MASK << (event->button.button - 1)) : 0;
    return own != 0 && down == own ? InputKind::button : InputKind::other;
}

void ask(Orderer& o);
void pump(Orderer& o, bool may_give_up);

bool is_key(const GdkEvent* event) { return event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE; }

KeySign sign_of(const GdkEvent* event) { return {event->type, event->key.time, event->key.hardware_keycode, event->key.state}; }

gboolean on_quiet(gpointer data) {
    auto& o = *static_cast<Orderer*>(data);
    o.quiet = 0;
    ask(o);
    return G_SOURCE_REMOVE;
}

void ask_when_quiet(Orderer& o) {
    if (o.quiet) g_source_remove(o.quiet);
    o.quiet = g_timeout_add(kQuietMs, on_quiet, &o);
}

void note_handed(Orderer& o, const GdkEvent* event) {
    if (!is_key(event)) return;
    if (event->type == GDK_KEY_PRESS) ask_when_quiet(o);
    o.handed_keys.push_back(sign_of(event));
    if (o.handed_keys.size() > kKeysRemembered) o.handed_keys.pop_front();
}

// Whether the key event is one WebKit hands back to GTK (and forgets it).
bool handed_back(Orderer& o, const GdkEvent* event) {
    if (!is_key(event)) return false;
    auto found = std::find(o.handed_keys.begin(), o.handed_keys.end(), sign_of(event));
    if (found == o.handed_keys.end()) return false;
    o.handed_keys.erase(found);
    return true;
}

// Hands held input on through GTK's own delivery, as it came from the display.
void deliver(Orderer& o, const std::vector<GdkEvent*>& events) {
    for (GdkEvent* event : events) {
        note_handed(o, event);
        o.still_answers = 0;
        o.replaying = true;
        gtk_main_do_event(event);
        o.replaying = false;
        gdk_event_free(event);
    }
}

gboolean on_ask_again(gpointer data) {
    auto& o = *static_cast<Orderer*>(data);
    o.again = 0;
    ask(o);
    return G_SOURCE_REMOVE;
}

// A page that gives no answer at all (stuck) still lets the input go in time.
gboolean on_limit(gpointer data) {
    auto& o = *static_cast<Orderer*>(data);
    o.limit = 0;
    const bool silent = o.asking && g_get_monotonic_time() - o.asked_at_us >= kLongestSilenceUs;
    if (!silent && o.still_answers < kStillAnswers) {
        // Not heard standing still yet, only slow: looked at again shortly.
        o.limit = g_timeout_add(kSilenceCheckMs, on_limit, &o);
        return G_SOURCE_REMOVE;
    }
    pump(o, true);
    if (o.order.waiting()) ask(o);
    return G_SOURCE_REMOVE;
}

// Hands on what may go now; while an event still waits, its time limit runs.
// Input goes on before the page caught up only when `may_give_up`.
void pump(Orderer& o, bool may_give_up) {
    uint64_t gave_up = o.order.gave_up();
    int64_t now = g_get_monotonic_time();
    if (!may_give_up && o.order.waiting()) now = std::min(now, o.order.deadline_us() - 1);
    deliver(o, o.order.replay(now));
    if (o.order.gave_up() != gave_up) g_log("corvina-input", G_LOG_LEVEL_MESSAGE, "input went on before the page caught up with it");
    if (o.limit) g_source_remove(o.limit);
    o.limit = 0;
    if (!o.order.waiting()) return;
    int64_t left_ms = (o.order.deadline_us() - g_get_monotonic_time()) / 1000 + 1;
    o.limit = g_timeout_add(static_cast<guint>(left_ms > 0 ? left_ms : 1), on_limit, &o);
}

void on_answer(GObject* view, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        g_error_free(error);
        return;  // the view is gone
    }
    auto& o = *static_cast<Orderer*>(data);
    o.asking = false;
    unsigned long long keys = 0, buttons = 0;
    bool counted = false;
    if (value && jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        counted = std::sscanf(text, "%llu,%llu", &keys, &buttons) == 2;
        g_free(text);
    }
    if (value) g_object_unref(value);
    g_clear_error(&error);
    if (!counted) {
        // No counts (a page without our script): nothing to keep in order with.
        deliver(o, o.order.new_page());
        pump(o, true);
        return;
    }
    bool moved = keys != o.last_keys || buttons != o.last_buttons;
    o.last_keys = keys;
    o.last_buttons = buttons;
    o.still_answers = moved ? 0 : o.still_answers + 1;
    o.order.page_says(keys, buttons, g_get_monotonic_time());
    pump(o, o.still_answers >= kStillAnswers);
    // Asked again until the page's counts stand still: only then do they show what it made up.
    if (o.order.waiting() && !o.again) o.again = g_timeout_add(kAskAgainMs, on_ask_again, &o);
    else if (!o.order.waiting() && (moved || o.order.page_behind()) && !o.quiet) ask_when_quiet(o);
}

void ask(Orderer& o) {
    if (o.asking || o.again) return;
    o.asking = true;
    o.asked_at_us = g_get_monotonic_time();
    webkit_web_view_evaluate_javascript(o.view, "window.__corvinaInputReceived ?? null", -1, nullptr, nullptr, o.cancel, on_answer, &o);
}

gboolean on_event(GtkWidget*, GdkEvent* event, gpointer data) {
    auto& o = *static_cast<Orderer*>(data);
    if (o.replaying || !is_input(event) || handed_back(o, event)) return FALSE;
    InputKind kind = kind_of(event);
    if (!o.order.must_hold(kind)) {
        o.order.handed(kind);
        note_handed(o, event);
        o.still_answers = 0;
        return FALSE;
    }
    bool first = !o.order.waiting();
    o.order.hold(kind, gdk_event_copy(event), g_get_monotonic_time());
    if (first) {
        pump(o, false);
        ask(o);
    }
    return TRUE;
}

// A new document counts from nought: what the old one did not receive is not waited for.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto& o = *static_cast<Orderer*>(data);
    if (event != WEBKIT_LOAD_COMMITTED) return;
    deliver(o, o.order.new_page());
    pump(o, true);
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* o = static_cast<Orderer*>(data);
    g_cancellable_cancel(o->cancel);
    g_object_unref(o->cancel);
    if (o->again) g_source_remove(o->again);
    if (o->limit) g_source_remove(o->limit);
    if (o->quiet) g_source_remove(o->quiet);
    for (GdkEvent* event : o->order.new_page()) gdk_event_free(event);
    delete o;
}

}  // namespace

void keep_input_order(WebKitWebView* view, WebKitUserContentManager* ucm, const char* allow_pattern) {
    const char* allow[] = {allow_pattern, nullptr};
    WebKitUserScript* script = webkit_user_script_new(kCountScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
    auto* o = new Orderer;
    o->view = view;
    o->cancel = g_cancellable_new();
    g_signal_connect(view, "event", G_CALLBACK(on_event), o);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), o);
    g_signal_connect(view, "destroy", G_CALLBACK(on_destroy), o);
}

}  // namespace corvina::host
