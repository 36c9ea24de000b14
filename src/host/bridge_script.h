// The document-start script that defines window.__CORVINA__ in pages of the
// application's own origin: invoke (commands), host (facility calls), listen
// (events), fetch (HTTP through the host, streamed; the page's own fetch for
// the direct origins) and convertFileSrc. Calls go to the host as plain
// script messages with an id; the host answers each by evaluating
// settle_script in the page.
#pragma once

#include <string>
#include <vector>

namespace corvina::host {

// The script with the host's invocation key built in; the key travels with
// every message, and the host answers nothing without it. Requests to one of
// `direct_origins` ("http://127.0.0.1:P", which the page's policy allows) are
// the page's own fetch; all others go through the host.
std::string bridge_script(const std::string& invoke_key, const std::vector<std::string>& direct_origins = {});

// The script that settles the page's call `id`: resolved with the JSON text
// `body` when ok, rejected with `body` as the error text otherwise. Text that
// is not UTF-8 is carried with replacement characters.
std::string settle_script(const std::string& id, bool ok, const std::string& body);

}  // namespace corvina::host
