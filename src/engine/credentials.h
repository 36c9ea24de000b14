// OpenCode server credentials: 512 lower-case hexadecimal digits, sixteen
// random version-4 UUIDs written one after another without hyphens, fresh
// from the system's secure random source for every start.
#pragma once

#include "util/result.h"

#include <string>

namespace corvina::engine {

Result<std::string> generate_credential();

}  // namespace corvina::engine
