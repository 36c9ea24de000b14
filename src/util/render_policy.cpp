/*
 * Decides whether the web view may use hardware acceleration, from an environment setting and,
 * failing that, from the presence of a GPU render node.
 */
#include "util/render_policy.h"

#include <cstdlib>
#include <system_error>

namespace corvina {

bool has_gpu_render_node(const std::filesystem::path& dri) {
    std::error_code ec;
    // A missing or unreadable folder sets ec and so counts as having no node.
    for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

Acceleration choose_acceleration(std::string_view setting, bool render_node) {
    if (setting == "always") return Acceleration::webkit_default;
    if (setting == "never") return Acceleration::never;
    // Any other text, and an unset variable passed as "", lands here.
    return render_node ? Acceleration::webkit_default : Acceleration::never;
}

Acceleration acceleration_for_this_machine() {
    const char* setting = std::getenv("CORVINA_HARDWARE_ACCELERATION");
    return choose_acceleration(setting ? setting : "", has_gpu_render_node());
}

}  // namespace corvina
