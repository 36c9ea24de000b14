#pragma once

namespace corvina::opencode {

// TARNWELL_DEV_MODE trimmed and lower-cased is "1", "on", "yes" or "true".
// Read anew on every call.
bool tarnwell_dev_mode_enabled();

}  // namespace corvina::opencode
