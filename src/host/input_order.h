// The order of the user's input in the web view: a mouse button waits in the
// host until the page has received every key press handed to the view before
// it, a key press until the page has received every button before it (see
// util/input_order.h), and what comes after a waiting event waits behind it.
// Held input goes on through GTK's own delivery, so a key takes the same road
// (the window's key handling, the input method) as one that never waited.
// Main thread only; lives as long as the view.
#pragma once

#include <webkit2/webkit2.h>

namespace corvina::host {

// `allow_pattern`: the pages whose input is counted (the application's own).
void keep_input_order(WebKitWebView* view, WebKitUserContentManager* ucm, const char* allow_pattern);

}  // namespace corvina::host
