// Free loopback ports for children: bind 127.0.0.1:0, read the port, close.
// The port is not reserved; the caller hands it to a child at once.
#pragma once

#include "util/result.h"

#include <cstdint>

namespace corvina {

Result<uint16_t> find_free_port();

// True when a listener can be bound on 127.0.0.1 at that port right now.
bool port_is_free(uint16_t port);
// True when a server that sets SO_REUSEADDR (as OpenCode's does) can listen on
// 127.0.0.1 at that port right now: no listener holds it, though connections
// of an earlier server may still linger in TIME_WAIT.
bool port_can_listen(uint16_t port);

}  // namespace corvina
