// The HTTP fetch facility: requests from the page to any http(s) address in
// the scope, outside the page's origin rules. The page registers a request
// ("fetch", answered with its id), waits for the response head
// ("fetch_send": status, headers, final address) and then reads the body,
// either as a stream from the application's origin
// (corvina-app://localhost/__corvina/fetch/{rid}, which WebKit delivers to
// the page chunk by chunk as it arrives) or piece by piece
// ("fetch_read_body"). Cancelling the request or the body, or aborting the
// stream, closes the connection. A body the page never starts reading is
// closed after a grace period, and every request of a page ends when the page
// is left or reloaded.
//
// Operations: fetch {url, method, headers: [[name, value]], body: Base64}
// → {rid}; fetch_send {rid} → {status, statusText, headers, url};
// fetch_read_body {rid} → the next piece (Base64) or null at the end;
// fetch_cancel {rid}; fetch_cancel_body {rid}.
//
// Main thread only; libsoup runs on the GLib main loop.
#pragma once

#include <string>

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace corvina::host {

// Answers a request for /__corvina/fetch/{rid} of the application's origin.
void fetch_serve_body(WebKitURISchemeRequest* request, const std::string& rid);

// Ends every request of the current page (it is being left).
void fetch_cancel_all();

}  // namespace corvina::host
