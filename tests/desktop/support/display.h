// One virtual X display (Xvfb) for the whole test binary or benchmark,
// started on first use and stopped at exit.
#pragma once

#include <string>

namespace corvina::desktop {

// ":N" of the running virtual display; starts it on first call.
const std::string& virtual_display();
void stop_virtual_display();

}  // namespace corvina::desktop
