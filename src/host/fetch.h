// The HTTP fetch facility: requests from the page to any http(s) address,
// outside the page's origin rules. The page registers a request ("fetch"),
// waits for the response head ("fetch_send") and then reads the body as a
// stream from the application's origin (/__corvina/fetch/{rid}), so chunks
// reach the page as they arrive and an abort closes the connection.
#pragma once

#include "util/json.h"
#include "util/result.h"

#include <functional>
#include <string>

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace corvina::host {

void fetch_register(const json& args, std::function<void(Result<json>)> reply);
void fetch_send(const json& args, std::function<void(Result<json>)> reply);
void fetch_cancel(const json& args, std::function<void(Result<json>)> reply);
// Answers a request for /__corvina/fetch/{rid} of the application's origin.
void fetch_serve_body(WebKitURISchemeRequest* request, const std::string& rid);

// True when the address is allowed by the HTTP scopes (any http or https).
bool http_url_in_scope(const std::string& url);

}  // namespace corvina::host
