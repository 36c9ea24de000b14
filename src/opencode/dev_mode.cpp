/*
 * Turns one environment variable into a yes or no, where unset or unrecognized text means no.
 */
#include "opencode/dev_mode.h"

#include "util/env.h"

#include <cstdlib>

namespace corvina::opencode {

bool tarnwell_dev_mode_enabled() {
    const char* raw = std::getenv("TARNWELL_DEV_MODE");
    if (!raw) return false;
    std::string v = trim(raw);
    // Folds ASCII letters only, independent of the locale, so "TRUE" matches "true".
    for (auto& c : v) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return v == "1" || v == "on" || v == "yes" || v == "true";
}

}  // namespace corvina::opencode
