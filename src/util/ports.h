// Free loopback ports for children: bind 127.0.0.1:0, read the port, close.
// The port is not reserved; the caller hands it to a child at once.
#pragma once

#include "util/result.h"

#include <cstdint>

namespace corvina {

Result<uint16_t> find_free_port();

// True when a listener can be bound on 127.0.0.1 at that port right now.
bool port_is_free(uint16_t port);

}  // namespace corvina
