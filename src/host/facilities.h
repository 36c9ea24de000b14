// The host facilities the page may call through window.__CORVINA__.host().
// Every call passes the access check of the permission set first; a refused
// call fails with "Command {facility}.{operation} not allowed by ACL". A
// granted operation the host has no use for on Linux (menus, tray icons)
// fails with "{facility}.{operation} is not available on this platform".
#pragma once

#include "util/json.h"
#include "util/result.h"

#include <functional>
#include <string>

namespace corvina::host {

class GtkHost;

// Answer of a facility call: resolved with JSON or rejected with a text.
using FacilityReply = std::function<void(Result<json>)>;

// Runs on the main thread, for a page of the application's own origin.
void call_facility(GtkHost& host, const std::string& facility, const std::string& operation, const json& args,
                   FacilityReply reply);

}  // namespace corvina::host
