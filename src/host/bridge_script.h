#pragma once

namespace corvina::host {

// The document-start script that defines window.__CORVINA__ in pages of the
// application's own origin.
extern const char* const kBridgeScript;

}  // namespace corvina::host
