// Start-up and exit of the native core, independent of the window system.
#pragma once

#include "lib/app.h"

namespace corvina {

enum class RunEvent { ready, exit_requested, exit, other };

// Raises app.exiting(), then stops engine, orchestrator, Tarnwell server and
// router, in that order and one lock at a time; poisoned managers are
// skipped. Never vetoes the exit.
void on_run_event(App& app, RunEvent event);

}  // namespace corvina
