// Keys and clicks reach the page in the order the user made them.
//
// WebKit hands key events and mouse events to the page's process through two
// queues of its own, each sending its next event only once the page
// acknowledged the one before. On a busy machine a click then reaches the
// page before keys typed just before it (they land in the field clicked, or
// are lost with a thread the click leaves), and a key typed right after a
// click reaches it before the click (the field clicked misses it). The host
// sees them in order: a key press that follows a button, or a button that
// follows a key press, waits here until the page has seen every press handed
// to it, and what comes after it waits behind it. The page counts the presses
// it saw in a script of its own; a page that never catches up (a press it
// drops) is let go after a while, as it was before.
#pragma once

#include <webkit2/webkit2.h>

namespace corvina::host {

// Watches the view's input from now until it is destroyed; the counting
// script goes into `ucm` for pages of `allow_pattern`.
void keep_input_order(WebKitWebView* view, WebKitUserContentManager* ucm, const char* allow_pattern);

}  // namespace corvina::host
