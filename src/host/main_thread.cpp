/*
 * Recognises the main thread by its id and queues closures from any thread onto GLib's default
 * main loop.
 */
#include "host/main_thread.h"

#include <glib.h>

#include <thread>

namespace corvina::host {

namespace {
const std::thread::id kMainThread = std::this_thread::get_id();  // static init runs on the main thread
}

bool on_main_thread() { return std::this_thread::get_id() == kMainThread; }

void post_to_main(std::function<void()> fn) {
    // Outlives this call on the heap; the destroy notify frees it once the source is removed.
    auto* boxed = new std::function<void()>(std::move(fn));
    // Default priority, above the usual idle one, keeps redraws from starving posted work.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace corvina::host
