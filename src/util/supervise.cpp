/*
 * Hands a child's events to optional handlers on the calling thread, one at a time in the order
 * popped.
 */
#include "util/supervise.h"

namespace corvina {

void pump_child_events(ChildEvents& events, const ChildEventHandlers& h) {
    for (;;) {
        ChildEvent ev = events.pop();
        switch (ev.kind) {
        case ChildEvent::Kind::stdout_data:
        case ChildEvent::Kind::stderr_data:
            if (h.output) h.output(ev.kind == ChildEvent::Kind::stderr_data, utf8_lossy(ev.data));
            break;
        case ChildEvent::Kind::error:
            if (h.error) h.error(ev.data + "\n");
            break;
        // An end does not stop the loop: output queued behind it is still delivered until closed
        // arrives.
        case ChildEvent::Kind::terminated:
            if (h.ended) h.ended(ev.status);
            break;
        case ChildEvent::Kind::closed: return;
        }
    }
}

}  // namespace corvina
