// The host facilities the page may call through window.__CORVINA__.host().
// Every call is checked against the permission set first; a refused call
// fails with "Command {facility}.{operation} not allowed by ACL".
#pragma once

#include "util/json.h"
#include "util/result.h"

#include <functional>
#include <string>

namespace corvina::host {

class GtkHost;

// Answer of a facility call: resolved with JSON or rejected with a text.
using FacilityReply = std::function<void(Result<json>)>;

// Runs on the main thread.
void call_facility(GtkHost& host, const std::string& facility, const std::string& operation, const json& args,
                   FacilityReply reply);

std::string acl_refusal(const std::string& facility, const std::string& operation);

}  // namespace corvina::host
