// What the server start needs of the machine's network: ports given by the
// system, the host name and the address of the adapter with the default route.
#pragma once

#include "util/result.h"

#include <cstdint>
#include <optional>
#include <string>

namespace corvina::tarnwell_server {

// Binds host:0 and gives the port the system chose (then closes it).
Result<uint16_t> os_assigned_port(const std::string& host);

// The machine's host name (gethostname).
std::string machine_host_name();

// The first IPv4 address of the first adapter, in the system's order, whose
// interface carries an IPv4 default route (/proc/net/route).
std::optional<std::string> default_route_ipv4();

}  // namespace corvina::tarnwell_server
