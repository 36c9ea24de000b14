// Whether the web view should draw through the GPU. Without a GPU render node
// WebKit's accelerated compositing runs on a software GL rasteriser, which
// costs more per frame than WebKit's own software painting (and far more on a
// fresh web process); with one, WebKit's default stands. The user can choose
// with CORVINA_HARDWARE_ACCELERATION=always|never (anything else: automatic).
#pragma once

#include <filesystem>
#include <string_view>

namespace corvina {

enum class Acceleration { webkit_default, never };

// Whether `dri` (normally /dev/dri) holds a render node (renderD*).
bool has_gpu_render_node(const std::filesystem::path& dri = "/dev/dri");

// The choice for a setting value (empty when unset) and whether a render node exists.
Acceleration choose_acceleration(std::string_view setting, bool render_node);

// The choice for this process: CORVINA_HARDWARE_ACCELERATION and /dev/dri.
Acceleration acceleration_for_this_machine();

}  // namespace corvina
